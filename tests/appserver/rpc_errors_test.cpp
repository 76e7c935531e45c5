// Requests the endpoint must refuse, each with a JSON-RPC error that says what is wrong, while
// it goes on serving; the token check; the request limit; transport failures at the client.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>

#include "appserver/rpc_call.hpp"
#include "platform/error.hpp"
#include "platform/rpc_codec.hpp"

#include "rpc_fixture.hpp"

namespace ci::server::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// One request and the error it must get. The name labels a failure through SCOPED_TRACE; the
// message is matched as a substring, so an entry can give just the part that matters and leave out
// a byte position or a closing remark.
struct BadRequest {
  const char* name;
  std::string body;
  int code;
  const char* message;  // part of the error message
};

// A well-formed body whose only argument is a list nested 100000 deep, about 200 KB. A reader that
// recursed once per level could run out of stack; the expected answer is the ordinary refusal of a
// list as argument 1.
std::string deeplyNested() {
  return R"({"jsonrpc":"2.0","id":1,"method":"getParaVend","params":[)" + std::string(100000, '[') +
         std::string(100000, ']') + "]}";
}

// Gives each test a server of its own over a freshly seeded database.
class RpcErrors : public ::testing::Test {
 protected:
  // Declared before the server because members are destroyed in reverse order: the server stops
  // and joins its thread first, and only then is the database folder removed.
  ServerDatabase data;
  RunningServer server{data.serverSettings()};

  // Proves the server still works after a refusal, with a call whose answer is known: the id comes
  // back as 7 and the single cell is the 'S' that the seed puts in PARAVEND. A failed ASSERT here
  // leaves this helper only, not the test that called it.
  void expectServing() {
    RawReply ok = rawPost(server.port(),
                          R"({"jsonrpc":"2.0","id":7,"method":"getParaVend","params":["0001"]})");
    ASSERT_EQ(ok.status, 200);
    const auto j = nlohmann::json::parse(ok.body);
    EXPECT_EQ(j["id"], 7);
    EXPECT_EQ(j["result"]["payload"]["rows"][0][0], "S");
  }
};

