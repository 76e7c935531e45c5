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
#include "appserver/import/file_keys.hpp"
#include "appserver/import/import_layout.hpp"
#include "appserver/import/packet_reader.hpp"
#include "appserver/import/stored_row.hpp"
#include "appserver/password_hasher.hpp"
#include "appserver/text_util.hpp"
#include "platform/decimal.hpp"
#include "platform/error.hpp"

namespace ci::server {

namespace {

constexpr std::size_t kListedFindings = 50;
using import_run::FileKeys;
using import_run::kNone;
using import_run::PacketReader;

// What stops an import. Kinds from kBadAmount on carry the consumer column in `column`.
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
  std::uint32_t row;  // position in the packet
  FindingKind kind;
  std::int16_t column = -1;
};

// The stored form of one row: every consumer column, null or a text. The views point into the
// packet or into `own`, and stay valid until the next row is filled.
struct RowCells {
  std::vector<std::string_view> text;
  std::vector<char> null;
  std::vector<std::string> own;
  explicit RowCells(std::size_t n) : text(n), null(n, 1), own(n) {}
};

// SQLite's page cache, made larger for the writes of one import: with the default 2 MB the
// table's and indexes' pages of a large file are written out to the log and read back several
// times before the commit. The connection's own size comes back afterwards.
class CacheForImport {
 public:
  explicit CacheForImport(Database& db) : db_(db) {
    sqliteEachRow(db_, "PRAGMA cache_size",
                  [&](const SqlRow& r) { before_ = std::string(r.text[0]); });
    db_.execute("PRAGMA cache_size = -65536");  // KiB
  }
  ~CacheForImport() {
    try {
      if (!before_.empty() && before_.find_first_not_of("-0123456789") == std::string::npos) {
        db_.execute("PRAGMA cache_size = " + before_);
      }
    } catch (const DatabaseError&) {
      // A cache of the larger size is no fault.
    }
  }

 private:
  Database& db_;
  std::string before_;
};

// A registered consumer whose badge the file's rows ask about.
struct Holder {
  std::string client, consumer;
};

class ImportRun {
 public:
  ImportRun(Database& db, const ImportSettings& settings, const Dataset& consumers,
            const ImportRequest& req)
      : db_(db),
        s_(db.session()),
        settings_(settings),
        req_(req),
        packet_(consumers),
        rows_(consumers.visibleRows()),
        fileKeys_(rows_.size()) {
    const auto cols = consumerColumns();
    for (std::size_t i = 0; i < cols.size(); ++i)
      colIndex_[std::string(cols[i].name)] = static_cast<int>(i);
  }

