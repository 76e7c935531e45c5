// The import (setConsumidor) against what a user would do by hand with the same rows: on SQLite
// the sqlite3 shell's .import into a staging table plus one upsert; on PostgreSQL psql's \copy
// into a keyed staging table plus one upsert. Ours runs in process and over JSON-RPC (the
// server program as its own process, whose peak memory is read from /proc). Each figure is on a
// fresh database: first every row new, then the same file again, every row an update.
//   server_bench ROWS [sqlite] [postgresql] [passwords]
// PostgreSQL runs when CONSUMER_IMPORT_PG names a server URL ending in /postgres?...; each run
// gets its own database there. SERVER_BENCH_SERVER is the server program (default: next to the
// bench in the build tree). SERVER_BENCH_PW_ROWS sets the rows of the password figure (500).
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
#include "platform/database.hpp"
#include "platform/error.hpp"
#include "platform/net_connection.hpp"
#include "platform/packet.hpp"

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
    FieldDef f;
    f.name = n;
    const auto& cols = server::consumerColumns();
    const int c = server::consumerColumnIndex(n);
    f.size = c >= 0 && cols[static_cast<std::size_t>(c)].size > 0
                 ? cols[static_cast<std::size_t>(c)].size
                 : 30;
    defs.push_back(f);
  }
  for (const char* extra : {"NMARQLAYIMP", "IDVALIDO", "IDMOTIVO"}) {
    FieldDef f;
    f.name = extra;
    f.size = std::string_view(extra) == "NMARQLAYIMP" ? 250 : 10;
    defs.push_back(f);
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

struct Pair {
  double fresh = 0, again = 0;
};

server::ImportSettings cheap() {
  server::ImportSettings s;
  s.passwordOpsLimit = crypto_pwhash_OPSLIMIT_MIN;
  s.passwordMemLimit = crypto_pwhash_MEMLIMIT_MIN;
  return s;
}

void callImport(RemoteConnection& conn, const Dataset& table, long long expectInserted) {
  RemoteAnswer a = conn.call("setConsumidor", importArgs(table));
  if (!a.ok) throw Error("import failed: " + a.error.substr(0, 500));
  const long long inserted = static_cast<long long>(a.table.value("NRINSERIDOS").asNumber());
  if (inserted != expectInserted) {
    throw Error(fmt::format("import inserted {} rows, expected {}", inserted, expectInserted));
  }
}

Pair inProcess(Target& t, const Dataset& table, int rows) {
  const std::string url = freshDb(t);
  Pair p;
  {
    auto db = Database::open(url);
    server::InProcessConnection conn(*db, cheap());
    conn.connect();
    auto start = Clock::now();
    callImport(conn, table, rows);
    p.fresh = seconds(start);
    start = Clock::now();
    callImport(conn, table, 0);
    p.again = seconds(start);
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

// The server program as its own process on loopback, as a site runs it.
RpcRun overRpc(Target& t, const std::string& program, const Dataset& table, int rows) {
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
  if (port == 0) throw Error("the server program did not start: " + program);
  // The server's further messages are read away so that it never blocks on a full pipe.
  std::thread drain([log] {
    char b[1024];
    while (std::fgets(b, sizeof b, log)) {
    }
    std::fclose(log);
  });
  RpcRun r;
  {
    NetConnection conn;
    conn.setPort(port);
    conn.setToken("bench-token-0123456789abcdef0123456789");
    conn.connect();
    auto start = Clock::now();
    callImport(conn, table, rows);
    r.times.fresh = seconds(start);
    start = Clock::now();
    callImport(conn, table, 0);
    r.times.again = seconds(start);
    r.serverPeakKb = peakKb(pid);
    conn.disconnect();
  }
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  drain.join();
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

std::string stageTable(bool keyed) {
  std::string s = "CREATE TABLE STAGE (";
  for (std::size_t k = 0; k < kFields.size(); ++k) s += (k ? ", " : "") + kFields[k] + " TEXT";
  return s + (keyed ? ", PRIMARY KEY (CDCLIENTE, CDCONSUMIDOR))" : ")");
}

int shell(const std::string& command) {
  const int rc = std::system(command.c_str());
  if (rc != 0) throw Error(fmt::format("peer failed ({}): {}", rc, command));
  return rc;
}

// sqlite3's .import into a staging table, then one upsert, in one shell run.
double sqlitePeer(const std::string& url, const fs::path& tsv, const fs::path& dir) {
  const fs::path script = dir / "peer_sqlite.sql";
  {
    std::ofstream s(script);
    s << "PRAGMA foreign_keys=ON;\n"
      << "DROP TABLE IF EXISTS STAGE;\n"
      << stageTable(false) << ";\n"
      << ".mode tabs\n"
      << ".import '" << tsv.string() << "' STAGE\n"
      << "BEGIN;\n"
      << "INSERT INTO CONSUMIDOR (" << upsertColumns() << ") SELECT " << peerSelect(false)
      << " FROM STAGE WHERE true ON CONFLICT (CDCLIENTE, CDCONSUMIDOR) DO UPDATE SET "
      << peerUpdate() << ";\n"
      << "COMMIT;\n"
      << "DROP TABLE STAGE;\n";
  }
  const auto start = Clock::now();
  shell(fmt::format("sqlite3 -bail '{}' < '{}' > /dev/null", url, script.string()));
  return seconds(start);
}

// psql's \copy into a keyed staging table, then one upsert.
double pgPeer(const std::string& url, const fs::path& tsv, const fs::path& dir) {
  const fs::path script = dir / "peer_pg.sql";
  {
    std::ofstream s(script);
    s << "\\set ON_ERROR_STOP on\n"
      << "BEGIN;\n"
      << "DROP TABLE IF EXISTS STAGE;\n"
      << stageTable(true) << ";\n"
      << "\\copy STAGE FROM '" << tsv.string() << "'\n"
      << "INSERT INTO CONSUMIDOR (" << upsertColumns() << ") SELECT " << peerSelect(true)
      << " FROM STAGE ON CONFLICT (CDCLIENTE, CDCONSUMIDOR) DO UPDATE SET " << peerUpdate() << ";\n"
      << "DROP TABLE STAGE;\n"
      << "COMMIT;\n";
  }
  const auto start = Clock::now();
  shell(fmt::format("psql -q -X '{}' -f '{}' > /dev/null", url, script.string()));
  return seconds(start);
}

Pair peer(Target& t, const fs::path& tsv) {
  const std::string url = freshDb(t);
  Pair p;
  const bool pg = t.engine != "sqlite";
  p.fresh = pg ? pgPeer(url, tsv, t.dir) : sqlitePeer(url, tsv, t.dir);
  p.again = pg ? pgPeer(url, tsv, t.dir) : sqlitePeer(url, tsv, t.dir);
  dropDb(t, url);
  return p;
}

// ---- the password figure -------------------------------------------------------------------

void passwordFigure(Target& t, int rows) {
  const server::ImportSettings def;  // the server's default cost
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  // One hash alone, best of three.
  double one = 1e30;
  for (int k = 0; k < 3; ++k) {
    std::vector<std::string> pw{"uma-senha-qualquer"};
    const auto start = Clock::now();
    server::hashPasswords(pw, {def.passwordOpsLimit, def.passwordMemLimit}, 1);
    one = std::min(one, seconds(start));
  }
  const Dataset table = consumers(rows, true);
  const std::string url = freshDb(t);
  double took = 0;
  {
    auto db = Database::open(url);
    server::InProcessConnection conn(*db, def);
    conn.connect();
    const auto start = Clock::now();
    callImport(conn, table, rows);
    took = seconds(start);
  }
  dropDb(t, url);
  const double ideal = one * 2.0 * rows / cores;
  fmt::print(
      "\npasswords ({}): {} rows with both passwords, Argon2id ops {} mem {} MiB, {} cores\n",
      t.engine, rows, def.passwordOpsLimit, def.passwordMemLimit >> 20, cores);
  fmt::print(
      "  one hash {:.3f} s; import {:.2f} s = {:.0f} rows/s; one hash x hashes / cores "
      "{:.2f} s; ratio {:.2f}\n",
      one, took, rows / took, ideal, took / ideal);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc < 2) {
      fmt::print(stderr, "usage: server_bench ROWS [sqlite] [postgresql] [passwords]\n");
      return 2;
    }
    const int rows = std::stoi(argv[1]);
    std::vector<std::string> parts(argv + 2, argv + argc);
    if (parts.empty()) parts = {"sqlite", "postgresql", "passwords"};
    const auto wants = [&](const char* p) {
      return std::find(parts.begin(), parts.end(), p) != parts.end();
    };
    if (sodium_init() < 0) return 1;
    const char* pg = std::getenv("CONSUMER_IMPORT_PG");
    const fs::path dir = fs::temp_directory_path() / fmt::format("ci_server_bench_{}", ::getpid());
    fs::create_directories(dir);
    const std::string program = serverProgram(argv[0]);

    const Dataset table = consumers(rows, false);
    const std::size_t packetBytes = toPacket(table).size();
    const fs::path tsv = dir / "consumers.tsv";
    writeTsv(tsv, rows);
    fmt::print(
        "server_bench: {} consumer rows of {} text fields; data packet {:.1f} MiB, file {:.1f} "
        "MiB\n",
        rows, kFields.size(), packetBytes / 1048576.0, fs::file_size(tsv) / 1048576.0);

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
      const Pair local = inProcess(t, table, rows);
      if (std::getenv("SERVER_BENCH_LOCAL_ONLY")) {
        fmt::print("{}: in process {:.3f} s new, {:.3f} s updated\n", engine, local.fresh,
                   local.again);
        continue;
      }
      const RpcRun net = overRpc(t, program, table, rows);
      const Pair by = peer(t, tsv);
      const char* peerName =
          engine == "sqlite" ? "sqlite3 .import + upsert" : "psql \\copy + upsert";
      fmt::print("\n{}: {:<12} {:>11} {:>11} {:>11} {:>12} {:>12}\n", engine, "rows", "in process",
                 "over RPC", "peer", "peer/ours", "RPC/in proc");
      for (int k = 0; k < 2; ++k) {
        const double a = k == 0 ? local.fresh : local.again,
                     b = k == 0 ? net.times.fresh : net.times.again,
                     c = k == 0 ? by.fresh : by.again;
        fmt::print("{:>{}}  {:<12} {:>9.3f} s {:>9.3f} s {:>9.3f} s {:>12.2f} {:>12.2f}\n", "",
                   engine.size(), k == 0 ? "all new" : "all updated", a, b, c, c / a, b / a);
      }
      fmt::print("{:>{}}  peer: {}; goal {}\n", "", engine.size(), peerName,
                 engine == "sqlite" ? "peer/ours >= 3" : "peer/ours >= 0.80 (ours within 1.25x)");
      fmt::print(
          "{:>{}}  server peak memory {:.1f} MiB = {:.2f}x the packet (goal <= 3); RPC goal <= "
          "1.3\n",
          "", engine.size(), net.serverPeakKb / 1024.0,
          net.serverPeakKb * 1024.0 / static_cast<double>(packetBytes));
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
