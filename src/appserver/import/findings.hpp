#pragma once
// What stops an import: the findings of the checks, one per row and rule, and the error text
// that lists them.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "appserver/consumer_import.hpp"
#include "appserver/import/packet_reader.hpp"

namespace ci::server::import_run {

// Kinds from BadAmount on carry the consumer column of the value.
enum class FindingKind : std::uint8_t {
  ClientEmpty,
  ConsumerEmpty,
  NameEmpty,
  TypeEmpty,
  CostCentreEmpty,
  BalanceCheckFlag,
  BadgeTwiceInBranch,
  BadgeInRegistry,
  BadgeInFile,
  DuplicateConsumer,
  UnknownClient,
  BadAmount,
  BadDate,
};

struct Finding {
  std::uint32_t position;  // of the row in the packet
  FindingKind kind;
  std::int16_t column = -1;
};

// A finding as the caller reads it: the row's number (its position plus one), its consumer code
// ("(vazio)" for none) and the text.
struct ListedFinding {
  std::uint32_t row;
  std::string consumer;
  std::string text;
};

class Findings {
 public:
  void add(std::uint32_t position, FindingKind kind, int column = -1) {
    list_.push_back({position, kind, static_cast<std::int16_t>(column)});
  }
  bool empty() const { return list_.empty(); }

  // The error's text: the count, then the first fifty findings in row order, one line each with
  // the row's consumer and the caller's text for the rule, then how many more there are. Sorts
  // the findings by row, keeping each row's in the order the checks found them.
  std::string report(const PacketReader& packet, std::span<const RowId> rows,
                     const ImportTexts& texts);
  // Every finding in the order of the report, each as its line there reads it.
  std::vector<ListedFinding> list(const PacketReader& packet, std::span<const RowId> rows,
                                  const ImportTexts& texts);
  std::size_t size() const { return list_.size(); }

 private:
  void sortByRow();
  ListedFinding listed(const Finding& f, const PacketReader& packet, std::span<const RowId> rows,
                       const ImportTexts& texts) const;

  std::vector<Finding> list_;
};

}  // namespace ci::server::import_run
