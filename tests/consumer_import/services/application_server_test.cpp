// The typed view of the server: arguments in the server's order, by-reference variables written
// back from the answer, and left alone when the call failed.
#include "consumer_import/services/application_server.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/error.hpp"

namespace ci::import {
namespace {

// Records the last call and answers with what the test prepared.
class RecordingConnection : public RemoteConnection {
 public:
  // These fields are overwritten by each call, so a test has to check one call before it makes the
  // next.
  std::string method;
  std::vector<Value> values;
  // Runs parallel to values: index i in both describes the same argument. The pointers are not
  // owned and hold only as long as the caller's tables.
  std::vector<const Dataset*> tables;
  std::vector<int> byrefPositions;
  // The answer to give: ok or the error, and the by-reference values.
  bool ok = true;
  std::string error;
  // Starts empty, so a test that prepares nothing gets a successful answer without by-reference
  // values.
  std::vector<Value> byref;

  void connect() override {}
  void disconnect() override {}
  bool connected() const override { return true; }
  RemoteAnswer call(std::string_view m, const std::vector<RemoteArg>& args,
                    const std::vector<int>& byref) override {
    method = std::string(m);
    values.clear();
    tables.clear();
    for (const auto& a : args) {
      values.push_back(a.value);
      tables.push_back(a.table);
    }
    byrefPositions = byref;
    RemoteAnswer a;
    a.ok = ok;
    a.error = error;
    // The parameter of the same name holds the positions asked for; the member holds the values to
    // return, hence the explicit this.
    a.byref = this->byref;
    return a;
  }
};

TEST(ApplicationServer, getLayoutImpWritesTheBranchBack) {
  RecordingConnection conn;
  ApplicationServer server(conn);
  // Differs from the "T" the variable starts with, so the test can tell the value sent, checked in
  // values, from the value written back, checked in branch.
  conn.byref = {Value("0002")};
  std::string branch = "T";
  RemoteAnswer a = server.getLayoutImp("12", "", branch);
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(conn.method, "getLayoutImp");
  EXPECT_EQ(conn.values, (std::vector<Value>{Value("12"), Value(""), Value("T")}));
  EXPECT_EQ(conn.byrefPositions, std::vector<int>{2});
  EXPECT_EQ(branch, "0002");
}

TEST(ApplicationServer, getCrachaFilialWritesTheBranchBack) {
  RecordingConnection conn;
  ApplicationServer server(conn);
  conn.byref = {Value("0003")};
  std::string branch = "0001";
  server.getCrachaFilial(branch);
  EXPECT_EQ(conn.byrefPositions, std::vector<int>{0});
  EXPECT_EQ(branch, "0003");
}

TEST(ApplicationServer, setConsumidorSendsItsArgumentsAndTheKeyAndWritesBackFourAndFifteen) {
  RecordingConnection conn;
  ApplicationServer server(conn);
  // One value for each position asked for, in the same order: the first goes to argument 3, the
  // client, and the second to argument 14, the mode.
  conn.byref = {Value("C1_C2_"), Value("S")};
  Dataset consumers("cdsConsumidor");
  std::string client = "C1_";
  std::string mode = "N";
  server.setConsumidor(consumers, "1", "a.txt", client, "t5", "t6", "t7", "t8", "t9", "t10", "t11",
                       "t12", "t13", "0001", mode, "2", "S", true, "ana",
                       "0123456789abcdef0123456789abcdef");
  // Indexes count from 0 and the tN texts from 1, so t5 to t13 sit at 4 to 12, the branch at 13
  // and the mode at 14. The fourth and fifteenth arguments of the test's name are therefore
  // positions 3 and 14.
  ASSERT_EQ(conn.values.size(), 20u);
  EXPECT_EQ(conn.tables[0], &consumers);
  EXPECT_EQ(conn.values[3], Value("C1_"));
  EXPECT_EQ(conn.values[12], Value("t13"));
  EXPECT_EQ(conn.values[13], Value("0001"));
  EXPECT_EQ(conn.values[14], Value("N"));
  EXPECT_EQ(conn.values[17], Value(true));
  EXPECT_EQ(conn.values[18], Value("ana"));
  EXPECT_EQ(conn.values[19], Value("0123456789abcdef0123456789abcdef"));
  EXPECT_EQ(conn.byrefPositions, (std::vector<int>{3, 14}));
  EXPECT_EQ(client, "C1_C2_");
  EXPECT_EQ(mode, "S");
}

TEST(ApplicationServer, failedCallLeavesTheVariablesAndPassesTheAnswerOn) {
  RecordingConnection conn;
  ApplicationServer server(conn);
  // No by-reference values are prepared here either, yet nothing is thrown: a failed answer is
  // returned as it is, and the number of values matters just for a successful one.
  conn.ok = false;
  conn.error = "Layout não cadastrado.";
  std::string branch = "0001";
  RemoteAnswer a = server.getCrachaFilial(branch);
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.error, "Layout não cadastrado.");
  EXPECT_EQ(branch, "0001");
}

TEST(ApplicationServer, answerWithoutTheByReferenceValuesIsAnError) {
  RecordingConnection conn;
  ApplicationServer server(conn);
  // ok is still true and byref empty, so the answer claims success but brings 0 values where 1 is
  // due. The variable must keep its old text when this throws.
  std::string branch = "0001";
  EXPECT_THAT([&] { server.getCrachaFilial(branch); },
              ::testing::ThrowsMessage<Error>(::testing::HasSubstr(
                  "answered 'getCrachaFilial' with 0 by-reference values; 1 expected")));
  EXPECT_EQ(branch, "0001");
}

TEST(ApplicationServer, plainMethodsSendTheirArgumentsInOrder) {
  RecordingConnection conn;
  ApplicationServer server(conn);
  server.getVrIdentificador("B1", "C1", "000001");
  EXPECT_EQ(conn.method, "getVrIdentificador");
  EXPECT_EQ(conn.values, (std::vector<Value>{Value("B1"), Value("C1"), Value("000001")}));
  server.getValLayoutCli("1", "2");
  EXPECT_EQ(conn.method, "getValLayoutCli");
  EXPECT_EQ(conn.values, (std::vector<Value>{Value("1"), Value("2")}));
  // Speaks for getValLayoutCli alone, the last call recorded.
  EXPECT_TRUE(conn.byrefPositions.empty());
}

}  // namespace
}  // namespace ci::import
