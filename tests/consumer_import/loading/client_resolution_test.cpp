/*
 * Runs client and consumer-type resolution against a small SQLite database and checks both the
 * answer and the step that gave it. The fixture creates the tables and binds five queries to them;
 * a QueryLookups built on those queries answers the look-ups that a ClientResolver makes. Each
 * test varies the settings or the seeded rows and reads back the code, the validity flag, the
 * reason or the trace. The last test puts a counting layer between resolver and look-ups to show
 * that repeated values are answered from memory.
 */
#include "consumer_import/loading/client_resolution.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/database.hpp"
#include "platform/query.hpp"

namespace ci::import::loading {
namespace {

// A temporary host database with just the tables and columns the look-ups read.
class ResolutionDb : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep tests that run at the same time in separate files.
    path_ = std::filesystem::temp_directory_path() /
            ("h5_resolution_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".sqlite");
    // A file left by an interrupted run under the same name would make the CREATE TABLE statements
    // fail.
    std::filesystem::remove(path_);
    db_ = Database::open("sqlite:" + path_.string());
    // Each client is reachable by a different key. 300 and 400 have no branch code, so only the
    // later steps can find them, and 500 is linked to branch 0002 alone, which makes it known but
    // outside the processing branch.
    for (const char* sql : {
             "CREATE TABLE CLIENTE (CDCLIENTE VARCHAR(21) PRIMARY KEY, CDEXCLIENTE VARCHAR(21), "
             "NRINSJURCLIE VARCHAR(20))",
             "CREATE TABLE CLIENFILIAL (CDCLIENTE VARCHAR(21), CDFILIAL VARCHAR(4), CDEXCLIENFIL "
             "VARCHAR(21))",
             "CREATE TABLE TIPOCONS (CDTIPOCONS VARCHAR(2) PRIMARY KEY)",
             "CREATE TABLE TIPOCONSFILI (CDFILIAL VARCHAR(4), CDTIPOCONS VARCHAR(2), CDTIPOCONSEX "
             "VARCHAR(21))",
             // 0001 is the processing branch.
             "INSERT INTO CLIENTE VALUES ('200', 'EXT-A', '11222333000181')",
             "INSERT INTO CLIENTE VALUES ('100', 'EXT-A', '99888777000166')",
             "INSERT INTO CLIENTE VALUES ('300', 'BR77', '12345678901234567890')",
             "INSERT INTO CLIENTE VALUES ('400', '123456789012345678901', '55666777000188')",
             "INSERT INTO CLIENTE VALUES ('500', 'ELSEWHERE', '44333222000111')",
             "INSERT INTO CLIENFILIAL VALUES ('200', '0001', 'BR77')",
             "INSERT INTO CLIENFILIAL VALUES ('100', '0001', 'B-100')",
             "INSERT INTO CLIENFILIAL VALUES ('300', '0001', NULL)",
             "INSERT INTO CLIENFILIAL VALUES ('400', '0001', NULL)",
             "INSERT INTO CLIENFILIAL VALUES ('500', '0002', NULL)",
             "INSERT INTO TIPOCONSFILI VALUES ('0001', '01', 'FUNC')",
             "INSERT INTO TIPOCONSFILI VALUES ('0002', '02', 'TERC')",
         }) {
      db_->execute(sql);
    }
    for (Query* q : {&a_, &b_, &c_, &d_, &e_}) q->setDatabase(db_.get());
    setResolutionQueryTexts(queries());
  }
  // The body runs before the members are destroyed, so the file is unlinked while the database
  // still has it open, which POSIX systems allow.
  ~ResolutionDb() override { std::filesystem::remove(path_); }

  // The queries are matched by position, so the order here has to follow the fields of
  // ResolutionQueries.
  ResolutionQueries queries() { return {a_, b_, c_, d_, e_}; }

  // Only stFiliProc varies: "0001" limits the consumer-type look-up to that branch, while "T" lets
  // it match rows of other branches too.
  ClientSettings settings(std::string stFiliProc = "0001") {
    ClientSettings s;
    s.filiProc = "0001";
    s.stFiliProc = std::move(stFiliProc);
    // No CLIENTE row has code 900, so a test that gets 900 shows that the import table's answer is
    // taken without a matching client row.
    s.importCodes.emplace("IMP-9", "900");
    return s;
  }

