// The cost of the network: a large import (setConsumidor) and the branch's badge list
// (getCrachaFilial) called in process and over JSON-RPC on loopback, the calls JSON and binary,
// each on a fresh SQLite database; the three take turns for BENCH_ROUNDS rounds (at least 3) and
// every ratio network / in process is the median of the rounds' ratios, with min and max. The
// import's inserted count and the badge list's rows are checked on every side.
//   rpc_bench [ROWS]     (default 100000 rows)
#include <fmt/format.h>
#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "appserver/consumer_columns.hpp"
#include "appserver/in_process_connection.hpp"
#include "appserver/rpc_server.hpp"
#include "appserver/schema.hpp"
#include "bench_stats.hpp"
#include "platform/database.hpp"
#include "platform/error.hpp"
#include "platform/net_connection.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace ci;

// The codes entered here are the ones consumers() and importArgs() use: branch 0001, layout 1,
// client C1, type 01 and CC1. Change one and the other places must follow. A code goes in before
// the rows that refer to it, so FILIAL comes first.
void seed(Database& db) {
  for (const char* sql : {
           "INSERT INTO FILIAL (CDFILIAL, NMFILIAL) VALUES ('0001', 'Matriz')",
           "INSERT INTO LAYOUTIMP (CDLAYOUTIMP, NMLAYOUTIMP, IDSEPARCAMPO, IDCARACDELIM,"
           " IDINACONSARQIMP, CDFILIAL, IDPARALISAIMPARQ, IDREMOVEZEROESQ)"
           " VALUES ('1', 'Consumidores', 'N', NULL, 'N', '0001', 'N', 'N')",
           "INSERT INTO TABLAYOUTIMP (CDLAYOUTIMP, NRSEQTABELAY, NMARQLAYIMP)"
           " VALUES ('1', 1, 'consumidores.txt')",
           "INSERT INTO PARAVEND (CDFILIAL, IDAJUSALDIMPCON, IDIMPBLOLANCNEG) VALUES ('0001', 'N', "
           "'N')",
           "INSERT INTO CLIENTE (CDCLIENTE, NRINSJURCLIE, IDTPIJURCLIE, NMFANTCLIE)"
           " VALUES ('C1', '12345678000190', 'J', 'Cliente Um')",
           "INSERT INTO CLIENFILIAL (CDCLIENTE, CDFILIAL) VALUES ('C1', '0001')",
           "INSERT INTO TIPOCONS (CDTIPOCONS, NMTIPOCONS) VALUES ('01', 'Funcionario')",
           "INSERT INTO CCUSCLIE (CDCLIENTE, CDCCUSCLIE, NMCCUSCLIE) VALUES ('C1', 'CC1', 'Geral')",
       })
    db.execute(sql);
}

// A consumer table as the screen sends it: every importable field, the file name and the two
// working fields; no passwords, whose hashing would cost the same on both roads.
Dataset consumers(int rows) {
  std::vector<FieldDef> fields;
  for (const auto& c : server::consumerColumns()) {
    // A column whose size is zero or less gets a width of 30, so that it still has room for text.
    fields.push_back(FieldDef::text(std::string(c.name), c.size > 0 ? c.size : 30));
  }
  for (const char* extra : {"NMARQLAYIMP", "IDVALIDO", "IDMOTIVO"}) {
    fields.push_back(FieldDef::text(extra, std::string_view(extra) == "NMARQLAYIMP" ? 250 : 10));
  }
  Dataset t("cdsConsumidor", fields);
  t.createDataset();
  // A name for which findField gives a negative index is skipped without an error, so a misspelled
  // name here would just leave its column unset.
  const auto set = [&](const char* name, const std::string& v) {
    const int f = t.findField(name);
    if (f >= 0) t.setText(f, v);
  };
  for (int i = 0; i < rows; ++i) {
    t.append();
    // Six digits with leading zeros: row 42 gives 000042, badge B000042 and, as substr(2) drops
    // the first two digits, telephone 11 5555-0042. Code and badge stay different in every row,
    // while telephones repeat from row 10000 on.
    const std::string n = fmt::format("{:06}", i);
    set("CDCLIENTE", "C1");
    set("CDCONSUMIDOR", n);
    set("NMCONSUMIDOR", "Consumidor " + n);
    set("CDTIPOCONS", "01");
    set("CDCCUSCLIE", "CC1");
    set("CDIDCONSUMID", "B" + n);
    set("DSEMAILCONS", "c" + n + "@example.com");
    set("NRTELECONS", "11 5555-" + n.substr(2));
    set("DSENDECONS", "Rua das Flores, " + std::to_string(i % 900));
    set("VRLIMDEBCONS", "150,50");
    set("IDVERSALDCON", "S");
    set("NMARQLAYIMP", "consumidores.txt");
    set("IDVALIDO", "S");
    t.post();
  }
  return t;
}

// The values are matched by position, so their order must stay. C1 and 0001 are codes from seed(),
// and the file name is the one every row carries in NMARQLAYIMP.
std::vector<RemoteArg> importArgs(const Dataset& t) {
  return {t,      "1",    "consumidores.txt",
          "C1",   "a",    "b",
          "c",    "d",    "e",
          "f",    "g %s", "h %s",
          "i %s", "0001", "N",
          "1",    "N",    false,
          "bench"};
}

// Seconds one side took in one round, per call.
struct Times {
  double import = 0, badges = 0;
};

double seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// Both roads get these same settings, the lowest Argon2 cost libsodium accepts, so that no
// difference between them can come from hashing.
server::ImportSettings cheap() {
  server::ImportSettings s;
  s.passwordOpsLimit = crypto_pwhash_OPSLIMIT_MIN;
  s.passwordMemLimit = crypto_pwhash_MEMLIMIT_MIN;
  return s;
}