// One server takes all the cases in turn, so damage done by one bad request would show in a later
// case or in the closing good call.
TEST_F(RpcErrors, badRequestsGetAnErrorAndTheServerGoesOn) {
  // Byte positions count from 0: the "malformed" text is 33 bytes long, so the error at byte 33 is
  // the end of the input, where a value was due. An empty body is an invalid request (-32600), not
  // a parse error (-32700). The "bad packet" case sends a single argument and still expects the
  // complaint about the packet, while "surplus packet" expects the complaint about the count.
  const std::vector<BadRequest> cases = {
      {"malformed", R"({"jsonrpc":"2.0","id":1,"method":)", -32700, "JSON inválido no byte 33"},
      {"garbage", "hello", -32700, "JSON inválido no byte 0"},
      {"empty", "", -32600, "A requisição está vazia"},
      {"not an object", "42", -32600, "A requisição deve ser um objeto JSON"},
      {"batch", R"([{"jsonrpc":"2.0","id":1,"method":"getParaVend","params":["0001"]}])", -32600,
       "Requisições em lote não são aceitas"},
      {"no version", R"({"id":1,"method":"getParaVend","params":["0001"]})", -32600,
       R"(A requisição não traz "jsonrpc": "2.0")"},
      {"wrong version", R"({"jsonrpc":"1.0","id":1,"method":"getParaVend","params":["0001"]})",
       -32600, "Versão de JSON-RPC não suportada"},
      {"no method", R"({"jsonrpc":"2.0","id":1,"params":[]})", -32600,
       "A requisição não diz o método"},
      {"method not text", R"({"jsonrpc":"2.0","id":1,"method":5})", -32600,
       "O nome do método deve ser um texto"},
      {"unknown method", R"({"jsonrpc":"2.0","id":1,"method":"dropTables","params":[]})", -32601,
       "Método desconhecido: 'dropTables'"},
      {"too few", R"({"jsonrpc":"2.0","id":1,"method":"getValLayout","params":["1"]})", -32602,
       "O método 'getValLayout' recebe 2 argumentos, não 1"},
      {"too many", R"({"jsonrpc":"2.0","id":1,"method":"getParaVend","params":["1","2"]})", -32602,
       "O método 'getParaVend' recebe 1 argumento, não 2"},
      {"boolean for text", R"({"jsonrpc":"2.0","id":1,"method":"getParaVend","params":[true]})",
       -32602, "O argumento 1 de 'getParaVend' deve ser um texto, não um booleano"},
      {"text for packet",
       R"({"jsonrpc":"2.0","id":1,"method":"setConsumidor","params":["x","1","f","C1","a","b","c","d","e","f","g","h","i","0001","N","1","N",false,"ana"]})",
       -32602, "O argumento 1 de 'setConsumidor' deve ser um pacote de dados, não um texto"},
      {"text for boolean",
       R"({"jsonrpc":"2.0","id":1,"method":"setConsumidor","params":[{"fields":[{"name":"A","type":"text","size":1}],"rows":[]},"1","f","C1","a","b","c","d","e","f","g","h","i","0001","N","1","N","S","ana"]})",
       -32602, "O argumento 18 de 'setConsumidor' deve ser um booleano, não um texto"},
      {"bad packet", R"({"jsonrpc":"2.0","id":1,"method":"setConsumidor","params":[{"rows":5}]})",
       -32602, "O argumento 1 de 'setConsumidor' não é um pacote de dados válido"},
      {"array argument", R"({"jsonrpc":"2.0","id":1,"method":"getParaVend","params":[["0001"]]})",
       -32602,
       "O argumento 1 de 'getParaVend' é uma lista: um argumento é um valor ou um pacote de dados"},
      {"named params", R"({"jsonrpc":"2.0","id":1,"method":"getParaVend","params":{"b":"0001"}})",
       -32602, "Parâmetros nomeados não são aceitos"},
      {"deep nesting", deeplyNested(), -32602, "O argumento 1 de 'getParaVend' é uma lista"},
      // A number has no single text form: it is refused, not turned into "1,23456789012346E19".
      {"whole number for text",
       R"({"jsonrpc":"2.0","id":1,"method":"getParaVend","params":[12345678901234567890]})", -32602,
       "O argumento 1 de 'getParaVend' deve ser um texto, não um número inteiro"},
      {"number for text", R"({"jsonrpc":"2.0","id":1,"method":"getParaVend","params":[1.5]})",
       -32602, "deve ser um texto, não um número"},
      // Refused by its kind, before the packet is read: a broken one says nothing else.
      {"packet for text",
       R"({"jsonrpc":"2.0","id":1,"method":"getParaVend","params":[{"rows":5}]})", -32602,
       "O argumento 1 de 'getParaVend' deve ser um texto, não um pacote de dados"},
      {"surplus packet",
       R"({"jsonrpc":"2.0","id":1,"method":"getParaVend","params":["0001",{"rows":5}]})", -32602,
       "O método 'getParaVend' recebe 1 argumento, não 2"},
      {"id beyond any number", R"({"jsonrpc":"2.0","id":1e400,"method":"getParaVend"})", -32600,
       "O id da requisição deve ser um texto, um número inteiro ou null"},
      {"fractional id", R"({"jsonrpc":"2.0","id":1.5,"method":"getParaVend"})", -32600,
       "deve ser um texto, um número inteiro ou null"},
      {"id beyond 64 bits",
       R"({"jsonrpc":"2.0","id":123456789012345678901234,"method":"getParaVend"})", -32600,
       "deve ser um texto, um número inteiro ou null"},
      {"boolean id", R"({"jsonrpc":"2.0","id":true,"method":"getParaVend"})", -32600,
       "deve ser um texto, um número inteiro ou null"},
      {"unterminated deep", std::string(50000, '{'), -32700, "JSON inválido"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawReply r = rawPost(server.port(), c.body);
    // A JSON-RPC error travels in the body of a successful HTTP exchange, so the status is 200
    // even for text that is not JSON.
    ASSERT_EQ(r.status, 200) << r.body;
    // Checked before parsing because parse throws on invalid text, which would end the test and
    // skip the remaining cases without showing the body.
    ASSERT_TRUE(nlohmann::json::accept(r.body)) << r.body;
    const auto j = nlohmann::json::parse(r.body);
    EXPECT_EQ(j["jsonrpc"], "2.0");
    // Must stop the test here if it fails: j is const, and operator[] on a const object may not be
    // used with a key that is absent.
    ASSERT_TRUE(j.contains("error")) << r.body;
    EXPECT_EQ(j["error"]["code"], c.code);
    EXPECT_THAT(j["error"]["message"].get<std::string>(), HasSubstr(c.message));
  }
  // Runs after the whole list, so it also covers the deeply nested and unterminated bodies.
  expectServing();
}

// The binary form of a call, as the client writes it.
std::string binaryCall(std::string_view method, const std::vector<RemoteArg>& args) {
  // The id written is 9, and readBinaryResponse has to be given the same number when the answer is
  // read.
  std::ostringstream out;
  rpc::writeBinaryRequest(out, 9, method, args);
  return std::move(out).str();
}

// Builds a table of one text field and one row. The order matters: createDataset makes the fields
// usable, append opens the row, setText fills it and post stores it.
Dataset oneTextField(std::string_view name, std::string_view text) {
  FieldDef f;
  f.name = std::string(name);
  f.size = 21;
  Dataset t("t", {f});
  t.createDataset();
  t.append();
  t.setText(0, text);
  t.post();
  return t;
}

// Bad calls in the binary form get the same JSON errors as JSON calls, and the kinds are
// checked before any packet is decoded.
TEST_F(RpcErrors, badBinaryCallsGetAJsonErrorThatSaysWhatAndWhere) {
  // The valid call that the truncated, trailing and huge-count cases are cut from. Their offsets
  // depend on its exact bytes, so another method name or argument would shift the expected
  // positions.
  const std::string good = binaryCall("getParaVend", {"0001"});
  // A packet whose cell is not UTF-8, where a text belongs: refused by its kind, never read.
  std::string brokenCell = binaryCall("getParaVend", {oneTextField("A", "xy")});
  // The text "xy" is searched from the end so that the cell is hit and not some earlier bytes.
  // Replacing one byte keeps the lengths written before it true, and 0xFF can't occur in UTF-8, so
  // the encoding is all that is wrong.
  brokenCell[brokenCell.rfind("xy")] = '\xff';
  // The same damage in a call whose first argument is a packet. The kind fits this time, so the
  // packet gets decoded and the bad byte is found.
  std::string brokenImport =
      binaryCall("getVrIdentificadorLote", {oneTextField("CDIDCONSUMID", "xy")});
  brokenImport[brokenImport.rfind("xy")] = '\xff';
  // The argument count starts at byte 25 of the good call and is written 7 bits to a byte, lowest
  // first. The bytes FF FF FF 0F therefore give 127 + 127·128 + 127·16384 + 15·2097152 = 33554431,
  // which the server must refuse against the bytes that remain rather than make room for. Cutting
  // 2 bytes off the good call leaves 2 of the 4 bytes of "0001".
  const std::vector<BadRequest> cases = {
      {"truncated", good.substr(0, good.size() - 2), -32700,
       "Requisição binária inválida no byte 27: o argumento 1: um texto de 4 bytes onde restam "
       "só 2"},
      {"not binary", R"({"jsonrpc":"2.0"})", -32700, "o corpo não começa por \"CIR1\""},
      {"trailing", good + "x", -32700, "1 bytes depois do último argumento"},
      {"huge count", good.substr(0, 25) + "\xff\xff\xff\x0f", -32700,
       "o número de argumentos: 33554431 é mais do que cabe"},
      {"packet for text", brokenCell, -32602,
       "O argumento 1 de 'getParaVend' deve ser um texto, não um pacote de dados"},
      {"broken packet", brokenImport, -32602,
       "O argumento 1 de 'getVrIdentificadorLote' não é válido: Pacote de dados binário inválido "
       "no byte"},
      {"number for text", binaryCall("getParaVend", {Value(std::int64_t{5})}), -32602,
       "O argumento 1 de 'getParaVend' deve ser um texto, não um número inteiro"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The content type is what announces the binary form, so even the body that is really JSON is
    // read as binary and refused for its first bytes.
    RawReply r = rawRequest(server.port(), "POST", "/rpc", c.body, std::string("Bearer ") + kToken,
                            "application/x-ci-rpc");
    ASSERT_EQ(r.status, 200) << r.body;
    // Errors come back as JSON even to a binary caller, so a client must look at the reply's
    // content type before choosing how to decode it.
    EXPECT_EQ(r.contentType, "application/json");
    ASSERT_TRUE(nlohmann::json::accept(r.body)) << r.body;
    const auto j = nlohmann::json::parse(r.body);
    ASSERT_TRUE(j.contains("error")) << r.body;
    EXPECT_EQ(j["error"]["code"], c.code);
    EXPECT_THAT(j["error"]["message"].get<std::string>(), HasSubstr(c.message));
  }
  // A good one is answered in its own form; the same body sent as JSON is not JSON.
  RawReply r = rawRequest(server.port(), "POST", "/rpc", good, std::string("Bearer ") + kToken,
                          "Application/X-CI-RPC; charset=binary");
  // The media type was sent in mixed case and with a parameter; neither may keep it from being
  // recognised.
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.contentType, "application/x-ci-rpc");
  // Reads the answer against id 9, the one binaryCall wrote.
  const RemoteAnswer a = rpc::readBinaryResponse(r.body, 9);
  ASSERT_TRUE(a.ok);
  EXPECT_EQ(a.table.text("IDAJUSALDIMPCON"), "S");
  EXPECT_THAT(rawPost(server.port(), good).body, HasSubstr("-32700"));
  expectServing();
}

// What reaches the log from a request can never split or forge a line, while the endpoint's
// own Portuguese messages stay readable.
TEST(RpcLog, printableKeepsPortugueseLettersAndNothingThatCouldForgeALine) {
  // The limit is in characters, not bytes, and logged is the exact text expected.
  struct Case {
    const char* name;
    std::string text;
    std::size_t limit;
    std::string logged;
  };
  const Case cases[] = {
      {"ascii", "getParaVend", 60, "getParaVend"},
      {"accents", "requisição inválida: não", 60, "requisição inválida: não"},
      {"line feed", "ok\nrpc 1.2.3.4 forged", 60, "ok?rpc 1.2.3.4 forged"},
      {"escape sequence", "\x1b[31mred", 60, "?[31mred"},
      {"C1 control (NEL)",
       "a\xC2\x85"
       "b",
       60, "a??b"},
      {"bidirectional override", "x\xE2\x80\xAEy", 60, "x???y"},
      {"broken UTF-8", "\xC3", 60, "?"},
      {"cut at the limit", std::string(61, 'a'), 60, std::string(60, 'a') + "..."},
      {"limit counts characters", "çãé", 2, "çã..."},
  };
  for (const Case& c : cases) EXPECT_EQ(printable(c.text, c.limit), c.logged) << c.name;
}

// The method is unknown in all three requests, so what varies is the id alone. A client matches
// answers to calls by it, which makes the echo matter for errors too.
TEST_F(RpcErrors, errorEchoesTheRequestIdWhenItCouldBeRead) {
  RawReply r = rawPost(server.port(), R"({"jsonrpc":"2.0","id":"abc","method":"nope"})");
  EXPECT_EQ(nlohmann::json::parse(r.body)["id"], "abc");
  // This is -2^63, the lowest 64-bit integer. Its magnitude doesn't fit in a signed 64-bit number,
  // so a reader that took the digits first and the sign afterwards would overflow.
  r = rawPost(server.port(), R"({"jsonrpc":"2.0","id":-9223372036854775808,"method":"nope"})");
  EXPECT_EQ(nlohmann::json::parse(r.body)["id"], std::numeric_limits<std::int64_t>::min());
  // An id that could not be echoed safely is not echoed.
  r = rawPost(server.port(), R"({"jsonrpc":"2.0","id":1e400,"method":"nope"})");
  EXPECT_TRUE(nlohmann::json::parse(r.body)["id"].is_null()) << r.body;
}

// A request without an id is a notification in JSON-RPC: the caller expects no answer, so the
// result is left out and HTTP says 204 with an empty body.
TEST_F(RpcErrors, aNotificationIsCarriedOutAndAnsweredWithNoContent) {
  RawReply r =
      rawPost(server.port(), R"({"jsonrpc":"2.0","method":"getParaVend","params":["0001"]})");
  EXPECT_EQ(r.status, 204);
  EXPECT_EQ(r.body, "");
  expectServing();
}

TEST_F(RpcErrors, missingOrWrongTokenIsRefusedBeforeAnythingElse) {
  const std::string call = R"({"jsonrpc":"2.0","id":1,"method":"getParaVend","params":["0001"]})";
  // The cases are no header, a wrong token, an empty one, the right token under another scheme,
  // and the right token with one letter more. The last would pass if the comparison stopped at the
  // length of the expected token.
  for (const std::optional<std::string>& auth :
       {std::optional<std::string>{}, std::optional<std::string>{"Bearer wrong"},
        std::optional<std::string>{"Bearer "},
        std::optional<std::string>{std::string("Basic ") + kToken},
        std::optional<std::string>{std::string("Bearer ") + kToken + "x"}}) {
    SCOPED_TRACE(auth.value_or("(none)"));
    RawReply r = rawPost(server.port(), call, auth);
    EXPECT_EQ(r.status, 401);
    // The refusal carries a JSON-RPC error as well as the HTTP status, so a caller that looks only
    // at the body still learns the cause.
    EXPECT_EQ(nlohmann::json::parse(r.body)["error"]["code"], -32003);
  }
  // The scheme's letter case does not matter.
  EXPECT_EQ(rawPost(server.port(), call, std::string("bearer ") + kToken).status, 200);
  // The GET on the same path is behind the token too, not just the calls.
  EXPECT_EQ(rawRequest(server.port(), "GET", "/rpc", "", std::nullopt).status, 401);
  expectServing();
}

TEST_F(RpcErrors, clientWithAWrongTokenFailsAtConnectWithoutShowingIt) {
  try {
    // connectTo connects before it returns, so a bad token is reported here and not at the first
    // call.
    ServerDatabase::connectTo(server.port(), "s3cret-wrong-token");
    // FAIL records the failure and returns from the test; it isn't caught by the handler below,
    // which takes Error alone.
    FAIL() << "connect accepted a wrong token";
  } catch (const Error& e) {
    EXPECT_THAT(e.what(), HasSubstr("recusou o token de acesso (HTTP 401)"));
    // Looks for the beginning of the token rather than the whole, so a shortened copy in the
    // message would be caught as well.
    EXPECT_THAT(e.what(), Not(HasSubstr("s3cret")));
  }
}

// Sent with a valid token, since without one the answer would be 401 and would say nothing about
// the path.
TEST_F(RpcErrors, otherPathsAreAnsweredInJsonRpcForm) {
  RawReply r = rawRequest(server.port(), "GET", "/admin", "", std::string("Bearer ") + kToken);
  EXPECT_EQ(r.status, 404);
  EXPECT_THAT(nlohmann::json::parse(r.body)["error"]["message"].get<std::string>(),
              HasSubstr("Nada é servido em GET /admin: as chamadas vão para POST /rpc"));
}

TEST(RpcServerLimits, requestOverTheLimitIsRefusedClearlyAndTheServerGoesOn) {
  ServerDatabase data;
  auto settings = data.serverSettings();
  // Small enough for the 100000-letter argument to exceed it many times over, yet large enough for
  // the connection and the short call at the end.
  settings.maxRequestBytes = 4096;
  RunningServer server(std::move(settings));
  auto net = ServerDatabase::connectTo(server.port());

  // A refusal by the server comes back as an answer with ok false and the server's own text; call
  // doesn't throw for it.
  RemoteAnswer big = net->call("getParaVend", {std::string(100000, 'x')});
  EXPECT_FALSE(big.ok);
  EXPECT_THAT(big.error,
              HasSubstr("A requisição é grande demais: o servidor aceita no máximo 4096 bytes "
                        "(opção --max-request-mb)"));

  // Uses a new connection, so what is shown is that the server goes on, not that the refused
  // connection can still be used.
  auto again = ServerDatabase::connectTo(server.port());
  EXPECT_TRUE(again->call("getParaVend", {"0001"}).ok);
}

// The missing token is caught in the constructor, so such a server never gets as far as binding a
// port.
TEST(RpcServerLimits, noTokenNoService) {
  ServerDatabase data;
  auto settings = data.serverSettings();
  settings.token.clear();
  EXPECT_THAT(
      [&] { RpcServer{settings}; },
      ::testing::ThrowsMessage<Error>(::testing::HasSubstr("precisa de um token de acesso")));
}

TEST(NetConnectionFailures, transportFailuresAreErrorsThatSayWhere) {
  // A port that was free a moment ago: nobody listens there now.
  int port = 0;
  {
    // The server lives only in this block. Leaving it stops the server and frees the port, whose
    // number is kept for the attempt below.
    ServerDatabase data;
    RunningServer server(data.serverSettings());
    port = server.port();
  }
  NetConnection c;
  c.setPort(port);
  c.setToken("t");
  c.setConnectTimeout(2);
  try {
    c.connect();
    FAIL() << "connect to a closed port succeeded";
  } catch (const Error& e) {
    EXPECT_THAT(e.what(),
                HasSubstr(fmt::format("Não foi possível falar com o servidor de aplicação em "
                                      "http://127.0.0.1:{}",
                                      port)));
  }
  EXPECT_FALSE(c.connected());
  // A call without a connection throws, unlike a call the server refused, which returns an answer
  // that holds the error.
  EXPECT_THROW(c.call("getParaVend", {"0001"}), Error);
}

TEST(NetConnectionFailures, connectRunsBeforeConnectAndChecksTheServerName) {
  ServerDatabase data;
  RunningServer server(data.serverSettings());
  NetConnection c;
  int hookRuns = 0;
  // Host and port are set nowhere else in this test, so connecting can succeed only if the hook
  // runs before the address is used. The host is given with its scheme, which must be accepted.
  c.beforeConnect = [&](NetConnection& self) {
    ++hookRuns;
    self.setHost("http://127.0.0.1");
    self.setPort(server.port());
  };
  c.setToken(kToken);
  // The address is good and the server answers; it is the name that isn't offered, so the failure
  // comes from the check made after reaching it.
  c.setServerName("Ptq99999.other");
  EXPECT_THAT([&] { c.connect(); }, ::testing::ThrowsMessage<Error>(
                                        ::testing::HasSubstr("não oferece 'Ptq99999.other'")));
  c.setServerName("Ptq36516.rdmImportConsu");
  c.connect();
  EXPECT_TRUE(c.connected());
  // One run for each connect, the failed one included.
  EXPECT_EQ(hookRuns, 2);
  c.disconnect();
  EXPECT_FALSE(c.connected());
}

TEST(NetConnectionFailures, tokenFileIsReadAtConnect) {
  ServerDatabase data;
  RunningServer server(data.serverSettings());
  // The token is written with a line end, as an editor would leave it, and the stream is a
  // temporary that is closed before connect reads the file. The line end must not count as part of
  // the token.
  const auto path = std::filesystem::temp_directory_path() / "ci_rpc_token_test";
  { std::ofstream(path) << kToken << "\n"; }
  NetConnection c;
  c.setPort(server.port());
  c.setTokenFile(path.string());
  c.connect();
  EXPECT_TRUE(c.call("getParaVend", {"0001"}).ok);
  // Removed before the second connect to show that the file is read again each time, not
  // remembered from the first.
  std::filesystem::remove(path);
  // The file is gone: the error names it.
  EXPECT_THAT([&] { c.connect(); }, ::testing::ThrowsMessage<Error>(::testing::HasSubstr(
                                        "arquivo de token '" + path.string() + "'")));
}

}  // namespace
}  // namespace ci::server::testing
