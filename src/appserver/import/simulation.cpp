/*
 * Builds the answer of a simulated import. One select over CONSUMIDOR feeds the stored rows to a
 * callback: a consumer that the file imports has its stored values compared with the ones the file
 * would write, which gives a list of changes by row position, and a consumer to inactivate gives
 * its name. The counts are drawn from those lists and the import's decisions. The records then
 * follow in a fixed order: counts, findings, the file's rows each with its changes, and last the
 * consumers to inactivate.
 */
#include "appserver/import/simulation.hpp"

#include <fmt/format.h>

#include <array>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_map>

#include "appserver/bulk_sql.hpp"
#include "appserver/consumer_columns.hpp"
#include "appserver/import/balance_adjustments.hpp"
#include "appserver/import/consumer_writer.hpp"
#include "appserver/import/password_hashes.hpp"
#include "appserver/import/stored_row.hpp"
#include "appserver/sql_table.hpp"
#include "appserver/text_util.hpp"
#include "platform/decimal.hpp"
#include "platform/text.hpp"

namespace ci::server::import_run {

namespace {

// What a row that brings a password is told instead of any form of it: the import hashes it,
// and comparing it with the stored hash would cost a whole hash.
constexpr std::string_view kPasswordGiven = "senha informada";
constexpr int kActiveColumn = -1;  // IDATIVOCONS, which is no consumer column of the file

// The order is that of the fields in answerFields(), since AnswerRow hands its cells over by these
// numbers: kQuantity is 10 and NRQUANTIDADE is the eleventh field. A field added to one belongs at
// the same place in the other.
enum Field {
  kKind,
  kRow,
  kClient,
  kConsumer,
  kName,
  kAction,
  kFieldName,
  kBefore,
  kAfter,
  kMessage,
  kQuantity,
  kFieldCount
};

std::vector<FieldDef> answerFields() {
  std::vector<FieldDef> f = {
      FieldDef::text("TPREGISTRO", 1),     FieldDef::integer("NRLINHA"),
      FieldDef::text("CDCLIENTE", 21),     FieldDef::text("CDCONSUMIDOR", 21),
      FieldDef::text("NMCONSUMIDOR", 50),  FieldDef::text("DSACAO", 10),
      FieldDef::text("NMCAMPO", 30),       FieldDef::text("DSVALORANT", 2000),
      FieldDef::text("DSVALORNOVO", 2000), FieldDef::text("DSMENSAGEM", 1000),
      FieldDef::integer("NRQUANTIDADE")};
  return f;
}

// One record of the answer, its cells set by field.
class AnswerRow {
 public:
  explicit AnswerRow(Dataset& out) : out_(out) {}
  AnswerRow& text(Field f, std::string_view t) {
    texts_[f] = t;
    return *this;
  }
  AnswerRow& number(Field f, std::int64_t n) {
    values_[f] = Value(n);
    return *this;
  }
  void add() {
    out_.appendRow(texts_, values_);
    // One AnswerRow serves the whole answer, so the cells are cleared, or the next record would
    // carry over those it does not set.
    texts_.fill({});
    values_.fill(Value());
  }

