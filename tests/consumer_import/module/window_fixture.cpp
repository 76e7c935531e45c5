/*
 * Gives each test a migrated, seeded SQLite database in a folder of its own and ties the scripted
 * host to it through a connection that wraps the in-process server. A call from the window is
 * noted in the script first, may be answered there, and otherwise goes to the server and comes
 * back through the script's changes. The script belongs to the test object, so its counts add up
 * over the connections the factory makes. The window is module state shared between tests, which
 * is why it is reset when a test object is built and again when it goes.
 */
#include "window_fixture.hpp"

#include <unistd.h>

#include <algorithm>

#include "appserver/in_process_connection.hpp"
#include "appserver/schema.hpp"
#include "consumer_import/module/entry.hpp"
#include "consumer_import/module/module_state.hpp"
#include "platform/error.hpp"

namespace ci::import::test {

void RecordingConnection::connect() {
  // Counted before the scripted failure is thrown, so a refused attempt shows in connects as well.
  ++script_.connects;
  if (script_.failConnect) throw Error("servidor indisponível");
  inner_->connect();
}

void RecordingConnection::disconnect() {
  ++script_.disconnects;
  inner_->disconnect();
}

RemoteAnswer RecordingConnection::call(std::string_view method, const std::vector<RemoteArg>& args,
                                       const std::vector<int>& byrefPositions) {
  const std::string name(method);
  // Noted before any scripted answer, so callCount also counts the calls that the script fails.
  script_.calls.push_back(name);
  // A name found both here and in failAnswer is answered as unknown. Neither kind reaches the
  // inner server, so the database stays as it was.
  if (script_.unknownMethods.count(name) != 0) {
    RemoteAnswer unknown;
    unknown.ok = false;
    unknown.unknownMethod = true;
    unknown.error = "Unknown method '" + name + "'";
    return unknown;
  }
  if (auto f = script_.failAnswer.find(name); f != script_.failAnswer.end()) {
    RemoteAnswer failed;
    failed.ok = false;
    failed.error = f->second;
    return failed;
  }
  RemoteAnswer answer = inner_->call(method, args, byrefPositions);
  // Every by-reference value gets the same text; an answer that came without such values gains
  // none. alterAnswer runs afterwards and so sees the replaced values.
  if (auto b = script_.byrefValue.find(name); b != script_.byrefValue.end())
    for (Value& v : answer.byref) v = Value(b->second);
  if (script_.alterAnswer) script_.alterAnswer(name, answer);
  return answer;
}

namespace {

// The number 12345678000190 that selectClientAndLayout types is C001's, and PARAFILIAL ties it in
// branch 0001 to layout 0000000001.
const char* const kSeed[] = {
    "INSERT INTO FILIAL VALUES ('0001', 'Matriz'), ('0002', 'Filial Sul')",
    "INSERT INTO CLIENTE (CDCLIENTE, NRINSJURCLIE, IDTPIJURCLIE, NMFANTCLIE) VALUES"
    " ('C001', '12345678000190', 'J', 'Metalúrgica Aurora'),"
    " ('C002', '98765432000155', 'J', 'Têxtil Boa Vista'),"
    " ('C003', '11222333000181', 'J', 'Hospital Santa Clara')",
    "INSERT INTO CLIENFILIAL (CDCLIENTE, CDFILIAL) VALUES ('C001', '0001'), ('C002', '0002')",
    "INSERT INTO LAYOUTIMP (CDLAYOUTIMP, NMLAYOUTIMP, IDSEPARCAMPO, IDCARACDELIM,"
    " IDINACONSARQIMP, CDFILIAL, IDPARALISAIMPARQ, IDREMOVEZEROESQ) VALUES"
    " ('0000000001', 'Consumidores fixo', 'F', NULL, 'S', '0001', 'S', 'N'),"
    " ('0000000002', 'Consumidores delimitado', 'D', ';', 'S', '0001', 'N', 'N'),"
    " ('0000000003', 'Consumidores sul', 'F', NULL, 'S', '0002', 'S', 'N')",
    "INSERT INTO TABLAYOUTIMP VALUES ('0000000001', 1, 'consumidores.txt'),"
    " ('0000000001', 2, 'complemento.txt'), ('0000000002', 1, 'delimitado.txt'),"
    " ('0000000003', 1, 'sul.txt')",
    ("INSERT INTO PARAFILIAL VALUES ('0001', '12345678000190', '0000000001'),"
     " ('0002', '98765432000155', '0000000003')"),
    "INSERT INTO PARAVEND VALUES ('0001', 'S', 'N'), ('0002', 'N', 'N')",
};

}  // namespace

WindowTest::WindowTest() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  dir_ = std::filesystem::temp_directory_path() /
         (std::string("ci_window_") + std::to_string(::getpid()) + "_" + info->name());
  std::filesystem::remove_all(dir_);
  std::filesystem::create_directories(dir_);
  db_ = Database::open((dir_ / "window.sqlite").string());
  // The seed inserts into tables that the migration creates, so it has to come second.
  server::migrate(*db_);
  for (const char* sql : kSeed) db_->execute(sql);

  auto& s = host_.mutableSettings();
  s.branch = "0001";
  s.branchName = "Matriz";
  s.perBranch = true;
  s.operatorId = "ana";
  host_.setDatabase(db_.get());
  // The connections handed out refer to this object's database and script, so none may be used
  // after the test object is gone.
  host_.setConnectionFactory([this](std::string_view) -> std::unique_ptr<RemoteConnection> {
    server::ImportSettings cheap;
    cheap.passwordOpsLimit = 1;
    cheap.passwordMemLimit = 8192;
    cheap.hashThreads = 1;
    return std::make_unique<RecordingConnection>(
        std::make_unique<server::InProcessConnection>(*db_, cheap), script_);
  });

  // The module's state lasts as long as the module: start every test as if freshly loaded.
  resetModuleState();
}

WindowTest::~WindowTest() {
  resetModuleState();  // the window goes before the database and the host it uses
  db_.reset();
  // With an error code given, a folder that cannot be removed does not throw out of the
  // destructor.
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

TfrmImportConsu* WindowTest::open() {
  IniProc();
  return frmImportConsu.get();
}

int WindowTest::callCount(std::string_view method) const {
  return static_cast<int>(std::count(script_.calls.begin(), script_.calls.end(), method));
}

void WindowTest::fakeLoadedRows(int rows) {
  Dataset& t = w().cdsConsumidor;
  t.close();
  t.createDataset();
  for (int i = 0; i < rows; ++i) {
    // Record numbers start at 1 but password suffixes at 0: the first row is consumer 1 with
    // segredo0 and site0. Zero rows leave the table open and empty.
    t.append();
    t.setText(t.fieldIndex("CDCLIENTE"), "C001");
    t.setText(t.fieldIndex("CDCONSUMIDOR"), std::to_string(i + 1));
    t.setText(t.fieldIndex("CDSENHACONS"), "segredo" + std::to_string(i));
    t.setText(t.fieldIndex("CDSENHASITE"), "site" + std::to_string(i));
    t.post();
  }
  t.first();
}

void WindowTest::selectClientAndLayout() {
  Person p = person();
  // A fatal assertion ends just this function; the calling test runs on unless it checks
  // HasFatalFailure.
  ASSERT_EQ(p.type(w().medCdCliente, "12345678000190"), EventOutcome::Done);
  ASSERT_EQ(p.focus(w().edtCdLayout), EventOutcome::Done);  // leaves the group: default layout
  ASSERT_EQ(p.focus(w().dbgTabela), EventOutcome::Done);    // leaves the filter panel
}

}  // namespace ci::import::test
