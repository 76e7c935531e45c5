#pragma once
// What one consistency run prepares once and every consumer row reuses: the catalog texts of
// its findings, the log writer, the reader of the consumer fields, the consumer type and cost
// centre look-ups with the answers of this run, the server's badge count, and the branch's
// badges held in memory. Gera_Log, Insere_Log and Vd_CrachaFilial find the run in progress
// in the window (activeCheckRun); called on their own (no run in progress) they prepare one for
// the call.
//
// Call sequence: construct over the window (the log must be open), Scope to make it the active
// run for the passes, then the window's handlers.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "consumer_import/checking/duplicate_passes.hpp"
#include "consumer_import/checking/log_table.hpp"
#include "consumer_import/checking/record_checks.hpp"

namespace ci::import {

class TfrmImportConsu;

class CheckRun : public RecordLookups {
 public:
  explicit CheckRun(TfrmImportConsu& window);
  CheckRun(const CheckRun&) = delete;
  CheckRun& operator=(const CheckRun&) = delete;

  // Makes a run the window's active one for a scope (the passes), restoring the previous
  // afterwards.
  class Scope {
   public:
    explicit Scope(CheckRun& run);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    TfrmImportConsu& window_;
    CheckRun* previous_;
  };

  // The catalog text of a key, looked up once per run.
  const std::string& text(std::string_view key);
  // Writes a log row with the key's text and the given consumer fields, found on `row` (kNoRow:
  // the current consumer row); `blocking` false for a note. Sets boInclui_Log.
  void writeLog(std::string_view key, const LogConsumerValues& consumer, RowId row = kNoRow,
                bool blocking = true);
  const LogFieldReader& consumerFields() const { return fields_; }
  // The current consumer row as its checks and its log rows read it, its texts found once:
  // the views live until the consumer table next changes.
  struct CurrentRow {
    CheckedRecord record;
    LogConsumerValues log;
  };
  CurrentRow currentRow() const;
  const RecordCheckSettings& settings() const { return settings_; }
  // The layout asks for badge conflicts to be reported (IDINACONSARQIMP "N").
  bool inactivationOff() const { return settings_.checkRegisteredBadge; }
  // The badges of cdsCrachaFilial, taken into memory at the first use of the run.
  const BranchBadges& branchBadges();
  // When the run checks badges against the registry: asks the server once for the count of
  // every consumer row, so that the record checks read it instead of calling per row. The run
  // sees one database from start to end, so the answers are those of the per-row calls. The
  // call runs under the busy animation and through the result check: a failure, or an answer
  // without a count per row, stops the run. Only a server that does not know the method
  // leaves the run on per-row calls. `rows` are every consumer row, in the order the checks
  // will ask for them (so that the answers are read one after another); `sent(i)` gives the
  // badge, client and consumer code of rows[i] as they are sent, and stays valid until
  // releaseBadgeCounts(): a record check takes the count only for texts that are still those.
  using BadgeTriple = std::array<std::string_view, 3>;
  void prepareBadgeCounts(const std::vector<RowId>& rows,
                          std::function<BadgeTriple(std::size_t)> sent);
  // The counts are not needed any more: a later record check asks the server row by row.
  void releaseBadgeCounts();

  // RecordLookups over the window's queries and server.
  bool consumerTypeExists(std::string_view type) override;
  bool costCentreExists(std::string_view client, std::string_view costCentre) override;
  double badgeRegistrations(std::string_view badge, std::string_view client,
                            std::string_view consumer) override;

 private:
  TfrmImportConsu& w_;
  LogWriter writer_;
  LogFieldReader fields_;
  int client_, consumer_, badge_;
  // The log fields in their order, then IDMOTIVO: what currentRow() reads.
  std::array<int, kLogConsumerFieldCount + 1> rowFields_{};
  std::string emptyClientText_;
  RecordCheckSettings settings_;
  // Looked up by views of the row's texts, without a copy per row.
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  template <class T>
  using TextMap = std::unordered_map<std::string, T, TextHash, std::equal_to<>>;
  TextMap<std::string> texts_;
  // The index in the window's rowFindings.texts of each text of texts_ written this run.
  std::unordered_map<const std::string*, std::uint32_t> findingTexts_;
  // Keys and texts of texts_ (whose nodes do not move), in the order first met.
  static constexpr std::size_t kRecentTexts = 16;
  std::vector<std::pair<const std::string*, const std::string*>> recentTexts_;
  TextMap<bool> types_;
  // Client and cost centre in one key (see costCentreExists); the buffer is reused.
  TextMap<bool> costCentres_;
  std::string costCentreKey_;
  std::optional<BranchBadges> badges_;
  // The texts sent to the batched count and its answers, by position in the packet; the
  // packet position of each consumer row by its id (kNoRow: not sent).
  std::function<BadgeTriple(std::size_t)> sent_;
  std::vector<double> badgeCounts_;
  std::vector<RowId> packetRowOf_;
};

// The active run, or one prepared in `own` for a single call.
CheckRun& currentOrOwnRun(TfrmImportConsu& window, std::optional<CheckRun>& own);

}  // namespace ci::import
