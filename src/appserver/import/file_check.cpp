/*
 * Walks the rows once in file order, filling the file's key tables and its list of rows to import
 * while collecting findings. A row marked invalid gives its key and nothing more. Rules that fail
 * add a finding and let the walk go on, so one pass reports every fault of a row. Later steps rely
 * on the positions, keys and badges entered here.
 */
#include "appserver/import/file_check.hpp"

#include "appserver/consumer_columns.hpp"
#include "appserver/import/stored_row.hpp"
#include "appserver/text_util.hpp"

namespace ci::server::import_run {

void checkFile(ImportFile& file, const ImportLayout& layout, Findings& findings) {
  const PacketReader& packet = file.packet;
  const int nameColumn = consumerColumnIndex("NMCONSUMIDOR"),
            typeColumn = consumerColumnIndex("CDTIPOCONS"),
            costCentreColumn = consumerColumnIndex("CDCCUSCLIE"),
            flagColumn = consumerColumnIndex("IDVERSALDCON");
  const bool flagFed = layout.feeds("IDVERSALDCON");
  const auto cols = consumerColumns();
  // A column the packet lacks stays out of both lists, so its absence is no finding.
  std::vector<int> amounts, dates;  // the packet's columns of each kind, in column order
  for (std::size_t c = 0; c < cols.size(); ++c) {
    if (cols[c].kind == ColumnKind::Amount && packet.field(static_cast<int>(c)) >= 0)
      amounts.push_back(static_cast<int>(c));
    if (cols[c].kind == ColumnKind::Date && packet.field(static_cast<int>(c)) >= 0)
      dates.push_back(static_cast<int>(c));
  }
  file.imported.reserve(file.rows.size());
  for (std::uint32_t i = 0; i < file.rows.size(); ++i) {
    const RowId r = file.rows[i];
    const std::string_view client = packet.client(r), consumer = packet.consumer(r);
    // Must come before the skip below, or the consumer of a skipped row would look absent from the
    // file.
    const std::uint32_t key = file.keys.addRow(i, client, consumer);
    if (packet.invalid(r)) {
      ++file.skipped;
      continue;
    }
    file.imported.push_back(i);
    if (client.empty()) findings.add(i, FindingKind::ClientEmpty);
    if (consumer.empty()) findings.add(i, FindingKind::ConsumerEmpty);
    if (trim(packet.raw(r, nameColumn)).empty()) findings.add(i, FindingKind::NameEmpty);
    if (packet.code(r, typeColumn).empty()) findings.add(i, FindingKind::TypeEmpty);
    if (packet.code(r, costCentreColumn).empty()) findings.add(i, FindingKind::CostCentreEmpty);
    const std::string_view flag = packet.code(r, flagColumn);
    // An empty flag is a finding only when the layout feeds the column; otherwise just a filled
    // value other than "S" or "N" is. Letter case counts: "s" is a finding.
    if ((flagFed || !flag.empty()) && flag != "S" && flag != "N") {
      findings.add(i, FindingKind::BalanceCheckFlag);
    }
    // Amounts and dates in column order, as their findings are listed.
    std::size_t a = 0, d = 0;
    while (a < amounts.size() || d < dates.size()) {
      // Merges two ascending lists: with amounts {5, 9} and dates {7} it takes 5, then 7, then 9
      // once the dates have run out.
      const bool amount = d == dates.size() || (a < amounts.size() && amounts[a] < dates[d]);
      const int c = amount ? amounts[a++] : dates[d++];
      bool bad = false;
      if (amount) {
        storedAmount(packet, r, c, cols[static_cast<std::size_t>(c)].scale, bad);
        if (bad) findings.add(i, FindingKind::BadAmount, c);
      } else {
        storedDate(packet, r, c, bad);
        if (bad) findings.add(i, FindingKind::BadDate, c);
      }
    }
    // A key with an empty half is never entered as imported, so two rows without a consumer code
    // are not also reported as duplicates. The finding goes to the later row, not to the first
    // one.
    if (!client.empty() && !consumer.empty() && !file.keys.addImported(key, i)) {
      findings.add(i, FindingKind::DuplicateConsumer);
    }
    if (!client.empty()) file.keys.addClient(client);
    const std::string_view badge = packet.badge(r);
    if (!badge.empty()) file.keys.addBadge(i, badge);
  }
}

}  // namespace ci::server::import_run