  ImportCounts run() {
    layout_ = import_run::readImportLayout(db_, req_.layout);
    checkRows();
    // The hashes take most of an import with passwords: they are computed before the write
    // lock is taken, so that readers and other writers wait only for the writes. A file that
    // fails its own checks is not worth hashing.
    if (findings_.empty()) hashAllPasswords();
    beginWrite();
    try {
      loadRegistry();
      checkAgainstRegistry();
      checkBadgesInFile();
      if (!findings_.empty()) throw Error(findingsMessage());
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

  void add(std::uint32_t row, FindingKind kind, int column = -1) {
    findings_.push_back({row, kind, static_cast<std::int16_t>(column)});
  }

  // The checks that need nothing but the file.
  void checkRows() {
    const int cName = col("NMCONSUMIDOR"), cType = col("CDTIPOCONS"), cCost = col("CDCCUSCLIE"),
              cFlag = col("IDVERSALDCON");
    const bool flagMapped = layout_.feeds("IDVERSALDCON");
    const auto cols = consumerColumns();
    std::vector<int> amounts, dates;
    for (std::size_t c = 0; c < cols.size(); ++c) {
      if (cols[c].kind == ColumnKind::Amount && packet_.field(static_cast<int>(c)) >= 0)
        amounts.push_back(static_cast<int>(c));
      if (cols[c].kind == ColumnKind::Date && packet_.field(static_cast<int>(c)) >= 0)
        dates.push_back(static_cast<int>(c));
    }
    imported_.reserve(rows_.size());
    for (std::uint32_t i = 0; i < rows_.size(); ++i) {
      const RowId r = rows_[i];
      const std::string_view client = packet_.client(r), consumer = packet_.consumer(r);
      const std::uint32_t key = fileKeys_.addRow(i, client, consumer);
      if (packet_.invalid(r)) {
        ++counts_.skipped;
        continue;
      }
      imported_.push_back(i);
      if (client.empty()) add(i, FindingKind::ClientEmpty);
      if (consumer.empty()) add(i, FindingKind::ConsumerEmpty);
      if (trimView(packet_.raw(r, cName)).empty()) add(i, FindingKind::NameEmpty);
      if (packet_.code(r, cType).empty()) add(i, FindingKind::TypeEmpty);
      if (packet_.code(r, cCost).empty()) add(i, FindingKind::CostCentreEmpty);
      const std::string_view flag = packet_.code(r, cFlag);
      if ((flagMapped || !flag.empty()) && flag != "S" && flag != "N") {
        add(i, FindingKind::BalanceCheckFlag);
      }
      // Amounts and dates in column order, as their findings are listed.
      std::size_t a = 0, d = 0;
      while (a < amounts.size() || d < dates.size()) {
        const bool amount = d == dates.size() || (a < amounts.size() && amounts[a] < dates[d]);
        const int c = amount ? amounts[a++] : dates[d++];
        bool bad = false;
        if (amount) {
          import_run::storedAmount(packet_, r, c, cols[static_cast<std::size_t>(c)].scale, bad);
          if (bad) add(i, FindingKind::BadAmount, c);
        } else {
          import_run::storedDate(packet_, r, c, bad);
          if (bad) add(i, FindingKind::BadDate, c);
        }
      }
      if (!client.empty() && !consumer.empty() && !fileKeys_.addImported(key, i)) {
        add(i, FindingKind::DuplicateConsumer);
      }
      if (!client.empty()) fileKeys_.addClient(client);
      const std::string_view badge = packet_.badge(r);
      if (!badge.empty()) fileKeys_.addBadge(i, badge);
    }
  }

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

  // One pass over the registry: which keys of the file it holds, which consumers of the file's
  // clients the file leaves out, and who holds the file's badges.
  void loadRegistry() {
    for (const std::string_view client : fileKeys_.clients()) {
      const std::string c(client);
      int n = 0;
      s_ << "SELECT COUNT(*) FROM CLIENTE WHERE CDCLIENTE = :c", soci::use(c), soci::into(n);
      if (n == 0) unknownClients_.insert(c);
      std::vector<std::string> branches(50);
      soci::statement st = (s_.prepare << "SELECT CDFILIAL FROM CLIENFILIAL WHERE CDCLIENTE = :c",
                            soci::use(c), soci::into(branches));
      st.execute();
      while (st.fetch()) {
        for (auto& b : branches) clientBranches_[c].insert(b);
        branches.resize(50);
      }
    }
    const auto each = [&](const SqlRow& row) {
      const std::string_view client = row.text[0], consumer = row.text[1], badge = row.text[3];
      const bool active = row.text[2] == "S";
      if (active && !badge.empty()) {
        const std::uint32_t b = fileKeys_.findBadge(badge);
        if (b != kNone) badgeHolders_[b].push_back({std::string(client), std::string(consumer)});
      }
      if (!fileKeys_.hasClient(client)) return;
      const std::uint32_t key = fileKeys_.findKey(client, consumer);
      if (key != kNone) {
        fileKeys_.markRegistered(key);
      } else if (active && layout_.inactivateAbsent) {
        gone_.push_back({goneText_.size(), client.size(), consumer.size()});
        goneText_.append(client).append(consumer);
      }
    };
    const char* select =
        "SELECT CDCLIENTE, CDCONSUMIDOR, IDATIVOCONS, COALESCE(CDIDCONSUMID, '') FROM CONSUMIDOR";
    if (sqlite()) {
      sqliteEachRow(db_, select, each);
    } else {
      pgCopyOut(db_, fmt::format("COPY ({}) TO STDOUT", select), each);
    }
  }

  // Whether this import inactivates a registered active consumer.
  bool inactivated(const Holder& h) const {
    return layout_.inactivateAbsent && fileKeys_.hasClient(h.client) &&
           fileKeys_.findKey(h.client, h.consumer) == kNone;
  }
  bool importedKey(const Holder& h) const {
    const std::uint32_t key = fileKeys_.findKey(h.client, h.consumer);
    return key != kNone && fileKeys_.imported(key);
  }

  void checkAgainstRegistry() {
    for (std::uint32_t i : imported_) {
      const RowId r = rows_[i];
      const std::string_view client = packet_.client(r);
      if (!client.empty() && unknownClients_.find(client) != unknownClients_.end()) {
        add(i, FindingKind::UnknownClient);
      }
      if (fileKeys_.rowBadge(i) == kNone) continue;
      auto holders = badgeHolders_.find(fileKeys_.rowBadge(i));
      if (holders == badgeHolders_.end()) continue;
      const std::string_view consumer = packet_.consumer(r);
      // A holder keeps its badge after the import unless this import inactivates it or brings
      // it with the file (then its badge is the file's, checked among the file's rows).
      const bool conflict =
          std::any_of(holders->second.begin(), holders->second.end(), [&](const Holder& h) {
            const bool self = h.client == client && h.consumer == consumer;
            return !self && !inactivated(h) && !importedKey(h);
          });
      if (conflict) add(i, FindingKind::BadgeInRegistry);
    }
  }

  void checkBadgesInFile() {
    std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> groups;
    for (std::uint32_t i : imported_) {
      const std::uint32_t badge = fileKeys_.rowBadge(i);
      if (badge != kNone && fileKeys_.badgeRows(badge) > 1) groups[badge].push_back(i);
    }
    for (const auto& [badge, group] : groups) {
      // How many rows of the group belong to a client of each branch.
      std::map<std::string, std::size_t> perBranch;
      std::set<std::uint32_t> keys;
      for (std::uint32_t i : group) {
        keys.insert(fileKeys_.rowKey(i));
        for (const std::string& b : branchesOf(packet_.client(rows_[i]))) ++perBranch[b];
      }
      if (keys.size() < 2) continue;  // one consumer twice: reported as a repeated consumer
      for (std::uint32_t i : group) {
        bool sameBranch = false;
        for (const std::string& b : branchesOf(packet_.client(rows_[i]))) {
          if (perBranch[b] > 1) sameBranch = true;
        }
        add(i, sameBranch ? FindingKind::BadgeTwiceInBranch : FindingKind::BadgeInFile);
      }
    }
  }

  const std::set<std::string>& branchesOf(std::string_view client) const {
    static const std::set<std::string> none;
    auto it = clientBranches_.find(std::string(client));
    return it == clientBranches_.end() ? none : it->second;
  }

  std::string findingText(const Finding& f) const {
    const RowId r = rows_[f.row];
    const std::string_view badge = packet_.badge(r);
    const ImportTexts& t = req_.texts;
    switch (f.kind) {
      case FindingKind::ClientEmpty:
        return t.clientEmpty;
      case FindingKind::ConsumerEmpty:
        return t.consumerEmpty;
      case FindingKind::NameEmpty:
        return t.nameEmpty;
      case FindingKind::TypeEmpty:
        return t.typeEmpty;
      case FindingKind::CostCentreEmpty:
        return t.costCentreEmpty;
      case FindingKind::BalanceCheckFlag:
        return t.balanceCheckFlag;
      case FindingKind::BadgeTwiceInBranch:
        return fillPlaceholder(t.badgeTwiceInBranch, badge);
      case FindingKind::BadgeInRegistry:
        return fillPlaceholder(t.badgeInRegistry, badge);
      case FindingKind::BadgeInFile:
        return fillPlaceholder(t.badgeInFile, badge);
      case FindingKind::DuplicateConsumer:
        return "Código do consumidor repetido no arquivo para o mesmo cliente.";
      case FindingKind::UnknownClient:
        return fmt::format("Cliente {} não cadastrado.", packet_.client(r));
      case FindingKind::BadAmount:
      case FindingKind::BadDate: {
        const auto& c = consumerColumns()[static_cast<std::size_t>(f.column)];
        return fmt::format("Valor inválido em {}: '{}'.", c.name, packet_.raw(r, f.column));
      }
    }
    return {};
  }

  std::string findingsMessage() {
    std::stable_sort(findings_.begin(), findings_.end(),
                     [](const Finding& a, const Finding& b) { return a.row < b.row; });
    std::string msg =
        fmt::format("Importação não realizada: {} inconsistência(s) no arquivo.", findings_.size());
    const std::size_t shown = std::min(findings_.size(), kListedFindings);
    for (std::size_t k = 0; k < shown; ++k) {
      const Finding& f = findings_[k];
      std::string consumer(packet_.consumer(rows_[f.row]));
      if (consumer.empty()) consumer = "(vazio)";
      msg += fmt::format("\nLinha {}, consumidor {}: {}", f.row + 1, consumer, findingText(f));
    }
    if (findings_.size() > shown) {
      msg += fmt::format("\n... e mais {} inconsistência(s).", findings_.size() - shown);
    }
    return msg;
  }

  // ---- writes ---------------------------------------------------------------------------

  void write() {
    createTypesAndCostCentres();
    const std::string now = nowTimestamp();
    counts_.inactivated = static_cast<std::int64_t>(gone_.size());
    updCols_ = layout_.updatedColumns();
    if (sqlite()) {
      writeSqlite(now);
    } else {
      writePostgres(now);
    }
    const long long history = writeHistory(now);
    if (req_.adjustBalance) recordAdjustments(history);
  }

  void createTypesAndCostCentres() {
    const int cType = col("CDTIPOCONS"), cCost = col("CDCCUSCLIE");
    std::set<std::string_view> types;
    std::map<std::pair<std::string_view, std::string_view>, std::string_view> costCentres;
    for (std::uint32_t i : imported_) {
      const RowId r = rows_[i];
      types.insert(cutToChars(packet_.code(r, cType), 2));
      auto [it, fresh] = costCentres.emplace(
          std::make_pair(packet_.client(r), cutToChars(packet_.code(r, cCost), 10)),
          std::string_view());
      if (fresh || it->second.empty()) {
        // The name's view would not outlive the next row when it is no text field.
        const std::string_view name = packet_.costCentreName(r);
        if (!name.empty()) it->second = names_.emplace_back(name);
      }
    }
    for (const std::string_view type : types) {
      const std::string t(type);
      int n = 0;
      s_ << "SELECT COUNT(*) FROM TIPOCONS WHERE CDTIPOCONS = :t", soci::use(t), soci::into(n);
      if (n == 0) {
        const std::string name = fmt::format("Tipo {}", t);
        s_ << "INSERT INTO TIPOCONS (CDTIPOCONS, NMTIPOCONS) VALUES (:t, :n)", soci::use(t),
            soci::use(name);
      }
    }
    for (const auto& [key, name] : costCentres) {
      const std::string client(key.first), cost(key.second);
      int n = 0;
      s_ << "SELECT COUNT(*) FROM CCUSCLIE WHERE CDCLIENTE = :c AND CDCCUSCLIE = :cc",
          soci::use(client), soci::use(cost), soci::into(n);
      if (n == 0) {
        const std::string label(cutToChars(name.empty() ? key.second : name, 40));
        s_ << "INSERT INTO CCUSCLIE (CDCLIENTE, CDCCUSCLIE, NMCCUSCLIE) VALUES (:c, :cc, :n)",
            soci::use(client), soci::use(cost), soci::use(label);
      }
    }
  }

  void hashAllPasswords() {
    const auto cols = consumerColumns();
    std::vector<std::string> plain;
    for (std::size_t c = 0; c < cols.size(); ++c) {
      if (cols[c].kind != ColumnKind::Password) continue;
      std::vector<std::uint32_t>& slots = passwordSlot_[c];
      for (std::uint32_t i : imported_) {
        const std::string_view pw = packet_.raw(rows_[i], static_cast<int>(c));
        if (pw.empty()) continue;
        if (slots.empty()) slots.assign(rows_.size(), kNone);
        slots[i] = static_cast<std::uint32_t>(plain.size());
        plain.emplace_back(pw);
      }
    }
    hashPasswords(plain, {settings_.passwordOpsLimit, settings_.passwordMemLimit},
                  settings_.hashThreads);
    hashes_ = std::move(plain);
  }

  // A column that an update leaves as it is when the file leaves it empty.
  static bool keptWhenEmpty(const ConsumerColumn& c) {
    return c.kind == ColumnKind::Password || c.name == "IDVERSALDCON";
  }

  // Fills the stored form of a row: every consumer column.
  void fillValues(std::uint32_t i, RowCells& out) {
    const auto cols = consumerColumns();
    const RowId r = rows_[i];
    for (std::size_t c = 0; c < cols.size(); ++c) {
      const int ci = static_cast<int>(c);
      out.null[c] = 1;
      if (packet_.field(ci) < 0) continue;
      bool bad = false;
      std::optional<std::string> computed;
      switch (cols[c].kind) {
        case ColumnKind::Text: {
          const std::string_view t =
              import_run::isCodeColumn(c, cols[c].name) ? packet_.code(r, ci) : packet_.raw(r, ci);
          if (!t.empty()) {
            out.text[c] = cutToChars(t, static_cast<std::size_t>(cols[c].size));
            out.null[c] = 0;
          }
          break;
        }
        case ColumnKind::Amount:
          computed = import_run::storedAmount(packet_, r, ci, cols[c].scale, bad);
          break;
        case ColumnKind::Date:
          computed = import_run::storedDate(packet_, r, ci, bad);
          break;
        case ColumnKind::Cpf: {
          const std::string_view t = packet_.code(r, ci);
          if (isValidCpf(t)) {  // an invalid CPF is stored empty
            out.text[c] = t;
            out.null[c] = 0;
          }
          break;
        }
        case ColumnKind::Password: {
          const auto& slots = passwordSlot_[c];
          if (!slots.empty() && slots[i] != kNone) {
            out.text[c] = hashes_[slots[i]];
            out.null[c] = 0;
          }
          break;
        }
      }
      if (computed) {
        out.own[c] = std::move(*computed);
        out.text[c] = out.own[c];
        out.null[c] = 0;
      }
    }
  }

  std::string_view goneClient(std::size_t k) const {
    return std::string_view(goneText_).substr(gone_[k].at, gone_[k].clientLen);
  }
  std::string_view goneConsumer(std::size_t k) const {
    return std::string_view(goneText_).substr(gone_[k].at + gone_[k].clientLen,
                                              gone_[k].consumerLen);
  }
  bool registered(std::uint32_t i) const { return fileKeys_.rowRegistered(i); }

  std::string insertColumns() const {
    std::string sql;
    for (const auto& c : consumerColumns()) sql += fmt::format("{}, ", c.name);
    return sql + "IDATIVOCONS, DTINCLUSAO, DTALTERACAO";
  }

  // SQLite: the statements prepared once, bound and stepped per row, in the one transaction.
  void writeSqlite(const std::string& now) {
    const auto cols = consumerColumns();
    const int nowParam = static_cast<int>(cols.size()) + 1;
    CacheForImport cache(db_);
    if (!gone_.empty()) {
      SqliteStatement st(db_,
                         "UPDATE CONSUMIDOR SET IDATIVOCONS = 'N', DTALTERACAO = ?1"
                         " WHERE CDCLIENTE = ?2 AND CDCONSUMIDOR = ?3");
      st.bindText(1, now);
      for (std::size_t k = 0; k < gone_.size(); ++k) {
        st.bindText(2, goneClient(k));
        st.bindText(3, goneConsumer(k));
        st.run();
      }
    }
    // Parameter ?N is consumer column N-1 in both statements.
    std::string values;
    for (std::size_t c = 0; c < cols.size(); ++c) values += fmt::format("?{}, ", c + 1);
    SqliteStatement ins(db_, fmt::format("INSERT INTO CONSUMIDOR ({}) VALUES ({}'S', ?{}, ?{})",
                                         insertColumns(), values, nowParam, nowParam));
    std::string sets;
    for (std::size_t c : updCols_) {
      sets += keptWhenEmpty(cols[c])
                  ? fmt::format("{0} = COALESCE(?{1}, {0}), ", cols[c].name, c + 1)
                  : fmt::format("{} = ?{}, ", cols[c].name, c + 1);
    }
    SqliteStatement upd(db_,
                        fmt::format("UPDATE CONSUMIDOR SET {}IDATIVOCONS = 'S', DTALTERACAO = ?{}"
                                    " WHERE CDCLIENTE = ?1 AND CDCONSUMIDOR = ?2",
                                    sets, nowParam));
    ins.bindText(nowParam, now);
    upd.bindText(nowParam, now);
    const std::size_t flag = static_cast<std::size_t>(col("IDVERSALDCON"));
    RowCells cells(cols.size());
    isNew_.assign(rows_.size(), false);
    for (std::uint32_t i : imported_) {
      fillValues(i, cells);
      const bool exists = registered(i);
      SqliteStatement& st = exists ? upd : ins;
      const auto bind = [&](std::size_t c) {
        if (cells.null[c]) {
          // A new consumer that the file gives no balance check flag checks its balance.
          if (!exists && c == flag) {
            st.bindText(static_cast<int>(c) + 1, "S");
          } else {
            st.bindNull(static_cast<int>(c) + 1);
          }
        } else {
          st.bindText(static_cast<int>(c) + 1, cells.text[c]);
        }
      };
      bind(0);
      bind(1);
      if (exists) {
        for (std::size_t c : updCols_) bind(c);
        ++counts_.updated;
      } else {
        for (std::size_t c = 2; c < cols.size(); ++c) bind(c);
        ++counts_.inserted;
        isNew_[i] = true;
      }
      st.run();
    }
  }

  static const char* stageType(const ConsumerColumn& c) {
    switch (c.kind) {
      case ColumnKind::Amount:
        return "NUMERIC";
      case ColumnKind::Date:
        return "DATE";
      default:
        return "TEXT";
    }
  }

  // PostgreSQL: new consumers go into CONSUMIDOR by one COPY; the changes of registered ones go
  // by COPY into a staging table of this transaction and then by one UPDATE; inactivation and
  // the balance adjustments work the same way on their keys.
  void writePostgres(const std::string& now) {
    const auto cols = consumerColumns();
    const std::array<std::string, 1> nowParam{now};
    if (!gone_.empty()) {
      pgExec(db_,
             "CREATE TEMP TABLE CI_GONE (CDCLIENTE VARCHAR(21), CDCONSUMIDOR VARCHAR(21))"
             " ON COMMIT DROP");
      PgCopyIn copy(db_, "COPY CI_GONE FROM STDIN");
      for (std::size_t k = 0; k < gone_.size(); ++k) {
        copy.text(goneClient(k));
        copy.text(goneConsumer(k));
        copy.endRow();
      }
      copy.finish();
      pgExec(db_, "ANALYZE CI_GONE");
      pgExec(db_,
             "UPDATE CONSUMIDOR C SET IDATIVOCONS = 'N', DTALTERACAO = $1 FROM CI_GONE G"
             " WHERE C.CDCLIENTE = G.CDCLIENTE AND C.CDCONSUMIDOR = G.CDCONSUMIDOR",
             nowParam);
    }

    const std::size_t flag = static_cast<std::size_t>(col("IDVERSALDCON"));
    RowCells cells(cols.size());
    isNew_.assign(rows_.size(), false);
    std::size_t updates = 0;
    {
      PgCopyIn copy(db_, fmt::format("COPY CONSUMIDOR ({}) FROM STDIN", insertColumns()));
      for (std::uint32_t i : imported_) {
        if (registered(i)) {
          ++updates;
          continue;
        }
        fillValues(i, cells);
        for (std::size_t c = 0; c < cols.size(); ++c) {
          if (!cells.null[c]) {
            copy.text(cells.text[c]);
          } else if (c == flag) {
            copy.text("S");  // a new consumer that the file gives no flag checks its balance
          } else {
            copy.null();
          }
        }
        copy.text("S");
        copy.text(now);
        copy.text(now);
        copy.endRow();
        isNew_[i] = true;
        ++counts_.inserted;
      }
      copy.finish();
    }
    if (updates == 0) return;

    std::string stage =
        "CREATE TEMP TABLE CI_STAGE (CDCLIENTE VARCHAR(21), CDCONSUMIDOR VARCHAR(21)";
    std::string sets;
    for (std::size_t c : updCols_) {
      stage += fmt::format(", {} {}", cols[c].name, stageType(cols[c]));
      sets += keptWhenEmpty(cols[c]) ? fmt::format("{0} = COALESCE(S.{0}, C.{0}), ", cols[c].name)
                                     : fmt::format("{0} = S.{0}, ", cols[c].name);
    }
    pgExec(db_, stage + ") ON COMMIT DROP");
    {
      PgCopyIn copy(db_, "COPY CI_STAGE FROM STDIN");
      for (std::uint32_t i : imported_) {
        if (!registered(i)) continue;
        fillValues(i, cells);
        const auto put = [&](std::size_t c) {
          if (cells.null[c]) {
            copy.null();
          } else {
            copy.text(cells.text[c]);
          }
        };
        put(0);
        put(1);
        for (std::size_t c : updCols_) put(c);
        copy.endRow();
        ++counts_.updated;
      }
      copy.finish();
    }
    pgExec(db_, "ANALYZE CI_STAGE");
    // The staging rows come in the file's order, which is near the registry's key order: probing
    // the primary key row by row walks the table and its indexes once. A hash join that outgrows
    // work_mem splits into batches, and each batch walks the whole table again through the
    // buffer cache (twice the time at a million rows), so joins other than the probe are off for
    // this one statement.
    pgExec(db_, "SET LOCAL enable_hashjoin = off");
    pgExec(db_, "SET LOCAL enable_mergejoin = off");
    pgExec(db_,
           "UPDATE CONSUMIDOR C SET " + sets +
               "IDATIVOCONS = 'S', DTALTERACAO = $1 FROM CI_STAGE S"
               " WHERE C.CDCLIENTE = S.CDCLIENTE AND C.CDCONSUMIDOR = S.CDCONSUMIDOR",
           nowParam);
    pgExec(db_, "RESET enable_hashjoin");
    pgExec(db_, "RESET enable_mergejoin");
  }

  long long writeHistory(const std::string& now) {
    long long id = 0;
    const std::string layoutBranch = req_.layoutBranch;
    const std::string file(cutToChars(req_.file, 250));
    const std::string op(cutToChars(req_.operatorName, 50));
    const std::string seq(cutToChars(req_.tableSeq, 20));
    const long long ins = counts_.inserted, upd = counts_.updated, ina = counts_.inactivated,
                    skip = counts_.skipped;
    soci::indicator branchInd = layoutBranch.empty() ? soci::i_null : soci::i_ok;
    s_ << "INSERT INTO HISTIMPCONS (NMOPERADOR, DTIMPORTACAO, CDLAYOUTIMP, NMARQLAYIMP, CDFILIAL,"
          " NRSEQTABELAY, NRINSERIDOS, NRATUALIZADOS, NRINATIVADOS, NRIGNORADOS)"
          " VALUES (:o, :d, :l, :f, :b, :s, :n1, :n2, :n3, :n4) RETURNING NRIMPORTACAO",
        soci::use(op), soci::use(now), soci::use(req_.layout), soci::use(file),
        soci::use(layoutBranch, branchInd), soci::use(seq), soci::use(ins), soci::use(upd),
        soci::use(ina), soci::use(skip), soci::into(id);
    return id;
  }

  // One adjustment per imported (or new) consumer, in the order of the file.
  void recordAdjustments(long long history) {
    const std::string day = tomorrowDate();
    const auto wanted = [&](std::uint32_t i) { return !req_.adjustNewOnly || isNew_[i]; };
    if (sqlite()) {
      SqliteStatement st(db_,
                         "INSERT INTO AJUSALDOPEND (NRIMPORTACAO, CDCLIENTE, CDCONSUMIDOR,"
                         " VRAJUSALDO, DTMOVIMENTO, IDPROCESSADO)"
                         " SELECT ?1, CDCLIENTE, CDCONSUMIDOR, VRMESUBCONS, ?2, 'N' FROM CONSUMIDOR"
                         " WHERE CDCLIENTE = ?3 AND CDCONSUMIDOR = ?4");
      st.bindInt(1, history);
      st.bindText(2, day);
      for (std::uint32_t i : imported_) {
        if (!wanted(i)) continue;
        st.bindText(3, fileKeys_.client(fileKeys_.rowKey(i)));
        st.bindText(4, fileKeys_.consumer(fileKeys_.rowKey(i)));
        st.run();
      }
      return;
    }
    pgExec(db_,
           "CREATE TEMP TABLE CI_ADJUST (NRORDEM INTEGER, CDCLIENTE VARCHAR(21),"
           " CDCONSUMIDOR VARCHAR(21)) ON COMMIT DROP");
    {
      PgCopyIn copy(db_, "COPY CI_ADJUST FROM STDIN");
      for (std::uint32_t i : imported_) {
        if (!wanted(i)) continue;
        copy.text(std::to_string(i));
        copy.text(fileKeys_.client(fileKeys_.rowKey(i)));
        copy.text(fileKeys_.consumer(fileKeys_.rowKey(i)));
        copy.endRow();
      }
      copy.finish();
    }
    pgExec(db_, "ANALYZE CI_ADJUST");
    const std::array<std::string, 2> params{std::to_string(history), day};
    pgExec(db_,
           "INSERT INTO AJUSALDOPEND (NRIMPORTACAO, CDCLIENTE, CDCONSUMIDOR, VRAJUSALDO,"
           " DTMOVIMENTO, IDPROCESSADO)"
           " SELECT $1::INTEGER, C.CDCLIENTE, C.CDCONSUMIDOR, C.VRMESUBCONS, $2::DATE, 'N'"
           " FROM CI_ADJUST K JOIN CONSUMIDOR C"
           " ON C.CDCLIENTE = K.CDCLIENTE AND C.CDCONSUMIDOR = K.CDCONSUMIDOR ORDER BY K.NRORDEM",
           params);
  }

  struct GoneKey {
    std::size_t at, clientLen, consumerLen;
  };

  Database& db_;
  soci::session& s_;
  const ImportSettings& settings_;
  const ImportRequest& req_;
  PacketReader packet_;
  std::vector<RowId> rows_;
  FileKeys fileKeys_;
  std::unordered_map<std::string, int> colIndex_;

  import_run::ImportLayout layout_;
  std::vector<Finding> findings_;
  std::vector<std::uint32_t> imported_;  // rows to write

  std::unordered_map<std::uint32_t, std::vector<Holder>> badgeHolders_;

  std::set<std::string, std::less<>> unknownClients_;
  std::unordered_map<std::string, std::set<std::string>> clientBranches_;
  // Active consumers of the file's clients that the file leaves out, to inactivate.
  std::string goneText_;
  std::vector<GoneKey> gone_;
  std::deque<std::string> names_;

  std::vector<std::size_t> updCols_;
  std::map<std::size_t, std::vector<std::uint32_t>> passwordSlot_;  // column -> row -> hash
  std::vector<std::string> hashes_;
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
