// The import (setConsumidor) against what a user would do by hand with the same rows: on SQLite
// the sqlite3 shell's .import, on PostgreSQL psql's \copy, each into a temporary unkeyed staging
// table, then one upsert. Ours runs in process and over JSON-RPC, the calls JSON and binary (the
// server program as its own process, whose peak memory is read from /proc). Each run is on a fresh
// database: first every row new, then the same file again, every row an update; the three sides
// take turns for BENCH_ROUNDS rounds (at least 3) and every ratio is the median of the rounds'
// ratios. Every import is checked: the inserted and updated counts (ours) or the rows the upsert
// wrote (the peers), the rows in the table and a checksum of their content, the same on every side;
// a difference ends the program with status 1.
//   server_bench ROWS [sqlite] [postgresql] [simulation | simulation-only] [undo] [passwords]
// "simulation" adds, per engine, simulaConsumidor beside the import it tells of;
// "simulation-only" runs that figure alone. `undo` adds, for each engine, the in-process imports
// with and without the before-images that make an import undoable, in turn, and the undo of the
// import that updated every row.
// PostgreSQL runs when CONSUMER_IMPORT_PG names a server URL ending in /postgres?...; each run
// gets its own database there. SERVER_BENCH_SERVER is the server program (default: next to the
// bench in the build tree). SERVER_BENCH_PW_ROWS sets the rows of the password figure (500).
// SERVER_BENCH_LOCAL_ONLY=1 runs one in-process import of each kind alone, for a profiler;
// SERVER_BENCH_UNDO_ONLY=1 leaves out everything of an engine but the undo figure.
// On SQLite a fourth side goes from file to database in one process of ours (the file read into
// the consumer table by tabs, then the import), against the peer, which does the same from the
// same file; `server_bench --file-to-db TSV URL` is that process.
#include <fmt/format.h>
#include <signal.h>
#include <sodium.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "appserver/consumer_columns.hpp"
#include "appserver/in_process_connection.hpp"
#include "appserver/password_hasher.hpp"
#include "appserver/schema.hpp"
#include "bench_stats.hpp"
#include "platform/binary_packet.hpp"
#include "platform/database.hpp"
#include "platform/error.hpp"
#include "platform/net_connection.hpp"
#include "platform/packet.hpp"
#include "platform/query.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace ci;
namespace fs = std::filesystem;

double seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

constexpr int kClients = 4;

// The thirty text fields of a row, in the order of the peers' staging tables.
const std::vector<std::string> kFields = {
    "CDCLIENTE",    "CDCONSUMIDOR",  "NMCONSUMIDOR",    "VRLIMDEBCONS",  "CDPAIS",
    "SGESTADO",     "CDMUNICIPIO",   "CDTIPOCONS",      "CDCCUSCLIE",    "VRAVIDEBCONS",
    "CDIDCONSUMID", "CDEXCONSUMID",  "DSENDECONS",      "NMBAIRCONS",    "NRCEPCONS",
    "NRTELECONS",   "NRTELE2CONS",   "DSEMAILCONS",     "VRMESUBCONS",   "IDVERSALDCON",
    "VRDIASUBCONS", "CDVENDEDOR",    "NMLOGINCONS",     "NMRESPCONS",    "NRRGCONSUMID",
    "NRENDECONS",   "NRCELULARCONS", "DSCOMPLENDECONS", "IDTPVENDACONS", "CDBAIRRO"};

bool isAmount(const std::string& f) { return f.rfind("VR", 0) == 0; }

std::string cell(const std::string& f, int i) {
  const std::string n = fmt::format("{:08}", i);
  if (f == "CDCLIENTE") return fmt::format("C{}", i % kClients);
  if (f == "CDCONSUMIDOR") return n;
  if (f == "NMCONSUMIDOR") return "Consumidora Número " + n;
  if (f == "CDPAIS") return "BR";
  if (f == "SGESTADO") return "SP";
  if (f == "CDMUNICIPIO") return "3550";
  if (f == "CDTIPOCONS") return "01";
  if (f == "CDCCUSCLIE") return "CC1";
  if (f == "CDIDCONSUMID") return "B" + n;
  if (f == "CDEXCONSUMID") return "X" + n;
  if (f == "DSENDECONS") return fmt::format("Rua das Flores, {}", i % 900);
  if (f == "NMBAIRCONS") return "Jardim Paulista";
  if (f == "NRCEPCONS") return fmt::format("0{:04}-{:03}", i % 9999, i % 997);
  if (f == "NRTELECONS") return "11 5555-" + n.substr(4);
  if (f == "NRTELE2CONS") return "11 4444-" + n.substr(4);
  if (f == "DSEMAILCONS") return "c" + n + "@example.com";
  if (f == "IDVERSALDCON") return "S";
  if (f == "CDVENDEDOR") return "V01";
  if (f == "NMLOGINCONS") return "login" + n;
  if (f == "NMRESPCONS") return "Responsável " + n;
  if (f == "NRRGCONSUMID") return "RG" + n;
  if (f == "NRENDECONS") return std::to_string(i % 9999);
  if (f == "NRCELULARCONS") return "11 9" + n;
  if (f == "DSCOMPLENDECONS") return fmt::format("Apto {}", i % 300);
  if (f == "IDTPVENDACONS") return "A";
  if (f == "CDBAIRRO") return "B01";
  if (f == "VRLIMDEBCONS") return fmt::format("{},{:02}", i % 500, i % 100);
  if (f == "VRAVIDEBCONS") return "50,00";
  if (f == "VRMESUBCONS") return fmt::format("{},50", i % 300);
  if (f == "VRDIASUBCONS") return "12,75";
  return "?";
}

