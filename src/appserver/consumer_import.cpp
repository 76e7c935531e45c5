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
#include "appserver/import/file_check.hpp"
#include "appserver/import/file_keys.hpp"
#include "appserver/import/import_layout.hpp"
#include "appserver/import/packet_reader.hpp"
#include "appserver/import/registry_check.hpp"
#include "appserver/import/registry_read.hpp"
#include "appserver/import/stored_row.hpp"
#include "appserver/password_hasher.hpp"
#include "appserver/text_util.hpp"
#include "platform/decimal.hpp"
#include "platform/error.hpp"

namespace ci::server {

namespace {

using import_run::FindingKind;
using import_run::kNone;
using import_run::PacketReader;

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
    createTypesAndCostCentres();
    const std::string now = nowTimestamp();
    counts_.inactivated = static_cast<std::int64_t>(registry_.absent.size());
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
    for (std::uint32_t i : file_.imported) {
      const RowId r = file_.rows[i];
      types.insert(cutToChars(file_.packet.code(r, cType), 2));
      auto [it, fresh] = costCentres.emplace(
          std::make_pair(file_.packet.client(r), cutToChars(file_.packet.code(r, cCost), 10)),
          std::string_view());
      if (fresh || it->second.empty()) {
        // The name's view would not outlive the next row when it is no text field.
        const std::string_view name = file_.packet.costCentreName(r);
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

  // A column that an update leaves as it is when the file leaves it empty.
  static bool keptWhenEmpty(const ConsumerColumn& c) {
    return c.kind == ColumnKind::Password || c.name == "IDVERSALDCON";
  }

  bool registered(std::uint32_t i) const { return file_.keys.rowRegistered(i); }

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
    if (!registry_.absent.empty()) {
      SqliteStatement st(db_,
                         "UPDATE CONSUMIDOR SET IDATIVOCONS = 'N', DTALTERACAO = ?1"
                         " WHERE CDCLIENTE = ?2 AND CDCONSUMIDOR = ?3");
      st.bindText(1, now);
      for (std::size_t k = 0; k < registry_.absent.size(); ++k) {
        st.bindText(2, registry_.absent.client(k));
        st.bindText(3, registry_.absent.consumer(k));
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
    import_run::StoredRow cells(cols.size());
    isNew_.assign(file_.rows.size(), false);
    for (std::uint32_t i : file_.imported) {
      import_run::fillStoredRow(file_, passwords_, i, cells);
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
    if (!registry_.absent.empty()) {
      pgExec(db_,
             "CREATE TEMP TABLE CI_GONE (CDCLIENTE VARCHAR(21), CDCONSUMIDOR VARCHAR(21))"
             " ON COMMIT DROP");
      PgCopyIn copy(db_, "COPY CI_GONE FROM STDIN");
      for (std::size_t k = 0; k < registry_.absent.size(); ++k) {
        copy.text(registry_.absent.client(k));
        copy.text(registry_.absent.consumer(k));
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
    import_run::StoredRow cells(cols.size());
    isNew_.assign(file_.rows.size(), false);
    std::size_t updates = 0;
    {
      PgCopyIn copy(db_, fmt::format("COPY CONSUMIDOR ({}) FROM STDIN", insertColumns()));
      for (std::uint32_t i : file_.imported) {
        if (registered(i)) {
          ++updates;
          continue;
        }
        import_run::fillStoredRow(file_, passwords_, i, cells);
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
      for (std::uint32_t i : file_.imported) {
        if (!registered(i)) continue;
        import_run::fillStoredRow(file_, passwords_, i, cells);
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
      for (std::uint32_t i : file_.imported) {
        if (!wanted(i)) continue;
        st.bindText(3, file_.keys.client(file_.keys.rowKey(i)));
        st.bindText(4, file_.keys.consumer(file_.keys.rowKey(i)));
        st.run();
      }
      return;
    }
    pgExec(db_,
           "CREATE TEMP TABLE CI_ADJUST (NRORDEM INTEGER, CDCLIENTE VARCHAR(21),"
           " CDCONSUMIDOR VARCHAR(21)) ON COMMIT DROP");
    {
      PgCopyIn copy(db_, "COPY CI_ADJUST FROM STDIN");
      for (std::uint32_t i : file_.imported) {
        if (!wanted(i)) continue;
        copy.text(std::to_string(i));
        copy.text(file_.keys.client(file_.keys.rowKey(i)));
        copy.text(file_.keys.consumer(file_.keys.rowKey(i)));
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

  Database& db_;
  soci::session& s_;
  const ImportSettings& settings_;
  const ImportRequest& req_;
  import_run::ImportFile file_;
  std::unordered_map<std::string, int> colIndex_;

  import_run::ImportLayout layout_;
  import_run::Findings findings_;

  import_run::RegistryView registry_;
  std::deque<std::string> names_;

  std::vector<std::size_t> updCols_;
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
