#include "appserver/consumer_import.hpp"

#include "appserver/soci_include.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>

#include "appserver/bulk_sql.hpp"
#include "appserver/clock.hpp"
#include "appserver/consumer_columns.hpp"
#include "appserver/cpf.hpp"
#include "appserver/import/balance_adjustments.hpp"
#include "appserver/import/consumer_writer.hpp"
#include "appserver/import/file_check.hpp"
#include "appserver/import/file_keys.hpp"
#include "appserver/import/history.hpp"
#include "appserver/import/import_layout.hpp"
#include "appserver/import/packet_reader.hpp"
#include "appserver/import/registry_check.hpp"
#include "appserver/import/registry_read.hpp"
#include "appserver/import/stored_row.hpp"
#include "appserver/import/types_and_cost_centres.hpp"
#include "appserver/password_hasher.hpp"
#include "appserver/text_util.hpp"
#include "platform/decimal.hpp"
#include "platform/error.hpp"

namespace ci::server {

namespace {

using import_run::FindingKind;
using import_run::kNone;
using import_run::PacketReader;

class ImportRun {
 public:
  ImportRun(Database& db, const ImportSettings& settings, const Dataset& consumers,
            const ImportRequest& req)
      : db_(db), s_(db.session()), settings_(settings), req_(req), file_(consumers) {
    const auto cols = consumerColumns();
    for (std::size_t i = 0; i < cols.size(); ++i)
      colIndex_[std::string(cols[i].name)] = static_cast<int>(i);
  }

  ImportCounts run() {
    layout_ = import_run::readImportLayout(db_, req_.layout);
    import_run::checkFile(file_, layout_, findings_);
    counts_.skipped = file_.skipped;
    // The hashes take most of an import with passwords: they are computed before the write
    // lock is taken, so that readers and other writers wait only for the writes. A file that
    // fails its own checks is not worth hashing.
    if (findings_.empty()) passwords_ = import_run::PasswordHashes(file_, settings_);
    beginWrite();
    try {
      registry_ = import_run::readRegistry(db_, file_, layout_.inactivateAbsent);
      import_run::checkAgainstRegistry(file_, registry_, layout_.inactivateAbsent, findings_);
      if (!findings_.empty()) throw Error(findings_.report(file_.packet, file_.rows, req_.texts));
      try {
        write();
      } catch (const DatabaseError& e) {
        throw DatabaseError(fmt::format("Importação não realizada: {}", e.what()));
      }
      s_.commit();
    } catch (...) {
      try {
        s_.rollback();
      } catch (...) {
      }
      throw;
    }
    return counts_;
  }

 private:
  int col(const char* name) const { return colIndex_.at(name); }
  bool sqlite() const { return db_.dialect() == SqlDialect::SQLite; }

  void beginWrite() {
    try {
      if (sqlite()) {
        // Take the write lock now: the checks below must see what the writes will change.
        s_ << "BEGIN IMMEDIATE";
      } else {
        s_.begin();
        s_ << "LOCK TABLE CONSUMIDOR IN SHARE ROW EXCLUSIVE MODE";
      }
    } catch (const soci::soci_error& e) {
      // A lock that is not granted (a timeout, a cancel) leaves PostgreSQL's transaction open
      // and failed: without the rollback every later statement of the connection is refused.
      if (!sqlite()) {
        try {
          s_.rollback();
        } catch (const soci::soci_error&) {
        }
      }
      throw DatabaseError(e.what());
    }
  }

  // ---- writes ---------------------------------------------------------------------------

  void write() {
    import_run::createTypesAndCostCentres(db_, file_);
    const std::string now = nowTimestamp();
    counts_.inactivated = static_cast<std::int64_t>(registry_.absent.size());
    const std::vector<std::size_t> updatedColumns = layout_.updatedColumns();
    import_run::WrittenConsumers written =
        import_run::writeConsumers(db_, {file_, passwords_, registry_.absent, updatedColumns, now});
    counts_.inserted = written.inserted;
    counts_.updated = written.updated;
    isNew_ = std::move(written.isNew);
    const long long history = import_run::writeHistory(db_, req_, counts_, now);
    if (req_.adjustBalance) {
      import_run::recordAdjustments(db_, file_, isNew_, req_.adjustNewOnly, history);
    }
  }

  Database& db_;
  soci::session& s_;
  const ImportSettings& settings_;
  const ImportRequest& req_;
  import_run::ImportFile file_;
  std::unordered_map<std::string, int> colIndex_;

  import_run::ImportLayout layout_;
  import_run::Findings findings_;

  import_run::RegistryView registry_;

  import_run::PasswordHashes passwords_;
  std::vector<bool> isNew_;
  ImportCounts counts_;
};

}  // namespace

ImportCounts importConsumers(Database& db, const ImportSettings& settings, const Dataset& consumers,
                             const ImportRequest& request) {
  try {
    return ImportRun(db, settings, consumers, request).run();
  } catch (const soci::soci_error& e) {
    throw DatabaseError(fmt::format("Importação não realizada: {}", e.what()));
  }
}

}  // namespace ci::server