// A consumer table as the screen sends it: the thirty fields, the file name and the working
// fields; with `passwords`, both passwords of every row as well.
Dataset consumers(int rows, bool passwords) {
  std::vector<FieldDef> defs;
  std::vector<std::string> names = kFields;
  if (passwords) {
    names.push_back("CDSENHACONS");
    names.push_back("CDSENHASITE");
  }
  for (const std::string& n : names) {
    const auto& cols = server::consumerColumns();
    const int c = server::consumerColumnIndex(n);
    defs.push_back(FieldDef::text(n, c >= 0 && cols[static_cast<std::size_t>(c)].size > 0
                                         ? cols[static_cast<std::size_t>(c)].size
                                         : 30));
  }
  for (const char* extra : {"NMARQLAYIMP", "IDVALIDO", "IDMOTIVO"}) {
    defs.push_back(FieldDef::text(extra, std::string_view(extra) == "NMARQLAYIMP" ? 250 : 10));
  }
  Dataset t("cdsConsumidor", defs);
  t.createDataset();
  t.reserve(static_cast<std::size_t>(rows));
  for (int i = 0; i < rows; ++i) {
    t.append();
    for (std::size_t k = 0; k < kFields.size(); ++k)
      t.setText(static_cast<int>(k), cell(kFields[k], i));
    int next = static_cast<int>(kFields.size());
    if (passwords) {
      t.setText(next++, fmt::format("senha-{}", i));
      t.setText(next++, fmt::format("site-{}", i));
    }
    t.setText(next++, "consumidores.txt");
    t.setText(next++, "S");
    t.post();
  }
  return t;
}

// The consumer table read back from the peers' file, as a load would hand it to the import:
// the same fields as consumers(), every text as the file has it.
Dataset consumersFromTsv(const fs::path& path) {
  Dataset t = consumers(0, false);
  std::ifstream in(path, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    t.append();
    std::size_t at = 0;
    for (std::size_t k = 0; k < kFields.size(); ++k) {
      const std::size_t tab = line.find('\t', at);
      t.setText(static_cast<int>(k),
                std::string_view(line).substr(at, tab == std::string::npos ? tab : tab - at));
      at = tab + 1;
    }
    t.setText(static_cast<int>(kFields.size()), "consumidores.txt");
    t.setText(static_cast<int>(kFields.size()) + 1, "S");
    t.post();
  }
  return t;
}

// The same rows as a tab-separated file without header, for the peers.
void writeTsv(const fs::path& path, int rows) {
  std::ofstream out(path, std::ios::binary);
  std::string line;
  for (int i = 0; i < rows; ++i) {
    line.clear();
    for (std::size_t k = 0; k < kFields.size(); ++k) {
      if (k) line += '\t';
      line += cell(kFields[k], i);
    }
    line += '\n';
    out << line;
  }
}

void seed(Database& db) {
  db.execute("INSERT INTO FILIAL (CDFILIAL, NMFILIAL) VALUES ('0001', 'Matriz')");
  db.execute(
      "INSERT INTO LAYOUTIMP (CDLAYOUTIMP, NMLAYOUTIMP, IDSEPARCAMPO, IDCARACDELIM,"
      " IDINACONSARQIMP, CDFILIAL, IDPARALISAIMPARQ, IDREMOVEZEROESQ)"
      " VALUES ('1', 'Consumidores', 'N', NULL, 'S', '0001', 'N', 'N')");
  db.execute(
      "INSERT INTO TABLAYOUTIMP (CDLAYOUTIMP, NRSEQTABELAY, NMARQLAYIMP) VALUES ('1', 1, 'c.txt')");
  // The layout reads every field of the file, so an update writes all of them, as the peers' do.
  for (std::size_t k = 0; k < kFields.size(); ++k) {
    db.execute(fmt::format(
        "INSERT INTO COLLAYOUTIMP (CDLAYOUTIMP, NRSEQTABELAY, NRSEQCOLULAY, NRPOSICOLLAY,"
        " NRTAMCOLLAY, NRCASASDECIM, IDTDADCOLLAY, NMCOLUNAIMP) VALUES ('1', 1, {}, {}, 10, 0, "
        "'A', '{}')",
        k + 1, k + 1, kFields[k]));
  }
  db.execute(
      "INSERT INTO PARAVEND (CDFILIAL, IDAJUSALDIMPCON, IDIMPBLOLANCNEG) VALUES ('0001', 'N', "
      "'N')");
  db.execute("INSERT INTO TIPOCONS (CDTIPOCONS, NMTIPOCONS) VALUES ('01', 'Funcionario')");
  for (int c = 0; c < kClients; ++c) {
    db.execute(
        fmt::format("INSERT INTO CLIENTE (CDCLIENTE, NRINSJURCLIE, IDTPIJURCLIE, NMFANTCLIE)"
                    " VALUES ('C{0}', '1234567800019{0}', 'J', 'Cliente {0}')",
                    c));
    db.execute(
        fmt::format("INSERT INTO CLIENFILIAL (CDCLIENTE, CDFILIAL) VALUES ('C{}', '0001')", c));
    db.execute(fmt::format(
        "INSERT INTO CCUSCLIE (CDCLIENTE, CDCCUSCLIE, NMCCUSCLIE) VALUES ('C{}', 'CC1', 'Geral')",
        c));
  }
}

