/*
 * Turns the findings that the checks collected into text for the caller. Both report and list
 * first sort the findings by row and then build each entry through listed, which takes the row's
 * data from the packet and the wording from findingText. They differ in extent: report joins a
 * limited number of lines into one message, while list returns them all. The rows passed in must
 * be the ones whose positions the checks recorded.
 */
#include "appserver/import/findings.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "appserver/consumer_columns.hpp"
#include "appserver/text_util.hpp"

namespace ci::server::import_run {

namespace {

// Limits the lines of report only; its headline still counts every finding.
constexpr std::size_t kListedFindings = 50;

// The switch has no default, so a compiler that warns about unhandled enumerators points here when
// a kind is added.
std::string findingText(const Finding& f, const PacketReader& packet, RowId row,
                        const ImportTexts& texts) {
  const std::string_view badge = packet.badge(row);
  switch (f.kind) {
    case FindingKind::ClientEmpty:
      return texts.clientEmpty;
    case FindingKind::ConsumerEmpty:
      return texts.consumerEmpty;
    case FindingKind::NameEmpty:
      return texts.nameEmpty;
    case FindingKind::TypeEmpty:
      return texts.typeEmpty;
    case FindingKind::CostCentreEmpty:
      return texts.costCentreEmpty;
    case FindingKind::BalanceCheckFlag:
      return texts.balanceCheckFlag;
    case FindingKind::BadgeTwiceInBranch:
      return fillPlaceholder(texts.badgeTwiceInBranch, badge);
    case FindingKind::BadgeInRegistry:
      return fillPlaceholder(texts.badgeInRegistry, badge);
    case FindingKind::BadgeInFile:
      return fillPlaceholder(texts.badgeInFile, badge);
    case FindingKind::DuplicateConsumer:
      return "Código do consumidor repetido no arquivo para o mesmo cliente.";
    case FindingKind::UnknownClient:
      return fmt::format("Cliente {} não cadastrado.", packet.client(row));
    case FindingKind::BadAmount:
    case FindingKind::BadDate: {
      // The column indexes the consumer columns directly, so these two kinds must be added with a
      // real column, never with the default -1. The raw text is quoted untrimmed, as the packet
      // holds it.
      const auto& c = consumerColumns()[static_cast<std::size_t>(f.column)];
      return fmt::format("Valor inválido em {}: '{}'.", c.name, packet.raw(row, f.column));
    }
  }
  // Reached only by a value outside the enumeration, since each kind returns above.
  return {};
}

}  // namespace

void Findings::sortByRow() {
  // The sort must be stable: a row's findings may come from separate checks, and comparing
  // positions alone would otherwise leave their order open.
  std::stable_sort(list_.begin(), list_.end(),
                   [](const Finding& a, const Finding& b) { return a.position < b.position; });
}

ListedFinding Findings::listed(const Finding& f, const PacketReader& packet,
                               std::span<const RowId> rows, const ImportTexts& texts) const {
  const RowId row = rows[f.position];
  std::string consumer(packet.consumer(row));
  if (consumer.empty()) consumer = "(vazio)";
  // Positions count from zero and the caller's rows from one: position 0 is listed as row 1.
  return {f.position + 1, std::move(consumer), findingText(f, packet, row, texts)};
}

std::string Findings::report(const PacketReader& packet, std::span<const RowId> rows,
                             const ImportTexts& texts) {
  sortByRow();
  std::string msg =
      fmt::format("Importação não realizada: {} inconsistência(s) no arquivo.", list_.size());
  const std::size_t shown = std::min(list_.size(), kListedFindings);
  for (std::size_t k = 0; k < shown; ++k) {
    const ListedFinding f = listed(list_[k], packet, rows, texts);
    msg += fmt::format("\nLinha {}, consumidor {}: {}", f.row, f.consumer, f.text);
  }
  // With 53 findings, 50 are listed and this line tells of 3 more; with exactly 50 it is left out.
  if (list_.size() > shown) {
    msg += fmt::format("\n... e mais {} inconsistência(s).", list_.size() - shown);
  }
  return msg;
}

std::vector<ListedFinding> Findings::list(const PacketReader& packet, std::span<const RowId> rows,
                                          const ImportTexts& texts) {
  sortByRow();
  std::vector<ListedFinding> out;
  out.reserve(list_.size());
  for (const Finding& f : list_) out.push_back(listed(f, packet, rows, texts));
  return out;
}

}  // namespace ci::server::import_run