 private:
  Dataset& out_;
  // Views only: a text given to text() has to stay alive until add().
  std::array<std::string_view, kFieldCount> texts_{};
  std::array<Value, kFieldCount> values_{};
};

// An amount as the registry gives it back: "12.5" or "12" from SQLite's numbers, "12.50" from
// PostgreSQL's, an exponent for a very large SQLite number.
std::optional<Decimal> storedAmountValue(std::string_view text) {
  std::string t(trim(text));
  if (t.empty()) return std::nullopt;
  // An exponent is written out first: "1e+15" becomes "1000000000000000.0000", and its point then
  // becomes a comma for parseDecimal().
  if (t.find_first_of("eE") != std::string::npos) {
    t = fmt::format("{:.4f}", std::strtod(t.c_str(), nullptr));
  }
  for (char& ch : t)
    if (ch == '.') ch = ',';
  return parseDecimal(t);
}

// A stored value as a user reads it: amounts with a decimal comma and the column's places,
// dates as DD/MM/YYYY, the rest as stored.
std::string shown(const ConsumerColumn& column, std::string_view stored) {
  if (stored.empty()) return {};
  if (column.kind == ColumnKind::Amount) {
    const auto d = storedAmountValue(stored);
    return d ? formatDecimal(*d, column.scale) : std::string(stored);
  }
  if (column.kind == ColumnKind::Date && stored.size() >= 10) {
    // Cut by position from YYYY-MM-DD: "2024-03-05 00:00:00" reads "05/03/2024", the time dropped.
    return fmt::format("{}/{}/{}", stored.substr(8, 2), stored.substr(5, 2), stored.substr(0, 4));
  }
  return std::string(stored);
}

struct Change {
  int column;  // a consumer column, or kActiveColumn
  std::string before, after;
};

// The changes an update of `cells` makes to a registered consumer whose stored values are
// `stored` (IDATIVOCONS first, then the updated columns in order).
void compare(const SimulatedImport& in, std::uint32_t position, const StoredRow& cells,
             const std::vector<std::size_t>& updated, const SqlRow& stored,
             std::vector<Change>& out) {
  const auto cols = consumerColumns();
  // An update sets IDATIVOCONS to 'S', so an inactive consumer that the file brings becomes active
  // again, a change even when its other values match.
  if (stored.text[2] != "S") out.push_back({kActiveColumn, std::string(stored.text[2]), "S"});
  for (std::size_t k = 0; k < updated.size(); ++k) {
    const std::size_t c = updated[k];
    const ConsumerColumn& column = cols[c];
    // The select starts with four fixed columns, so updated[0] is at 4 and updated[2] at 6. A
    // stored null compares as empty text.
    const std::string_view before = stored.null[4 + k] ? std::string_view() : stored.text[4 + k];
    if (column.kind == ColumnKind::Password) {
      // Asks the file, as the cells hold no hash here. A given password counts as a change even if
      // it equals the stored one.
      if (PasswordHashes::brings(in.file, c, position)) {
        out.push_back({static_cast<int>(c), {}, std::string(kPasswordGiven)});
      }
      continue;
    }
    // The update takes such a column by COALESCE, so an empty cell leaves the stored value as it
    // was.
    if (cells.null[c] && keptWhenEmpty(column)) continue;
    const std::string_view after = cells.null[c] ? std::string_view() : cells.text[c];
    bool same = false;
    if (column.kind == ColumnKind::Amount) {
      const auto a = storedAmountValue(before), b = storedAmountValue(after);
      // Amounts are compared as written with the column's places: with two of them, "12.5" and
      // "12.50" both give "12,50". The has_value() test comes first so that b is read only when
      // both hold a number.
      same = a.has_value() == b.has_value() &&
             (!a || formatDecimal(*a, column.scale) == formatDecimal(*b, column.scale));
    } else if (column.kind == ColumnKind::Date) {
      // Only the day counts: "2024-03-05 00:00:00" equals "2024-03-05".
      same = before.substr(0, 10) == after.substr(0, 10);
    } else {
      same = before == after;
    }
    if (!same) out.push_back({static_cast<int>(c), shown(column, before), shown(column, after)});
  }
}

// The NUL keeps the two parts apart: without it client "1" with consumer "23" and client "12" with
// consumer "3" would both give "123".
std::string absentKey(std::string_view client, std::string_view consumer) {
  std::string k(client);
  k += '\0';
  k += consumer;
  return k;
}

}  // namespace

// Expects readRegistry() to have run on this file: its marks on the keys and its list of absent
// consumers decide what is inserted, updated or inactivated, and the pass below adds only stored
// values and names.
Dataset simulationPacket(Database& db, const SimulatedImport& in) {
  const ImportFile& file = in.file;
  const FileKeys& keys = file.keys;
  const auto cols = consumerColumns();
  const std::vector<std::size_t> updated = in.layout.updatedColumns();

  // The stored values of the consumers that the file updates, and the names of the ones it
  // inactivates, in one pass over the registry.
  std::vector<std::vector<Change>> changes(file.rows.size());
  std::unordered_map<std::string, std::size_t> absentAt;
  for (std::size_t k = 0; k < in.registry.absent.size(); ++k) {
    absentAt.emplace(absentKey(in.registry.absent.client(k), in.registry.absent.consumer(k)), k);
  }
  // Runs parallel to registry.absent: absentAt turns a key into its index k, and the name found
  // goes to absentNames[k].
  std::vector<std::string> absentNames(in.registry.absent.size());
  std::string select = "SELECT CDCLIENTE, CDCONSUMIDOR, IDATIVOCONS, NMCONSUMIDOR";
  for (std::size_t c : updated) select += fmt::format(", {}", cols[c].name);
  select += " FROM CONSUMIDOR";
  // Empty hashes spare the cost of hashing; compare() deals with a password column before it looks
  // at the cells.
  const PasswordHashes noHashes;
  StoredRow cells(cols.size());
  const auto each = [&](const SqlRow& row) {
    const std::string_view client = row.text[0], consumer = row.text[1];
    // The select has no WHERE, so consumers of clients outside the file are dropped here, before
    // the key lookup.
    if (!keys.hasClient(client)) return;
    const std::uint32_t key = keys.findKey(client, consumer);
    if (key == kNone) {
      if (absentAt.empty()) return;
      const auto at = absentAt.find(absentKey(client, consumer));
      if (at != absentAt.end()) absentNames[at->second] = std::string(row.text[3]);
      return;
    }
    const std::uint32_t position = keys.importedRow(key);
    if (position == kNone) return;  // only skipped rows bring it
    fillStoredRow(file, noHashes, position, cells);
    compare(in, position, cells, updated, row, changes[position]);
  };
  if (db.dialect() == SqlDialect::SQLite) {
    sqliteEachRow(db, select, each);
  } else {
    pgCopyOut(db, fmt::format("COPY ({}) TO STDOUT", select), each);
  }

  // The counts, from the same decisions the import's writers take.
  std::int64_t inserted = 0, changed = 0, unchanged = 0, adjustments = 0;
  std::vector<bool> isNew(file.rows.size(), false);
  std::vector<char> isImported(file.rows.size(), 0);
  for (std::uint32_t i : file.imported) {
    isImported[i] = 1;
    if (!keys.rowRegistered(i)) {
      isNew[i] = true;
      ++inserted;
    } else if (changes[i].empty()) {
      // The writers update such a row too, so the number of rows they report as updated
      // corresponds to changed plus unchanged.
      ++unchanged;
    } else {
      ++changed;
    }
  }
  if (in.adjustBalance) {
    for (std::uint32_t i : file.imported) adjustments += adjustsRow(isNew, in.adjustNewOnly, i);
  }

  Dataset out("cdsSimulaConsumidor", answerFields());
  out.createDataset();
  AnswerRow record(out);
  const std::pair<const char*, std::int64_t> counts[] = {
      {"NRINSERIDOS", inserted},
      {"NRATUALIZADOS", changed},
      {"NRINALTERADOS", unchanged},
      {"NRINATIVADOS", static_cast<std::int64_t>(in.registry.absent.size())},
      {"NRIGNORADOS", file.skipped},
      {"NRTIPOSCRIADOS", static_cast<std::int64_t>(in.missing.types.size())},
      {"NRCCUSTOSCRIADOS", static_cast<std::int64_t>(in.missing.costCentres.size())},
      {"NRAJUSTES", adjustments},
      {"NRINCONSISTENCIAS", static_cast<std::int64_t>(in.findings.size())},
  };
  for (const auto& [name, n] : counts)
    record.text(kKind, "T").text(kFieldName, name).number(kQuantity, n).add();
  for (const ListedFinding& f : in.findings) {
    record.text(kKind, "E")
        .number(kRow, f.row)
        .text(kConsumer, f.consumer)
        .text(kMessage, f.text)
        .add();
  }
  const PacketReader& packet = file.packet;
  const int nameColumn = consumerColumnIndex("NMCONSUMIDOR");
  for (std::uint32_t i = 0; i < file.rows.size(); ++i) {
    const RowId r = file.rows[i];
    std::string_view action = "ignorar";
    if (isImported[i]) action = isNew[i] ? "incluir" : changes[i].empty() ? "manter" : "alterar";
    // A named string, not a temporary, because the record keeps only a view of it until add().
    const std::string name(trim(packet.raw(r, nameColumn)));
    record.text(kKind, "L")
        .number(kRow, i + 1)
        .text(kClient, packet.client(r))
        .text(kConsumer, packet.consumer(r))
        .text(kName, name)
        .text(kAction, action)
        .add();
    // A new row has no stored consumer to compare with, so it lists no changes.
    for (const Change& c : changes[i]) {
      record.text(kKind, "C")
          .number(kRow, i + 1)
          .text(kClient, packet.client(r))
          .text(kConsumer, packet.consumer(r))
          .text(kFieldName, c.column == kActiveColumn
                                ? "IDATIVOCONS"
                                : cols[static_cast<std::size_t>(c.column)].name)
          .text(kBefore, c.before)
          .text(kAfter, c.after)
          .add();
    }
  }
  for (std::size_t k = 0; k < in.registry.absent.size(); ++k) {
    record.text(kKind, "I")
        .text(kClient, in.registry.absent.client(k))
        .text(kConsumer, in.registry.absent.consumer(k))
        .text(kName, absentNames[k])
        .add();
  }
  out.first();
  return out;
}

}  // namespace ci::server::import_run