std::vector<RemoteArg> importArgs(const Dataset& t) {
  return {t,      "1",    "consumidores.txt",
          "C0",   "a",    "b",
          "c",    "d",    "e",
          "f",    "g %s", "h %s",
          "i %s", "0001", "N",
          "1",    "N",    false,
          "bench"};
}

// ---- databases ---------------------------------------------------------------------------

struct Target {
  std::string engine;  // "sqlite" or "postgresql"
  fs::path dir;        // work folder
  std::string pgBase;  // CONSUMER_IMPORT_PG
  int serial = 0;
};

// A fresh migrated, seeded database; returns its URL.
std::string freshDb(Target& t) {
  const std::string tag = fmt::format("b{}_{}", ::getpid(), ++t.serial);
  std::string url;
  if (t.engine == "sqlite") {
    const fs::path p = t.dir / (tag + ".sqlite");
    fs::remove(p);
    url = p.string();
  } else {
    auto admin = Database::open(t.pgBase);
    admin->execute("CREATE DATABASE " + tag);
    const auto at = t.pgBase.find("/postgres");
    url = t.pgBase.substr(0, at) + "/" + tag + t.pgBase.substr(at + 9);
  }
  auto db = Database::open(url);
  server::migrate(*db);
  seed(*db);
  return url;
}

void dropDb(Target& t, const std::string& url) {
  if (t.engine == "sqlite") {
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(url + suffix);
    return;
  }
  const auto at = url.find('/', url.find('@'));
  const auto q = url.find('?', at);
  const std::string name = url.substr(at + 1, q == std::string::npos ? q : q - at - 1);
  Database::open(t.pgBase)->execute("DROP DATABASE IF EXISTS " + name);
}

// ---- runs ----------------------------------------------------------------------------------

// One import of the whole table, first on an empty registry (every row new), then the same rows
// again (every row an update).
struct Pair {
  double fresh = 0, again = 0;
};

server::ImportSettings cheap() {
  server::ImportSettings s;
  s.passwordOpsLimit = crypto_pwhash_OPSLIMIT_MIN;
  s.passwordMemLimit = crypto_pwhash_MEMLIMIT_MIN;
  return s;
}

// What the consumer table holds after an import: its rows and a checksum of their content (sums
// of the amounts and of the lengths of two texts), equal on every side that imported the same.
struct TableState {
  long long rows = 0;
  std::string checksum;
};

TableState tableState(const std::string& url) {
  auto db = Database::open(url);
  Query q("estado", db.get());
  q.SQL =
      "SELECT COUNT(*) AS N, SUM(VRLIMDEBCONS) AS D, SUM(VRAVIDEBCONS) AS A,"
      " SUM(VRMESUBCONS) AS M, SUM(VRDIASUBCONS) AS S, SUM(LENGTH(NMCONSUMIDOR)) AS LN,"
      " SUM(LENGTH(DSENDECONS)) AS LE, COUNT(DISTINCT CDCLIENTE) AS C FROM CONSUMIDOR";
  q.Open();
  auto num = [&](const char* f) {
    const Value v = q.FieldByName(f).value();
    return v.isEmpty() ? 0.0 : v.asNumber();
  };
  TableState st;
  st.rows = static_cast<long long>(num("N"));
  st.checksum = fmt::format(
      "debit {:.2f}, warning {:.2f}, monthly {:.2f}, daily {:.2f}, name "
      "length {:.0f}, street length {:.0f}, clients {:.0f}",
      num("D"), num("A"), num("M"), num("S"), num("LN"), num("LE"), num("C"));
  return st;
}

[[noreturn]] void mismatch(const std::string& what) { throw Error("counts differ: " + what); }

// Fails the bench unless the table holds `rows` rows with `checksum` (when one is known yet).
void expectTable(const std::string& side, const std::string& url, long long rows,
                 std::string& checksum) {
  const TableState st = tableState(url);
  if (st.rows != rows)
    mismatch(fmt::format("{}: the table holds {} rows, expected {}", side, st.rows, rows));
  if (checksum.empty()) checksum = st.checksum;
  if (st.checksum != checksum)
    mismatch(fmt::format("{}: the table holds {}, expected {}", side, st.checksum, checksum));
}

// Returns the import's number.
long long callImport(RemoteConnection& conn, const Dataset& table, const std::string& side,
                     long long inserted, long long updated) {
  RemoteAnswer a = conn.call("setConsumidor", importArgs(table));
  if (!a.ok) throw Error(side + ": import failed: " + a.error.substr(0, 500));
  const auto got = [&](const char* f) {
    return static_cast<long long>(a.table.value(f).asNumber());
  };
  if (got("NRINSERIDOS") != inserted || got("NRATUALIZADOS") != updated) {
    mismatch(fmt::format("{}: the import inserted {} and updated {} rows, expected {} and {}", side,
                         got("NRINSERIDOS"), got("NRATUALIZADOS"), inserted, updated));
  }
  return got("NRIMPORTACAO");
}