  std::filesystem::path path_;
  std::unique_ptr<Database> db_;  // outlives the queries, whose statements it holds
  Query a_{"qryCdExClienFil"}, b_{"qryNrInsJurClie"}, c_{"qryCdExCliente"},
      d_{"qryClienteSemFilial"}, e_{"qryTipoConsFili"};
};

// The trace names the step that answered, not the column that matched: EXT-A is an external code,
// yet it is found by the code-or-registration step. A value that resolves to nothing comes back
// unchanged as the client code, flagged "N", with CLI_FIL when some client has it and NAO_ENC when
// none does.
TEST_F(ResolutionDb, clientValueGoesThroughTheStepsInOrder) {
  QueryLookups lookups(queries());
  ClientResolver resolver(settings(), lookups);
  struct Case {
    std::string value;
    ClientResolution expected;
  };
  const Case cases[] = {
      {"", {"VAZIO", "N", "", ClientTrace::Empty}},
      {"  ", {"VAZIO", "N", "", ClientTrace::Empty}},
      // the branch's code wins over client 300's own external code BR77
      {"BR77", {"200", "", "", ClientTrace::BranchCode}},
      // two clients share the external code: the smaller code is taken
      {"EXT-A", {"100", "", "", ClientTrace::Registration}},
      {"11222333000181", {"200", "", "", ClientTrace::Registration}},
      // 20 characters: registration number; 21: external code only
      {"12345678901234567890", {"300", "", "", ClientTrace::Registration}},
      {"123456789012345678901", {"400", "", "", ClientTrace::ExternalCode}},
      {"IMP-9", {"900", "", "", ClientTrace::ImportCode}},          // the branch's import table
      {"imp-9", {"imp-9", "N", "NAO_ENC", ClientTrace::NotFound}},  // compared exactly
      // client of another branch
      {"44333222000111", {"44333222000111", "N", "CLI_FIL", ClientTrace::NotInBranch}},
      // a client's own code is no look-up key
      {"100", {"100", "N", "CLI_FIL", ClientTrace::NotInBranch}},
      {"NOBODY", {"NOBODY", "N", "NAO_ENC", ClientTrace::NotFound}},
  };
  for (const auto& c : cases) {
    const auto& r = resolver.resolveClient(c.value);
    EXPECT_EQ(r.cdCliente, c.expected.cdCliente) << c.value;
    EXPECT_EQ(r.idValido, c.expected.idValido) << c.value;
    EXPECT_EQ(r.idMotivo, c.expected.idMotivo) << c.value;
    EXPECT_EQ(r.trace, c.expected.trace) << c.value;
  }
}

TEST_F(ResolutionDb, twentyOneCharactersAreNotComparedWithRegistrationNumbers) {
  // SQLite does not enforce the declared VARCHAR(20), so the 21-character number is stored whole
  // and could match if it were compared.
  db_->execute("INSERT INTO CLIENTE VALUES ('600', NULL, '123456789012345678909')");
  db_->execute("INSERT INTO CLIENFILIAL VALUES ('600', '0001', NULL)");
  QueryLookups lookups(queries());
  auto s = settings();
  s.cacheAnswers = false;
  ClientResolver resolver(s, lookups);
  // Client 600 is in the processing branch, so comparing registration numbers would have resolved
  // it. The reason is CLI_FIL and not NAO_ENC because the existence check still finds the number.
  EXPECT_EQ(resolver.resolveClient("123456789012345678909").idMotivo, "CLI_FIL");
}

// An informed client overrides whatever the file holds: BR77 would otherwise give 200, and an
// empty value would be flagged "N". 777 is not in the CLIENTE table, so the informed code is not
// checked against it either.
TEST_F(ResolutionDb, informedClientIsStampedWithoutLookingUp) {
  QueryLookups lookups(queries());
  auto s = settings();
  s.clientInformed = true;
  s.informedClient = "777";
  ClientResolver resolver(s, lookups);
  EXPECT_EQ(resolver.resolveClient("BR77").cdCliente, "777");
  EXPECT_EQ(resolver.resolveClient("").idValido, "");
  EXPECT_FALSE(a_.Active());
}

// A code with no translation in the branch is fitted to two characters: TERC is cut to "TE" and 7
// is padded to "07", while an empty value stays empty and does not become "00".
TEST_F(ResolutionDb, consumerTypeTranslatesTheBranchesExternalCodes) {
  QueryLookups lookups(queries());
  ClientResolver branch(settings("0001"), lookups);
  EXPECT_EQ(branch.resolveConsumerType("FUNC"), "01");
  EXPECT_EQ(branch.resolveConsumerType("TERC"), "TE");  // another branch's code: fitted to 2
  EXPECT_EQ(branch.resolveConsumerType("7"), "07");
  EXPECT_EQ(branch.resolveConsumerType(""), "");
  // With "T" the row of branch 0002 is matched, so the same TERC now translates to "02".
  ClientResolver all(settings("T"), lookups);
  EXPECT_EQ(all.resolveConsumerType("TERC"), "02");
}

// Counts the look-ups that reach the database.
class CountingLookups final : public ResolutionLookups {
 public:
  // The wrapped look-ups are held by reference and must outlive this object.
  explicit CountingLookups(ResolutionLookups& inner) : inner_(inner) {}
  int calls = 0;
  std::optional<std::string> clientByBranchCode(std::string_view c, std::string_view b) override {
    // The comma operator counts the call first and then returns the inner answer, so a look-up
    // that finds nothing or throws is counted as well.
    return ++calls, inner_.clientByBranchCode(c, b);
  }
  std::optional<std::string> clientByCodeOrRegistration(std::string_view c,
                                                        std::string_view b) override {
    return ++calls, inner_.clientByCodeOrRegistration(c, b);
  }
  std::optional<std::string> clientByExternalCode(std::string_view c, std::string_view b) override {
    return ++calls, inner_.clientByExternalCode(c, b);
  }
  bool clientExists(std::string_view c) override { return ++calls, inner_.clientExists(c); }
  std::optional<std::string> consumerType(std::string_view f, std::string_view t,
                                          std::string_view x) override {
    return ++calls, inner_.consumerType(f, t, x);
  }

 private:
  ResolutionLookups& inner_;
};

// Not-found answers must be remembered too, since NOBODY never resolves. Without the memory, three
// rounds of four look-ups would make 12 calls. The settings leave cacheAnswers at its default, so
// this also pins that default as on.
TEST_F(ResolutionDb, repeatedValuesAreAskedOncePerLoad) {
  QueryLookups real(queries());
  CountingLookups lookups(real);
  ClientResolver resolver(settings(), lookups);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(resolver.resolveClient("NOBODY").idMotivo, "NAO_ENC");
    EXPECT_EQ(resolver.resolveConsumerType("FUNC"), "01");
  }
  EXPECT_EQ(lookups.calls, 3 + 1);  // branch code, code or registration, existence; the type
}

}  // namespace
}  // namespace ci::import::loading