// Takes the base class, so the same code times either road. The connection must already be open,
// on a database without these consumers: a second run on it would not insert `rows` rows. The
// import has to come first, because it supplies the badges the second call lists.
Times run(RemoteConnection& conn, const Dataset& table, int rows) {
  Times t;
  auto start = Clock::now();
  // The clock is already running while importArgs() builds the list, so that cost counts on both
  // roads.
  RemoteAnswer a = conn.call("setConsumidor", importArgs(table));
  // The time is taken before the answer is checked, which keeps the checks out of the figure.
  t.import = seconds(start);
  if (!a.ok) throw Error("import failed: " + a.error);
  if (static_cast<int>(a.table.value("NRINSERIDOS").asNumber()) != rows)
    throw Error(fmt::format("counts differ: the import inserted {} rows, expected {}",
                            a.table.value("NRINSERIDOS").asText(), rows));
  start = Clock::now();
  RemoteAnswer b = conn.call("getCrachaFilial", {"0001"});
  t.badges = seconds(start);
  // seed() adds no consumer and each imported row has its own badge, so the list must be exactly
  // as long as the import.
  if (!b.ok || b.table.recordCount() != rows) throw Error("badge list failed: " + b.error);
  return t;
}

// The process id keeps benches running side by side apart, and the tag separates the two roads.
// The caller gets the path of the file and removes its parent folder afterwards.
std::filesystem::path freshDb(const std::string& tag) {
  auto dir =
      std::filesystem::temp_directory_path() / fmt::format("ci_rpc_bench_{}_{}", ::getpid(), tag);
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  auto path = dir / "server.sqlite";
  auto db = Database::open(path.string());
  // The tables must exist before seed() can fill them.
  server::migrate(*db);
  seed(*db);
  return path;
}

Times inProcess(const Dataset& table, int rows) {
  const auto path = freshDb("local");
  Times t;
  {
    // The inner block destroys the connection first and then the database it refers to, both
    // before the folder is deleted.
    auto db = Database::open(path.string());
    server::InProcessConnection conn(*db, cheap());
    conn.connect();
    t = run(conn, table, rows);
  }
  std::filesystem::remove_all(path.parent_path());
  return t;
}

Times overRpc(const Dataset& table, int rows, bool binary) {
  const auto path = freshDb("net");
  Times t;
  {
    server::RpcServerSettings s;
    s.databaseUrl = path.string();
    // Port 0 lets the system pick a free one; bind() returns the number the client needs.
    s.port = 0;
    s.token = "bench-token-0123456789abcdef0123456789";
    s.importSettings = cheap();
    // RPC_BENCH_LOG=1 shows the server's own time of each call next to the client's.
    const bool showLog = std::getenv("RPC_BENCH_LOG") != nullptr;
    // showLog is captured by value because the callback moves into the server with the settings.
    s.log = [showLog](const std::string& line) {
      if (showLog) fmt::print("  server: {}\n", line);
    };
    server::RpcServer srv(std::move(s));
    const int port = srv.bind();
    std::thread serving([&] { srv.serve(); });
    {
      NetConnection conn;
      conn.setPort(port);
      conn.setToken("bench-token-0123456789abcdef0123456789");
      conn.setBinaryCalls(binary);
      conn.connect();
      // Checked after connect(), since otherwise a run in one form could be reported under the
      // other's name.
      if (conn.binaryCalls() != binary) throw Error("the connection speaks the other form");
      t = run(conn, table, rows);
    }
    srv.stop();
    serving.join();
  }
  std::filesystem::remove_all(path.parent_path());
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const int rows = argc > 1 ? std::stoi(argv[1]) : 100000;
    // libsodium has to be initialised before its other functions are used; a negative result means
    // it failed.
    if (sodium_init() < 0) return 1;
    fmt::print(
        "rpc_bench: {} consumer rows, {} rounds in process, over RPC JSON, binary, in turn\n", rows,
        bench::rounds());
    // Built once, outside the timed calls, and shared by every round, so all sides import
    // identical rows.
    const Dataset table = consumers(rows);
    std::vector<double> import[3], badges[3];  // in process, JSON, binary
    for (int r = 0; r < bench::rounds(); ++r) {
      // A braced list is evaluated from left to right, so the sides run in this order and index k
      // means the same side here and in the vectors below.
      const Times t[3] = {inProcess(table, rows), overRpc(table, rows, false),
                          overRpc(table, rows, true)};
      for (int k = 0; k < 3; ++k) {
        import[k].push_back(t[k].import);
        badges[k].push_back(t[k].badges);
      }
    }
    // The arrays decay to pointers in the pairs, so times[0] to times[2] are the vectors
    // themselves, not copies.
    for (const auto& [name, times] :
         {std::pair{"setConsumidor", import}, std::pair{"getCrachaFilial", badges}}) {
      fmt::print("  {}: in process {}   over RPC JSON {}   binary {}\n", name,
                 bench::seconds(times[0]), bench::seconds(times[1]), bench::seconds(times[2]));
      // Entry r of every vector belongs to round r, which lets the ratios be formed round by
      // round. With JSON at 6, 6, 9 s and in process at 2, 3, 3 s they are 3, 2, 3 and the median
      // is 3, whereas dividing the medians would give 2.
      fmt::print("    RPC / in process: JSON {}, binary {}   (median [min, max] of the rounds)\n",
                 bench::ratio(times[1], times[0]), bench::ratio(times[2], times[0]));
    }
    return 0;
  } catch (const std::exception& e) {
    fmt::print(stderr, "rpc_bench: {}\n", e.what());
    return 1;
  }
}