Pair inProcess(Target& t, const Dataset& table, int rows, std::string& checksum) {
  const std::string url = freshDb(t);
  Pair p;
  {
    auto db = Database::open(url);
    server::InProcessConnection conn(*db, cheap());
    conn.connect();
    auto start = Clock::now();
    callImport(conn, table, "in process, all new", rows, 0);
    p.fresh = seconds(start);
    expectTable("in process, all new", url, rows, checksum);
    start = Clock::now();
    callImport(conn, table, "in process, all updated", 0, rows);
    p.again = seconds(start);
    expectTable("in process, all updated", url, rows, checksum);
  }
  dropDb(t, url);
  return p;
}

std::string serverProgram(const char* argv0) {
  if (const char* s = std::getenv("SERVER_BENCH_SERVER")) return s;
  return (fs::absolute(argv0).parent_path().parent_path() / "src/appserver/consumer-import-server")
      .string();
}

long peakKb(pid_t pid) {
  std::ifstream in(fmt::format("/proc/{}/status", pid));
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

struct RpcRun {
  Pair times;
  long serverPeakKb = 0;
};

// The server program as its own process on loopback, as a site runs it; the calls in the JSON
// or in the binary form.
RpcRun overRpc(Target& t, const std::string& program, const Dataset& table, int rows,
               std::string& checksum, bool binary) {
  const std::string url = freshDb(t);
  const fs::path tokenFile = t.dir / "token";
  {
    std::ofstream(tokenFile) << "bench-token-0123456789abcdef0123456789\n";
    fs::permissions(tokenFile, fs::perms::owner_read | fs::perms::owner_write);
  }
  int err[2];
  if (pipe(err) != 0) throw Error("pipe failed");
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(err[1], 2);
    close(err[0]);
    close(err[1]);
    execl(program.c_str(), program.c_str(), "--db", url.c_str(), "--listen", "127.0.0.1:0",
          "--token-file", tokenFile.c_str(), "--threads", "2", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(err[1]);
  FILE* log = fdopen(err[0], "r");
  int port = 0;
  char buf[1024];
  while (port == 0 && std::fgets(buf, sizeof buf, log)) {
    const std::string line = buf;
    const auto at = line.find("http://127.0.0.1:");
    if (at != std::string::npos) port = std::stoi(line.substr(at + 17));
  }
  if (port == 0) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    throw Error("the server program did not start: " + program);
  }
  // The server's further messages are read away so that it never blocks on a full pipe.
  std::thread drain([log] {
    char b[1024];
    while (std::fgets(b, sizeof b, log)) {
    }
    std::fclose(log);
  });
  RpcRun r;
  std::exception_ptr failure;
  try {
    NetConnection conn;
    conn.setPort(port);
    conn.setToken("bench-token-0123456789abcdef0123456789");
    conn.setBinaryCalls(binary);
    conn.connect();
    const std::string side = binary ? "over RPC, binary" : "over RPC, JSON";
    if (conn.binaryCalls() != binary) throw Error(side + ": the connection speaks the other form");
    auto start = Clock::now();
    callImport(conn, table, side + ", all new", rows, 0);
    r.times.fresh = seconds(start);
    expectTable(side + ", all new", url, rows, checksum);
    start = Clock::now();
    callImport(conn, table, side + ", all updated", 0, rows);
    r.times.again = seconds(start);
    expectTable(side + ", all updated", url, rows, checksum);
    r.serverPeakKb = peakKb(pid);
    conn.disconnect();
  } catch (...) {
    failure = std::current_exception();
  }
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  drain.join();
  if (failure) std::rethrow_exception(failure);
  dropDb(t, url);
  return r;
}

// ---- peers ---------------------------------------------------------------------------------

std::string upsertColumns() {
  std::string s;
  for (const std::string& f : kFields) s += f + ", ";
  return s + "IDATIVOCONS, DTINCLUSAO, DTALTERACAO";
}

std::string peerSelect(bool pg) {
  std::string s;
  for (const std::string& f : kFields) {
    if (isAmount(f)) {
      s += pg ? fmt::format("REPLACE({}, ',', '.')::NUMERIC, ", f)
              : fmt::format("REPLACE({}, ',', '.'), ", f);
    } else {
      s += f + ", ";
    }
  }
  return s + (pg ? "'S', LOCALTIMESTAMP(0), LOCALTIMESTAMP(0)"
                 : "'S', datetime('now'), datetime('now')");
}

std::string peerUpdate() {
  std::string s;
  for (std::size_t k = 2; k < kFields.size(); ++k)
    s += fmt::format("{0} = excluded.{0}, ", kFields[k]);
  return s + "IDATIVOCONS = 'S', DTALTERACAO = excluded.DTALTERACAO";
}

// The staging table a user makes for a bulk load: temporary (no journal of its rows, gone with
// the session) and without a key, since the upsert probes the consumer table's own key.
std::string stageTable() {
  std::string s = "CREATE TEMPORARY TABLE STAGE (";
  for (std::size_t k = 0; k < kFields.size(); ++k) s += (k ? ", " : "") + kFields[k] + " TEXT";
  return s + ")";
}

// Runs a shell command and returns its standard output; a command that fails is an Error.
std::string shell(const std::string& command) {
  FILE* p = popen(command.c_str(), "r");
  if (!p) throw Error("peer did not start: " + command);
  std::string out;
  char buf[4096];
  while (const std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  const int rc = pclose(p);
  if (rc != 0) throw Error(fmt::format("peer failed ({}): {}\n{}", rc, command, out));
  return out;
}

// The whole number after `marker` in a peer's output, or -1.
long long numberAfter(const std::string& out, const std::string& marker) {
  const auto at = out.find(marker);
  if (at == std::string::npos) return -1;
  return std::atoll(out.c_str() + at + marker.size());
}

// sqlite3's .import into a staging table, then one upsert, in one shell run; returns the seconds
// and the rows the upsert wrote.
std::pair<double, long long> sqlitePeer(const std::string& url, const fs::path& tsv,
                                        const fs::path& dir) {
  const fs::path script = dir / "peer_sqlite.sql";
  {
    std::ofstream s(script);
    s << "PRAGMA foreign_keys=ON;\n"
      << stageTable() << ";\n"
      << ".mode tabs\n"
      << ".import '" << tsv.string() << "' STAGE\n"
      << "BEGIN;\n"
      << ".changes on\n"
      << "INSERT INTO CONSUMIDOR (" << upsertColumns() << ") SELECT " << peerSelect(false)
      << " FROM STAGE WHERE true ON CONFLICT (CDCLIENTE, CDCONSUMIDOR) DO UPDATE SET "
      << peerUpdate() << ";\n"
      << ".changes off\n"
      << "COMMIT;\n";
  }
  const auto start = Clock::now();
  const std::string out = shell(fmt::format("sqlite3 -bail {} < {} 2>&1", bench::shellQuote(url),
                                            bench::shellQuote(script.string())));
  return {seconds(start), numberAfter(out, "changes:")};
}

// psql's \copy into a staging table, then one upsert; returns the seconds and the rows the
// upsert wrote.
std::pair<double, long long> pgPeer(const std::string& url, const fs::path& tsv,
                                    const fs::path& dir) {
  const fs::path script = dir / "peer_pg.sql";
  {
    std::ofstream s(script);
    s << "\\set ON_ERROR_STOP on\n"
      << "BEGIN;\n"
      << stageTable() << ";\n"
      << "\\copy STAGE FROM '" << tsv.string() << "'\n"
      << "INSERT INTO CONSUMIDOR (" << upsertColumns() << ") SELECT " << peerSelect(true)
      << " FROM STAGE ON CONFLICT (CDCLIENTE, CDCONSUMIDOR) DO UPDATE SET " << peerUpdate() << ";\n"
      << "\\echo upserted :ROW_COUNT\n"
      << "COMMIT;\n";
  }
  const auto start = Clock::now();
  const std::string out = shell(fmt::format("psql -q -X {} -f {} 2>&1", bench::shellQuote(url),
                                            bench::shellQuote(script.string())));
  return {seconds(start), numberAfter(out, "upserted ")};
}

Pair peer(Target& t, const fs::path& tsv, int rows, std::string& checksum) {
  const std::string url = freshDb(t);
  const bool pg = t.engine != "sqlite";
  Pair p;
  for (const bool again : {false, true}) {
    const std::string side =
        fmt::format("{} peer, {}", pg ? "psql" : "sqlite3", again ? "all updated" : "all new");
    const auto [took, written] = pg ? pgPeer(url, tsv, t.dir) : sqlitePeer(url, tsv, t.dir);
    if (written != rows)
      mismatch(fmt::format("{}: the upsert wrote {} rows, expected {}", side, written, rows));
    expectTable(side, url, rows, checksum);
    (again ? p.again : p.fresh) = took;
  }
  dropDb(t, url);
  return p;
}

// File to database in one process of our own, as the peer's shell does it: this program run
// again as `server_bench --file-to-db TSV URL`, reading the file into the consumer table and
// importing it in process; timed as a whole process, so the checkpoint of the log that the
// process waits for on its way out counts, as the shell's own does when it closes.
int fileToDb(const fs::path& tsv, const std::string& url) {
  const Dataset table = consumersFromTsv(tsv);
  auto db = Database::open(url);
  server::InProcessConnection conn(*db, cheap());
  conn.connect();
  RemoteAnswer a = conn.call("setConsumidor", importArgs(table));
  if (!a.ok) throw Error("file to database: import failed: " + a.error.substr(0, 500));
  fmt::print("inserted {} updated {}\n",
             static_cast<long long>(a.table.value("NRINSERIDOS").asNumber()),
             static_cast<long long>(a.table.value("NRATUALIZADOS").asNumber()));
  return 0;
}

Pair fileToDbRuns(Target& t, const std::string& self, const fs::path& tsv, int rows,
                  std::string& checksum) {
  const std::string url = freshDb(t);
  Pair p;
  for (const bool again : {false, true}) {
    const std::string side = fmt::format("file to database, {}", again ? "all updated" : "all new");
    const auto start = Clock::now();
    const std::string out =
        shell(fmt::format("{} --file-to-db {} {} 2>&1", bench::shellQuote(self),
                          bench::shellQuote(tsv.string()), bench::shellQuote(url)));
    (again ? p.again : p.fresh) = seconds(start);
    const long long inserted = numberAfter(out, "inserted "),
                    updated = numberAfter(out, "updated ");
    if (inserted != (again ? 0 : rows) || updated != (again ? rows : 0))
      mismatch(
          fmt::format("{}: the import inserted {} and updated {} rows", side, inserted, updated));
    expectTable(side, url, rows, checksum);
  }
  dropDb(t, url);
  return p;
}

// ---- the figures of one engine -------------------------------------------------------------

// In process, over RPC in both forms, the peer and (SQLite) the file-to-database process in
// turn, round after round, every count checked.
void engineFigures(Target& t, const std::string& program, const std::string& self,
                   const Dataset& table, const std::size_t (&packetBytes)[2], const fs::path& tsv,
                   int rows) {
  std::vector<double> ours[2], rpc[2][2], by[2], whole[2];  // rpc[form][new or updated]
  const bool sqlite = t.engine == "sqlite";
  long peakKbMax[2] = {0, 0};
  std::vector<double> peaks[2];
  // Every side must leave the same table, from the first import on.
  std::string checksum;
  if (std::getenv("SERVER_BENCH_LOCAL_ONLY")) {
    const Pair local = inProcess(t, table, rows, checksum);
    fmt::print("{}: in process {:.3f} s new, {:.3f} s updated\n", t.engine, local.fresh,
               local.again);
    return;
  }
  for (int r = 0; r < bench::rounds(); ++r) {
    const Pair local = inProcess(t, table, rows, checksum);
    const RpcRun net[2] = {overRpc(t, program, table, rows, checksum, false),
                           overRpc(t, program, table, rows, checksum, true)};
    const Pair peerRun = peer(t, tsv, rows, checksum);
    const Pair fileRun = sqlite ? fileToDbRuns(t, self, tsv, rows, checksum) : Pair{};
    for (int k = 0; k < 2; ++k) {
      if (sqlite) whole[k].push_back(k == 0 ? fileRun.fresh : fileRun.again);
      ours[k].push_back(k == 0 ? local.fresh : local.again);
      for (int form = 0; form < 2; ++form)
        rpc[form][k].push_back(k == 0 ? net[form].times.fresh : net[form].times.again);
      by[k].push_back(k == 0 ? peerRun.fresh : peerRun.again);
    }
    for (int form = 0; form < 2; ++form) {
      peaks[form].push_back(static_cast<double>(net[form].serverPeakKb));
      peakKbMax[form] = std::max(peakKbMax[form], net[form].serverPeakKb);
    }
  }
  const char* peerName = t.engine == "sqlite" ? "sqlite3 .import + upsert" : "psql \\copy + upsert";
  fmt::print(
      "\n{}: {} rounds in process, over RPC (JSON, then binary), peer ({}), in turn; every count "
      "checked\n",
      t.engine, bench::rounds(), peerName);
  fmt::print("  the table after every import: {} rows, {}\n", rows, checksum);
  for (int k = 0; k < 2; ++k) {
    fmt::print("  {}\n", k == 0 ? "all new" : "all updated");
    fmt::print("    in process {}   over RPC JSON {}   over RPC binary {}   peer {}\n",
               bench::seconds(ours[k]), bench::seconds(rpc[0][k]), bench::seconds(rpc[1][k]),
               bench::seconds(by[k]));
    fmt::print(
        "    peer / ours {}   RPC / in process: JSON {}, binary {}   (median [min, max] of the "
        "rounds)\n",
        bench::ratio(by[k], ours[k]), bench::ratio(rpc[0][k], ours[k]),
        bench::ratio(rpc[1][k], ours[k]));
    if (sqlite) {
      fmt::print("    file to database, whole processes: ours {}   peer {}   peer / ours {}\n",
                 bench::seconds(whole[k]), bench::seconds(by[k]), bench::ratio(by[k], whole[k]));
    }
  }
  fmt::print("  goal {}; RPC goal <= 1.15 (binary)\n",
             sqlite ? "peer/ours >= 2.5 (stretch 3)" : "peer/ours >= 0.80 (ours within 1.25x)");
  for (int form = 0; form < 2; ++form) {
    const bench::Summary peak = bench::summary(peaks[form]);
    fmt::print(
        "  server peak memory, {}: {:.1f} MiB (median; max {:.1f}) = {:.2f}x its packet of {:.1f} "
        "MiB (goal <= 2)\n",
        form == 0 ? "JSON  " : "binary", peak.median / 1024.0, peakKbMax[form] / 1024.0,
        peak.median * 1024.0 / static_cast<double>(packetBytes[form]),
        static_cast<double>(packetBytes[form]) / 1048576.0);
  }
}

// ---- the simulation figure -----------------------------------------------------------------

// The counts of a simulaConsumidor answer by name, and how many rows it gave an action.
struct SimulatedCounts {
  long long inserted = 0, updated = 0, unchanged = 0, rows = 0;
};

SimulatedCounts simulatedCounts(const Dataset& answer) {
  SimulatedCounts c;
  const int kind = answer.fieldIndex("TPREGISTRO"), name = answer.fieldIndex("NMCAMPO"),
            n = answer.fieldIndex("NRQUANTIDADE");
  for (RowId r : answer.rowsInDefaultOrder()) {
    const std::string_view k = answer.textViewAt(r, kind);
    if (k == "L") ++c.rows;
    if (k != "T") continue;
    const std::string_view field = answer.textViewAt(r, name);
    const auto value = static_cast<long long>(answer.valueAt(r, n).asNumber());
    if (field == "NRINSERIDOS") c.inserted = value;
    if (field == "NRATUALIZADOS") c.updated = value;
    if (field == "NRINALTERADOS") c.unchanged = value;
  }
  return c;
}

// simulaConsumidor beside setConsumidor on the same registry, in process: a simulation, then
// the import it tells of, first on an empty registry, then with the same rows again. Every
// simulation's counts are checked against what the import then does.
void simulationFigure(Target& t, const Dataset& table, int rows) {
  std::vector<double> sim[2], imp[2];
  std::string checksum;
  for (int r = 0; r < bench::rounds(); ++r) {
    const std::string url = freshDb(t);
    {
      auto db = Database::open(url);
      server::InProcessConnection conn(*db, cheap());
      conn.connect();
      for (int k = 0; k < 2; ++k) {
        const long long inserted = k == 0 ? rows : 0, registered = k == 0 ? 0 : rows;
        auto start = Clock::now();
        RemoteAnswer a = conn.call("simulaConsumidor", importArgs(table));
        sim[k].push_back(seconds(start));
        if (!a.ok) throw Error("simulation failed: " + a.error.substr(0, 500));
        const SimulatedCounts c = simulatedCounts(a.table);
        if (c.inserted != inserted || c.updated + c.unchanged != registered || c.rows != rows)
          mismatch(fmt::format(
              "simulation: {} to insert, {} + {} registered, {} rows; expected {}, {}, {}",
              c.inserted, c.updated, c.unchanged, c.rows, inserted, registered, rows));
        start = Clock::now();
        callImport(conn, table, "after the simulation", inserted, registered);
        imp[k].push_back(seconds(start));
        expectTable("after the simulation", url, rows, checksum);
      }
    }
    dropDb(t, url);
  }
  fmt::print("\n{}: simulaConsumidor and the import it tells of, in process, {} rounds\n", t.engine,
             bench::rounds());
  for (int k = 0; k < 2; ++k) {
    fmt::print("  {}: simulation {}   import {}   simulation / import {}\n",
               k == 0 ? "all new" : "all registered", bench::seconds(sim[k]),
               bench::seconds(imp[k]), bench::ratio(sim[k], imp[k]));
  }
  fmt::print("  goal simulation / import <= 1.2 (no passwords)\n");
}

// ---- the undo figure -----------------------------------------------------------------------

// The two in-process imports of inProcess (every row new, then every row updated) on a fresh
// database with the before-images kept and without them, in turn, round after round; then, on
// the database that kept them, the undo of the second import, which must restore every row.
void undoFigure(Target& t, const Dataset& table, int rows) {
  std::vector<double> with[2], without[2], undo;
  std::string checksum;
  for (int r = 0; r < bench::rounds(); ++r) {
    for (const bool keep : {true, false}) {
      const std::string url = freshDb(t);
      server::ImportSettings settings = cheap();
      settings.keepBeforeImages = keep;
      const std::string side = keep ? "with before-images" : "without before-images";
      {
        auto db = Database::open(url);
        server::InProcessConnection conn(*db, settings);
        conn.connect();
        auto start = Clock::now();
        callImport(conn, table, side + ", all new", rows, 0);
        (keep ? with : without)[0].push_back(seconds(start));
        start = Clock::now();
        const long long second = callImport(conn, table, side + ", all updated", 0, rows);
        (keep ? with : without)[1].push_back(seconds(start));
        if (keep) {
          start = Clock::now();
          RemoteAnswer a = conn.call("desfazImportacao", {std::to_string(second), false});
          undo.push_back(seconds(start));
          if (!a.ok) throw Error("undo failed: " + a.error.substr(0, 500));
          const auto restored = static_cast<long long>(a.table.value("NRRESTAURADOS").asNumber());
          if (restored != rows)
            mismatch(fmt::format("undo: restored {} rows, expected {}", restored, rows));
        }
      }
      expectTable(side, url, rows, checksum);
      dropDb(t, url);
    }
  }
  fmt::print(
      "\n{} undo: {} rounds in process, the imports with and without the before-images in "
      "turn; every count checked\n",
      t.engine, bench::rounds());
  for (int k = 0; k < 2; ++k) {
    fmt::print("  {:11}  with {}   without {}   with / without {}\n",
               k == 0 ? "all new" : "all updated", bench::seconds(with[k]),
               bench::seconds(without[k]), bench::ratio(with[k], without[k]));
  }
  fmt::print("  undo of the all-updated import {} = {} x the import itself\n", bench::seconds(undo),
             bench::ratio(undo, with[1]));
  fmt::print("  goal: with / without <= 1.15 at 1,000,000 updated rows\n");
}

// ---- the password figure -------------------------------------------------------------------

// The import of rows that carry both passwords at the server's default cost, against the ideal:
// one hash alone times the hashes, spread over the threads the server hashes on (one per CPU the
// process may run on). One hash alone and the import alternate, round after round.
void passwordFigure(Target& t, int rows) {
  const server::ImportSettings def;  // the server's default cost
  const std::size_t hashes = 2 * static_cast<std::size_t>(rows);
  const unsigned threads = server::hashThreadCount(def.hashThreads, hashes);
  const Dataset table = consumers(rows, true);
  std::vector<double> one, took, ideal;
  for (int r = 0; r < bench::rounds(); ++r) {
    std::vector<std::string> pw{"uma-senha-qualquer"};
    auto start = Clock::now();
    server::hashPasswords(pw, {def.passwordOpsLimit, def.passwordMemLimit}, 1);
    one.push_back(seconds(start));
    ideal.push_back(one.back() * static_cast<double>(hashes) / threads);

    const std::string url = freshDb(t);
    {
      auto db = Database::open(url);
      server::InProcessConnection conn(*db, def);
      conn.connect();
      start = Clock::now();
      callImport(conn, table, "passwords", rows, 0);
      took.push_back(seconds(start));
    }
    std::string any;
    expectTable("passwords", url, rows, any);
    dropDb(t, url);
  }
  fmt::print(
      "\npasswords ({}): {} rows with both passwords, Argon2id ops {} mem {} MiB; {} CPUs the "
      "process may run on ({} in the machine), {} hashing threads; {} rounds in turn\n",
      t.engine, rows, def.passwordOpsLimit, def.passwordMemLimit >> 20, server::usableCpuCount(),
      std::thread::hardware_concurrency(), threads, bench::rounds());
  const double rate = rows / bench::summary(took).median;
  fmt::print("  one hash {}; import {} = {:.0f} rows/s; ideal (one hash x hashes / threads) {}\n",
             bench::seconds(one), bench::seconds(took), rate, bench::seconds(ideal));
  fmt::print("  import / ideal {} (median [min, max] of the rounds)\n", bench::ratio(took, ideal));
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc == 4 && std::string_view(argv[1]) == "--file-to-db") return fileToDb(argv[2], argv[3]);
    if (argc < 2) {
      fmt::print(stderr,
                 "usage: server_bench ROWS [sqlite] [postgresql] [simulation | simulation-only] "
                 "[undo] [passwords]\n");
      return 2;
    }
    const int rows = std::stoi(argv[1]);
    std::vector<std::string> parts(argv + 2, argv + argc);
    const auto wants = [&](const char* p) {
      return std::find(parts.begin(), parts.end(), p) != parts.end();
    };
    if (sodium_init() < 0) return 1;
    const char* pg = std::getenv("CONSUMER_IMPORT_PG");
    const fs::path dir = fs::temp_directory_path() / fmt::format("ci_server_bench_{}", ::getpid());
    fs::create_directories(dir);
    const std::string program = serverProgram(argv[0]);

    const Dataset table = consumers(rows, false);
    const std::size_t packetBytes[2] = {toPacket(table).size(), toBinaryPacket(table).size()};
    const fs::path tsv = dir / "consumers.tsv";
    writeTsv(tsv, rows);
    if (rows > 0) {
      fmt::print(
          "server_bench: {} consumer rows of {} text fields; data packet {:.1f} MiB as JSON, "
          "{:.1f} "
          "MiB binary; file {:.1f} MiB\n",
          rows, kFields.size(), packetBytes[0] / 1048576.0, packetBytes[1] / 1048576.0,
          fs::file_size(tsv) / 1048576.0);
    }

    std::vector<std::string> engines;
    if (wants("sqlite")) engines.push_back("sqlite");
    if (wants("postgresql")) {
      if (pg && std::string_view(pg).find("/postgres") != std::string_view::npos) {
        engines.push_back("postgresql");
      } else {
        fmt::print("postgresql: skipped (CONSUMER_IMPORT_PG is not set to a .../postgres URL)\n");
      }
    }
    for (const std::string& engine : engines) {
      Target t{engine, dir, pg ? pg : "", 0};
      if (!wants("simulation-only") && !std::getenv("SERVER_BENCH_UNDO_ONLY"))
        engineFigures(t, program, fs::absolute(argv[0]).string(), table, packetBytes, tsv, rows);
      if (wants("simulation") || wants("simulation-only")) simulationFigure(t, table, rows);
      if (wants("undo")) undoFigure(t, table, rows);
    }
    if (wants("passwords")) {
      Target t{"sqlite", dir, "", 100};
      const char* pwRows = std::getenv("SERVER_BENCH_PW_ROWS");
      passwordFigure(t, pwRows ? std::stoi(pwRows) : 500);
    }
    struct rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    fmt::print("\nbench process peak memory {:.1f} MiB (client table and packet included)\n",
               ru.ru_maxrss / 1024.0);
    fs::remove_all(dir);
    return 0;
  } catch (const std::exception& e) {
    fmt::print(stderr, "server_bench: {}\n", e.what());
    return 1;
  }
}
