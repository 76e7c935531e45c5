/*
 * Runs Query against real databases: a fixture creates a small client and branch schema, on SQLite
 * in a temporary file and on PostgreSQL when a server is configured. The tests follow one cycle:
 * set the SQL text, fill the parameters by name, open, read the fields, then close before giving
 * new values. The suites after the fixture's tests need no database; they cover the choice of text
 * for a dialect, assignment to a parameter, and the rewriting of named parameters into numbered
 * placeholders.
 */
#include "platform/query.hpp"

#include <gtest/gtest.h>

#include <unistd.h>
#include <random>

#include <cctype>
#include <cstdlib>
#include <filesystem>

#include "platform/detail/sql_params.hpp"
#include "platform/error.hpp"

namespace ci {
namespace {

namespace fs = std::filesystem;

// Every line, the last one included, ends in a line feed, so words at the end of one line and the
// start of the next stay apart.
std::string joinLines(std::initializer_list<const char*> lines) {
  std::string out;
  for (const char* l : lines) {
    out += l;
    out += "\n";
  }
  return out;
}

// The client look-up as the module writes it: the base text in the old join syntax, which
// neither SQLite nor PostgreSQL reads, and the ANSI variant they both take.
Query clientQuery(Database* db) {
  Query q("qryCliente", db);
  // P_TNRINSJURCLIE and P_TCDFILIAL are switches: the value 'T' makes their condition true for
  // every row, and anything else, null included, leaves the decision to the comparison beside
  // them.
  q.SQL =
      joinLines({"SELECT DISTINCT CL.CDCLIENTE, CL.NRINSJURCLIE, CL.IDTPIJURCLIE, CL.NMFANTCLIE",
                 "  FROM CLIENTE CL, CLIENFILIAL CF",
                 "WHERE ((CL.NRINSJURCLIE = :P_NRINSJURCLIE) OR (:P_TNRINSJURCLIE = 'T'))",
                 "  AND (CL.CDCLIENTE = CF.CDCLIENTE(+))",
                 "  AND ((CF.CDFILIAL  = :P_CDFILIAL ) OR (:P_TCDFILIAL  = 'T'))",
                 "ORDER BY CL.NRINSJURCLIE"});
  q.SQL_ORACLE = q.SQL;
  // The left join keeps clients without a branch, with a null CDFILIAL. Such a row passes only
  // when P_TCDFILIAL is 'T'. DISTINCT folds a client with several branches into one row, because
  // no branch column is selected.
  q.SQL_IB = joinLines(
      {"SELECT DISTINCT CL.CDCLIENTE, CL.NRINSJURCLIE, CL.IDTPIJURCLIE, CL.NMFANTCLIE",
       "  FROM CLIENTE CL LEFT JOIN CLIENFILIAL CF", "  ON   (CL.CDCLIENTE = CF.CDCLIENTE)",
       "WHERE ((CL.NRINSJURCLIE = :P_NRINSJURCLIE) OR (:P_TNRINSJURCLIE = 'T'))",
       "  AND ((CF.CDFILIAL  = :P_CDFILIAL ) OR (:P_TCDFILIAL  = 'T'))",
       "ORDER BY CL.NRINSJURCLIE "});
  q.SQL_MSSQL = q.SQL_IB;
  return q;
}

// Rewinds first, so the result does not depend on where the cursor was, and leaves q at its end. A
// null cell adds an empty text.
std::vector<std::string> column(Query& q, const char* field) {
  std::vector<std::string> out;
  for (q.First(); !q.Eof(); q.Next()) out.push_back(q.FieldByName(field).AsString());
  return out;
}

// Runs every case on a temporary SQLite file and, when CONSUMER_IMPORT_PG names a throwaway
// server, on PostgreSQL too.
class QueryTest : public testing::TestWithParam<SqlDialect> {
 protected:
  void SetUp() override {
    if (GetParam() == SqlDialect::PostgreSQL) {
      const char* url = std::getenv("CONSUMER_IMPORT_PG");
      // Skipping returns before db_ is set. The test body is then not run, but TearDown still is,
      // which is why it checks each member before using it.
      if (!url || !*url) GTEST_SKIP() << "CONSUMER_IMPORT_PG not set";
      db_ = Database::open(url);
      // Tests run in parallel on one server: each works in a schema of its own.
      schema_ = "q" + std::to_string(::getpid()) + "_" + std::to_string(std::random_device{}());
      db_->execute("CREATE SCHEMA " + schema_);
      // Lets the tests use plain table names: on this connection they now resolve inside the new
      // schema.
      db_->execute("SET search_path TO " + schema_);
    } else {
      dir_ = fs::temp_directory_path() /
             ("ci_query_test_" + std::to_string(::getpid()) + "_" +
              testing::UnitTest::GetInstance()->current_test_info()->name());
      // Clears what an earlier run with the same process id may have left, since CREATE TABLE
      // would fail on a file that already has the tables.
      fs::remove_all(dir_);
      // The name of a parameterized test contains a slash, as in
      // nextStopsAtTheEndOnTheLastRow/SQLite, so the path has two new levels and both must be
      // created.
      fs::create_directories(dir_);
      db_ = Database::open("sqlite:" + (dir_ / "q.sqlite").string());
    }
    db_->execute(
        "CREATE TABLE CLIENTE (CDCLIENTE VARCHAR(21) PRIMARY KEY, NRINSJURCLIE VARCHAR(20), "
        "IDTPIJURCLIE VARCHAR(1), NMFANTCLIE VARCHAR(50), CDEXCLIENTE VARCHAR(20))");
    db_->execute(
        "CREATE TABLE CLIENFILIAL (CDCLIENTE VARCHAR(21) REFERENCES CLIENTE(CDCLIENTE), "
        "CDFILIAL VARCHAR(4), CDEXCLIENFIL VARCHAR(20))");
    // The external code of C2 equals the registration number of C1, so a search over both columns
    // finds two clients. C3 has a null external code.
    db_->execute(
        "INSERT INTO CLIENTE VALUES ('C1', '11111111000111', 'J', 'Alfa', 'X1'), "
        "('C2', '22222222000122', 'J', 'Beta', '11111111000111'), "
        "('C3', '33333333000133', 'J', 'Gama', NULL)");
    // C1 is in branch 0001, C2 in both 0001 and 0002, and C3 in none. The expected lists below
    // rest on this layout.
    db_->execute(
        "INSERT INTO CLIENFILIAL VALUES ('C1', '0001', 'E1'), ('C2', '0001', 'E2'), "
        "('C2', '0002', 'E3')");
  }
  // The order matters: the schema is dropped while the connection is still open, and the
  // connection is closed before the directory holding its SQLite file is removed.
  void TearDown() override {
    if (db_ && !schema_.empty()) db_->execute("DROP SCHEMA " + schema_ + " CASCADE");
    db_.reset();
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // Set only for SQLite, as schema_ is only for PostgreSQL; an empty value tells TearDown that
  // there is nothing of that sort to remove.
  fs::path dir_;
  std::string schema_;
  std::unique_ptr<Database> db_;
};

TEST_P(QueryTest, clientCheckFindsTheNumberInTheBranch) {
  Query q = clientQuery(db_.get());
  q.Close();
  q.ParamByName("P_NRINSJURCLIE") = "11111111000111";
  // Null = 'T' is neither true nor false in SQL, so the switch stays off and the number decides.
  // The empty text given to the branch switch below has the same effect.
  q.ParamByName("P_TNRINSJURCLIE").Clear();
  q.ParamByName("P_CDFILIAL") = "0001";
  q.ParamByName("P_TCDFILIAL") = "";
  q.Open();
  ASSERT_FALSE(q.IsEmpty());
  EXPECT_EQ(q.RecordCount(), 1);
  EXPECT_EQ(q.FieldByName("CDCLIENTE").AsString(), "C1");
  EXPECT_EQ(q.FieldByName("nmfantclie").AsString(), "Alfa");  // any letter case
}

TEST_P(QueryTest, reusedAcrossOpensWithNewValues) {
  Query q = clientQuery(db_.get());
  // The look-up list: every client of the branch, in registration order.
  q.ParamByName("P_NRINSJURCLIE") = "";
  // With this switch on, the empty number above does not restrict the result.
  q.ParamByName("P_TNRINSJURCLIE") = "T";
  q.ParamByName("P_CDFILIAL") = "0001";
  q.ParamByName("P_TCDFILIAL") = "";
  q.Open();
  EXPECT_EQ(column(q, "NMFANTCLIE"), (std::vector<std::string>{"Alfa", "Beta"}));

  q.Close();
  // Only the branch changes; the other three parameters keep their values through Close, and the
  // list would differ if they did not.
  q.ParamByName("P_CDFILIAL") = "0002";
  q.Open();
  EXPECT_EQ(column(q, "NMFANTCLIE"), (std::vector<std::string>{"Beta"}));

  q.Close();
  q.ParamByName("P_TCDFILIAL") = "T";  // every branch, and clients without any
  q.Open();
  // C2 has two branch rows that pass, yet Beta appears once because of DISTINCT; Gama comes in
  // through the left join.
  EXPECT_EQ(column(q, "NMFANTCLIE"), (std::vector<std::string>{"Alfa", "Beta", "Gama"}));

  q.Close();
  q.ParamByName("P_TCDFILIAL") = "";
  q.ParamByName("P_CDFILIAL") = "9999";
  q.Open();
  EXPECT_TRUE(q.IsEmpty());
  EXPECT_TRUE(q.Eof());
  // Without a row the column is still known by name, and it reads as null instead of raising an
  // error.
  EXPECT_TRUE(q.FieldByName("CDCLIENTE").IsNull());
}

TEST_P(QueryTest, parameterUsedTwiceIsBoundInBothPlaces) {
  Query q("qryNrInsJurClie", db_.get());
  q.SQL = joinLines({"SELECT CL.CDCLIENTE", "FROM CLIENTE CL, CLIENFILIAL CF",
                     "WHERE ((CL.CDEXCLIENTE = :P_CDEXCLIENTE) OR (CL.NRINSJURCLIE = "
                     ":P_CDEXCLIENTE))",
                     "  AND (CL.CDCLIENTE = CF.CDCLIENTE)", "  AND (CF.CDFILIAL = :P_CDFILIAL)",
                     "ORDER BY CL.CDCLIENTE"});
  q.ParamByName("P_CDEXCLIENTE") = "11111111000111";  // C1's number, C2's external code
  q.ParamByName("P_CDFILIAL") = "0001";
  q.Open();
  // C1 matches by its number and C2 by its external code, so a value bound in only one of the two
  // places would lose one of them.
  EXPECT_EQ(column(q, "CDCLIENTE"), (std::vector<std::string>{"C1", "C2"}));
}

TEST_P(QueryTest, clearedOrNeverSetParameterBindsAsNull) {
  Query q("qryNull", db_.get());
  // PostgreSQL needs the cast to know the parameters' type; SQLite takes it as well.
  q.SQL =
      "SELECT COUNT(*) AS N FROM CLIENTE WHERE (CAST(:P_A AS VARCHAR(10)) IS NULL) AND "
      "(CAST(:P_B AS VARCHAR(10)) IS NULL)";
  q.Open();  // neither set
  // COUNT gives one row in any case: 3 when both conditions hold, because they do not depend on
  // the client, and 0 otherwise.
  EXPECT_EQ(q.FieldByName("N").AsInteger(), 3);
  q.Close();
  q.ParamByName("P_A") = "";  // the empty text is a value, not null
  q.Open();
  EXPECT_EQ(q.FieldByName("N").AsInteger(), 0);
  q.Close();
  q.ParamByName("P_A").Clear();
  q.Open();
  EXPECT_EQ(q.FieldByName("N").AsInteger(), 3);
}

TEST_P(QueryTest, injectionAttemptStaysAPlainValue) {
  Query q("qryClienteSemFilial", db_.get());
  q.SQL = joinLines({"SELECT CDCLIENTE, NRINSJURCLIE", "  FROM CLIENTE",
                     " WHERE (CDCLIENTE = :P_CDCLIENTE) OR (NRINSJURCLIE = :P_NRINSJURCLIE)"});
  // Pasted into the text, this would make the condition true for every client, and the next value
  // would end the statement and drop the table. Bound as values, both are merely texts that no
  // client has.
  q.ParamByName("P_CDCLIENTE") = "x' OR '1'='1";
  q.ParamByName("P_NRINSJURCLIE") = "'); DROP TABLE CLIENTE; --";
  q.Open();
  EXPECT_TRUE(q.IsEmpty());
  // A separate query shows that the table still exists with its three rows.
  Query count("qryCount", db_.get());
  count.SQL = "SELECT COUNT(*) AS N FROM CLIENTE";
  count.Open();
  EXPECT_EQ(count.FieldByName("N").AsInteger(), 3);
}

TEST_P(QueryTest, unknownParameterOrFieldNamesItAndTheQuery) {
  Query q = clientQuery(db_.get());
  try {
    // Parameter names are known from the SQL text alone, so a wrong name is reported before the
    // query is ever opened.
    q.ParamByName("P_NOPE");
    FAIL();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "a consulta qryCliente não tem o parâmetro 'P_NOPE'");
  }
  // Both switches are on, so the two parameters left unset, and bound as null, do not matter.
  q.ParamByName("P_TNRINSJURCLIE") = "T";
  q.ParamByName("P_TCDFILIAL") = "T";
  q.Open();
  try {
    q.FieldByName("NOFIELD");
    FAIL();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "a consulta qryCliente não tem o campo 'NOFIELD'");
  }
}

TEST_P(QueryTest, changedTextIsPreparedAgainAndKeepsValues) {
  Query q("qryTipo", db_.get());
  q.SQL = "SELECT NMFANTCLIE FROM CLIENTE WHERE CDCLIENTE = :P_CDCLIENTE";
  q.ParamByName("P_CDCLIENTE") = "C3";
  q.Open();
  EXPECT_EQ(q.FieldByName("NMFANTCLIE").AsString(), "Gama");
  q.Close();
  q.SQL = "SELECT NRINSJURCLIE FROM CLIENTE WHERE CDCLIENTE = :P_CDCLIENTE";
  // P_CDCLIENTE is not set again: its name also occurs in the new text, so it still holds C3. The
  // column list, however, is that of the new text, and the old column is gone.
  q.Open();
  EXPECT_EQ(q.FieldByName("NRINSJURCLIE").AsString(), "33333333000133");
  EXPECT_THROW(q.FieldByName("NMFANTCLIE"), Error);
  q.Close();
  q.SQL = "SELECT NMFANTCLIE FROM CLIENTE";
  // The new text has no parameter, and the lookup notices this without an Open in between.
  EXPECT_THROW(q.ParamByName("P_CDCLIENTE"), Error);
}

TEST_P(QueryTest, columnsComeBackTyped) {
  Query q("qryTypes", db_.get());
  // The literals have no table column behind them, so their kinds must come from the result
  // itself. CDEXCLIENTE adds a null from a real text column, as C3 has none.
  q.SQL =
      "SELECT 3 AS I, 2.5 AS F, 'abc' AS T, NULL AS Z, CDEXCLIENTE FROM CLIENTE "
      "WHERE CDCLIENTE = :P_CD";
  q.ParamByName("P_CD") = "C3";
  q.Open();
  EXPECT_EQ(q.FieldByName("I").AsInteger(), 3);
  EXPECT_DOUBLE_EQ(q.FieldByName("F").AsFloat(), 2.5);
  // The text of a fraction uses a decimal comma, whatever the database itself would print.
  EXPECT_EQ(q.FieldByName("F").AsString(), "2,5");
  EXPECT_EQ(q.FieldByName("T").AsString(), "abc");
  EXPECT_TRUE(q.FieldByName("Z").IsNull());
  EXPECT_TRUE(q.FieldByName("CDEXCLIENTE").IsNull());
  EXPECT_EQ(q.FieldByName("CDEXCLIENTE").AsString(), "");
}

TEST_P(QueryTest, numericParametersBindAsNumbers) {
  Query q("qryValues", db_.get());
  q.SQL = "SELECT COUNT(*) AS N FROM CLIENTE WHERE LENGTH(CDCLIENTE) = :P_LEN AND 0.5 < :P_F";
  q.ParamByName("P_LEN") = Value(2);
  q.ParamByName("P_F") = Value(0.75);
  q.Open();
  // All three codes are two characters long and 0.5 < 0.75 holds, so every client counts.
  EXPECT_EQ(q.FieldByName("N").AsInteger(), 3);
  q.Close();
  // A change of kind is prepared again for the new types, not bound into the old ones.
  q.ParamByName("P_LEN") = Value(2.0);
  q.ParamByName("P_F") = Value(0.25);
  q.Open();
  // 2.0 still equals the length, but 0.5 < 0.25 is false. Had the parameter been handled as text,
  // the comparison could have come out differently.
  EXPECT_EQ(q.FieldByName("N").AsInteger(), 0);
  q.Close();
  // Now P_F goes from a fraction to a whole number, while P_LEN keeps its 2.0; 0.5 < 1 brings all
  // three clients back.
  q.ParamByName("P_F") = Value(1);
  q.Open();
  EXPECT_EQ(q.FieldByName("N").AsInteger(), 3);
}

TEST_P(QueryTest, openWithoutRowsAndCloseLeaveNothingToRead) {
  Query q = clientQuery(db_.get());
  q.ParamByName("P_NRINSJURCLIE") = "none";
  q.Open();
  EXPECT_TRUE(q.Active());
  // An open query without rows and a closed one are both empty; only Active tells them apart.
  EXPECT_TRUE(q.IsEmpty());
  EXPECT_EQ(q.RecordCount(), 0);
  q.Close();
  EXPECT_FALSE(q.Active());
  EXPECT_TRUE(q.IsEmpty());
}

TEST_P(QueryTest, nextStopsAtTheEndOnTheLastRow) {
  Query q("qryAll", db_.get());
  q.SQL = "SELECT CDCLIENTE FROM CLIENTE ORDER BY CDCLIENTE";
  q.Open();
  EXPECT_EQ(q.RecordCount(), 3);
  q.Next();
  q.Next();
  // Two steps from the first of three rows reach the last one, which is not yet the end. Eof turns
  // true only when a further step finds no row.
  EXPECT_FALSE(q.Eof());
  q.Next();
  EXPECT_TRUE(q.Eof());
  q.Next();
  // Stepping past the end, even twice, leaves the cursor on the last row, so its fields stay
  // readable.
  EXPECT_EQ(q.FieldByName("CDCLIENTE").AsString(), "C3");
  q.First();
  EXPECT_EQ(q.FieldByName("CDCLIENTE").AsString(), "C1");
}

TEST_P(QueryTest, databaseErrorNamesTheQuery) {
  Query q("qryBroken", db_.get());
  q.SQL = "SELECT NOCOLUMN FROM CLIENTE WHERE CDCLIENTE = :P_CD";
  try {
    q.Open();
    FAIL();
  } catch (const DatabaseError& e) {
    // Searching backwards from position 0 can match only at the start, so this tests that the
    // message begins with the prefix.
    EXPECT_EQ(std::string(e.what()).rfind("falha na consulta qryBroken: ", 0), 0u) << e.what();
    std::string lower = e.what();
    // The message is lowered because PostgreSQL folds an unquoted name to lower case while SQLite
    // repeats it as written. The cast is needed because tolower is undefined for negative values,
    // which bytes outside ASCII can have where char is signed.
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_NE(lower.find("nocolumn"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(q.Active());
  q.SQL = "SELECT CDCLIENTE FROM CLIENTE WHERE CDCLIENTE = :P_CD";
  q.ParamByName("P_CD") = "C1";
  q.Open();  // the same component works again once the text is right
  EXPECT_EQ(q.RecordCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(Dialects, QueryTest,
                         testing::Values(SqlDialect::SQLite, SqlDialect::PostgreSQL),
                         [](const auto& info) {
                           return info.param == SqlDialect::SQLite ? "SQLite" : "PostgreSQL";
                         });

TEST(QueryText, sqlForTakesTheAnsiVariantOrFallsBackToTheBase) {
  Query q("q");
  q.SQL = "base";
  q.SQL_ORACLE = "oracle";
  q.SQL_MSSQL = "mssql";
  // While SQL_IB is empty the base text is used, even though the other two variants are filled;
  // neither is taken for these dialects.
  EXPECT_EQ(q.sqlFor(SqlDialect::SQLite), "base");
  q.SQL_IB = "ansi";
  EXPECT_EQ(q.sqlFor(SqlDialect::SQLite), "ansi");
  EXPECT_EQ(q.sqlFor(SqlDialect::PostgreSQL), "ansi");
}

TEST(QueryParam, takesEveryTextForm) {
  QueryParam p;
  EXPECT_TRUE(p.isNull());
  const std::string text = "abc";
  p = text;
  EXPECT_EQ(p.value(), Value("abc"));
  p = std::string_view("de");
  EXPECT_EQ(p.AsString(), "de");
  p = "";
  // Assigning an empty text sets a value; only Clear or an empty Value makes the parameter null.
  EXPECT_FALSE(p.isNull());
  p = Value();
  EXPECT_TRUE(p.isNull());
}

TEST(QueryText, openWithoutDatabaseIsAnError) {
  // A query can be built and given its text without a database; the lack of one matters only at
  // Open.
  Query q("qryLost");
  q.SQL = "SELECT 1";
  EXPECT_THROW(q.Open(), Error);
}

struct RewriteCase {
  const char* name;
  const char* sql;
  const char* text;
  // The name behind each placeholder, in order and in the spelling of that use: the first entry
  // belongs to :p1, the second to :p2.
  std::vector<std::string> uses;
};

class RewriteParametersTest : public testing::TestWithParam<RewriteCase> {};

TEST_P(RewriteParametersTest, numbersEveryUseAndSkipsWhatIsNoParameter) {
  const auto r = detail::rewriteParameters(GetParam().sql, ":p");
  EXPECT_EQ(r.text, GetParam().text);
  EXPECT_EQ(r.uses, GetParam().uses);
}

// A colon starts a parameter only outside strings, quoted names and comments, and only before a
// name. The doubled quote in it''s does not end its string, the double colon of a cast is copied
// as it is, :1 is no name, and an unclosed string runs to the end of the text.
INSTANTIATE_TEST_SUITE_P(
    Cases, RewriteParametersTest,
    testing::Values(
        RewriteCase{
            "twoParameters", "A = :P_A AND B = :P_B", "A = :p1 AND B = :p2", {"P_A", "P_B"}},
        RewriteCase{"namesDifferingInCase",
                    "(:P_X = 1) OR (Y = :p_x)",
                    "(:p1 = 1) OR (Y = :p2)",
                    {"P_X", "p_x"}},
        RewriteCase{"insideAString", "A = ':NOT' AND B = :P", "A = ':NOT' AND B = :p1", {"P"}},
        RewriteCase{
            "insideAStringWithAQuote", "A = 'it''s :NOT' || :P", "A = 'it''s :NOT' || :p1", {"P"}},
        RewriteCase{"insideAQuotedName", "\"col:NOT\" = :P", "\"col:NOT\" = :p1", {"P"}},
        RewriteCase{"besideACast", "X::text = :P::text", "X::text = :p1::text", {"P"}},
        RewriteCase{
            "insideComments", "-- :NOT\nA = :P /* :NOT */", "-- :NOT\nA = :p1 /* :NOT */", {"P"}},
        RewriteCase{"digitsAndAnOpenString", "A = :1 OR B = ':", "A = :1 OR B = ':", {}},
        RewriteCase{"blanksAround",
                    "(CF.CDFILIAL  = :P_CDFILIAL )",
                    "(CF.CDFILIAL  = :p1 )",
                    {"P_CDFILIAL"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RewriteParameters, namesOnceInOrderOfFirstUse) {
  // Each use gets a number of its own, so three uses give ?1 to ?3. The name list ignores case and
  // keeps the first spelling, so :b adds nothing after B.
  const auto r = detail::rewriteParameters(":B :A :b", "?");
  EXPECT_EQ(r.text, "?1 ?2 ?3");
  EXPECT_EQ(r.names, (std::vector<std::string>{"B", "A"}));
}

}  // namespace
}  // namespace ci
