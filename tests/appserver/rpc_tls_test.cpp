// Beyond loopback: HTTPS with a certificate the test makes, the refusal of a plain listener
// beyond loopback, and the access token's rules, read alike by the server and the client.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/error.hpp"
#include "platform/token_file.hpp"
#include "rpc_fixture.hpp"

namespace ci::server::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;

// A self-signed certificate for localhost and 127.0.0.1, and its key.
struct Certificate {
  fs::path cert, key;
};

// Runs the openssl command line tool, which must be on the PATH, and throws when it fails. Each
// call makes a new key, so two certificates from here have the same subject and names but do not
// fit each other's keys. The paths are put in single quotes for the shell, so they must not
// contain one.
Certificate makeCertificate(const fs::path& dir, const std::string& name) {
  Certificate c{dir / (name + ".crt"), dir / (name + ".key")};
  // With -nodes the key is written unencrypted, so the server can load it without a passphrase.
  // The alternative names matter because clients connect by IP address, and that must be listed as
  // an IP entry to match.
  const std::string cmd =
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
      "-subj /CN=localhost -addext subjectAltName=DNS:localhost,IP:127.0.0.1 -keyout '" +
      c.key.string() + "' -out '" + c.cert.string() + "' >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) throw std::runtime_error("openssl failed: " + cmd);
  return c;
}

// The whole file as text; a file that cannot be opened gives an empty string.
std::string slurp(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Returns the client configured but not yet connected, so a test can change a setting and then
// catch what connect throws. The host carries the scheme, which chooses between TLS and plain
// HTTP. As the certificates are self-signed, the server's own certificate serves as the authority
// file.
std::unique_ptr<NetConnection> client(int port, const std::string& host, const fs::path& ca) {
  auto c = std::make_unique<NetConnection>();
  c->setServerName("Ptq36516.rdmImportConsu");
  c->setHost(host);
  c->setPort(port);
  c->setToken(kToken);
  c->setCaFile(ca.string());
  c->setConnectTimeout(3);
  c->setReadTimeout(5);
  return c;
}

TEST(RpcTls, callsTravelOverHttpsCheckedAgainstTheGivenAuthority) {
  ServerDatabase data;
  const Certificate server = makeCertificate(data.dir(), "server");
  // Same names as the server's certificate but another key, so a client that trusts only this one
  // has just the authority to object to.
  const Certificate other = makeCertificate(data.dir(), "other");
  auto s = data.serverSettings();
  s.tlsCertFile = server.cert.string();
  s.tlsKeyFile = server.key.string();
  RunningServer running(std::move(s));
  EXPECT_STREQ(running.server().scheme(), "https");

  auto good = client(running.port(), "https://127.0.0.1", server.cert);
  good->connect();
  RemoteAnswer a = good->call("getParaVend", {"0001"});
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_EQ(a.table.text("IDAJUSALDIMPCON"), "S");

  // Each case changes one thing from the good client above: the authority, the host name or the
  // scheme. All must fail in connect, before a call is made.
  for (const auto& [name, host, ca] :
       {std::tuple{"another authority", "https://127.0.0.1", other.cert},
        std::tuple{"another name", "https://localhost.localdomain", server.cert},
        std::tuple{"plain http to https", "http://127.0.0.1", server.cert}}) {
    SCOPED_TRACE(name);
    auto bad = client(running.port(), host, ca);
    try {
      bad->connect();
      ADD_FAILURE() << "connected";
    } catch (const Error& e) {
      EXPECT_THAT(e.what(), HasSubstr("Não foi possível falar com o servidor de aplicação"));
      EXPECT_THAT(e.what(), Not(HasSubstr(kToken)));
    }
  }
  auto wrongToken = client(running.port(), "https://127.0.0.1", server.cert);
  // Forty characters pass the minimum length of 32, so the token is refused for its value, with a
  // 401, and not for its form.
  wrongToken->setToken(std::string(40, 'w'));
  try {
    wrongToken->connect();
    ADD_FAILURE() << "connected with a wrong token";
  } catch (const Error& e) {
    EXPECT_THAT(e.what(), HasSubstr("recusou o token de acesso (HTTP 401)"));
  }
  // An answer that closes the connection is read whole over TLS as well: the limit's.
  auto s2 = data.serverSettings();
  s2.tlsCertFile = server.cert.string();
  s2.tlsKeyFile = server.key.string();
  // The 100000-character argument below goes far past these 4096 bytes, while the small requests
  // made in connecting still fit.
  s2.maxRequestBytes = 4096;
  RunningServer small(std::move(s2));
  auto big = client(small.port(), "https://127.0.0.1", server.cert);
  big->connect();
  RemoteAnswer refused = big->call("getParaVend", {std::string(100000, 'x')});
  EXPECT_FALSE(refused.ok);
  EXPECT_THAT(refused.error, HasSubstr("A requisição é grande demais"));
  EXPECT_TRUE(good->call("getParaVend", {"0001"}).ok);
}

TEST(RpcTls, aListenerBeyondLoopbackNeedsTlsOrBeingToldSo) {
  ServerDatabase data;
  const Certificate cert = makeCertificate(data.dir(), "server");
  // 192.0.2.1 is a documentation address that no interface has: once the rule lets it through,
  // binding fails, and nothing ever listens beyond loopback.
  const auto tryBind = [&](const std::string& host, bool tls, bool insecure) {
    auto s = data.serverSettings();
    s.host = host;
    if (tls) {
      s.tlsCertFile = cert.cert.string();
      s.tlsKeyFile = cert.key.string();
    }
    s.insecureListen = insecure;
    RpcServer server(std::move(s));
    try {
      server.bind();
      return std::string("bound");
    } catch (const Error& e) {
      return std::string(e.what());
    }
  };
  // With neither TLS nor the explicit permission, the rule itself refuses. Either one alone gets
  // past it, and then the error is the system's, from the bind that was really attempted.
  EXPECT_THAT(tryBind("192.0.2.1", false, false), HasSubstr("sem TLS"));
  // The system's reason follows the sentence that says what failed.
  EXPECT_THAT(tryBind("192.0.2.1", false, true),
              MatchesRegex("Não foi possível escutar em 192\\.0\\.2\\.1:0: .+"));
  EXPECT_THAT(tryBind("192.0.2.1", true, false),
              MatchesRegex("Não foi possível escutar em 192\\.0\\.2\\.1:0: .+"));
  EXPECT_EQ(tryBind("127.0.0.2", false, false), "bound");
  EXPECT_EQ(tryBind("::ffff:127.0.0.1", false, false), "bound");
}

TEST(RpcTls, aCertificateThatCannotBeUsedStopsTheStart) {
  ServerDatabase data;
  const Certificate a = makeCertificate(data.dir(), "a");
  const Certificate b = makeCertificate(data.dir(), "b");
  const auto start = [&](const fs::path& cert, const fs::path& key) {
    auto s = data.serverSettings();
    s.tlsCertFile = cert.string();
    s.tlsKeyFile = key.string();
    RpcServer server(std::move(s));
    try {
      server.bind();
      return std::string("bound");
    } catch (const Error& e) {
      return std::string(e.what());
    }
  };
  // Both files are valid by themselves; the start fails because the key belongs to the other
  // certificate.
  EXPECT_THAT(start(a.cert, b.key), HasSubstr("chave privada TLS"));
  EXPECT_THAT(start(data.dir() / "none.crt", a.key), HasSubstr("certificado TLS"));
  auto s = data.serverSettings();
  s.tlsCertFile = a.cert.string();
  // Half a pair is refused by the constructor already, without a call to bind.
  EXPECT_THROW(RpcServer{s}, Error);  // a certificate without its key
}

TEST(RpcTokens, aShortOrMalformedTokenIsRefused) {
  ServerDatabase data;
  // The first three are too short, 31 being one below the limit. The last two are long enough, at
  // 41 and 46 characters, and are refused for what they contain: a space, and a line break that
  // would start a new header line. The same message covers all five.
  for (const std::string& token :
       {std::string(), std::string("t"), std::string(31, 'a'),
        std::string(20, 'a') + " " + std::string(20, 'b'), std::string(40, 'a') + "\r\nX: y"}) {
    // The five lengths differ, so the length alone tells which case failed.
    SCOPED_TRACE(token.size());
    auto s = data.serverSettings();
    s.token = token;
    try {
      RpcServer server(std::move(s));
      ADD_FAILURE() << "accepted";
    } catch (const Error& e) {
      EXPECT_THAT(e.what(), HasSubstr("pelo menos 32"));
    }
  }
  auto s = data.serverSettings();
  // Exactly the minimum length is accepted.
  s.token = std::string(32, 'k');
  EXPECT_NO_THROW(RpcServer{s});
}

TEST(RpcTokens, bothEndsReadATokenFileAlike) {
  ServerDatabase data;
  // Blanks around the token, a Windows line end: the same token to the server and the client.
  const fs::path file = data.dir() / "token";
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // server program reads it.
  std::ofstream(file) << " \t" << kToken << " \r\n";
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  ServerProcess server(data.url(), file);
  ASSERT_GT(server.port(), 0) << server.log();
  NetConnection c;
  c.setPort(server.port());
  c.setTokenFile(file.string());
  c.connect();
  EXPECT_TRUE(c.call("getParaVend", {"0001"}).ok);
  EXPECT_THAT(server.log(), Not(HasSubstr(kToken)));

  // No token at all, a blank inside the token, and two tokens on two lines. Only blanks around a
  // single token are tolerated, and the error must name the file without quoting its contents.
  for (const std::string& content : {std::string("\n \n"), std::string("abc def\n"),
                                     std::string(kToken) + "\n" + kToken + "\n"}) {
    // Truncating rewrites the file in place and keeps the owner-only permissions set above, so the
    // content is what gets refused.
    std::ofstream(file, std::ios::trunc) << content;
    try {
      readTokenFile(file.string());
      ADD_FAILURE() << "accepted";
    } catch (const Error& e) {
      EXPECT_THAT(e.what(), HasSubstr(file.string()));
      EXPECT_THAT(e.what(), Not(HasSubstr("abc")));
      EXPECT_THAT(e.what(), Not(HasSubstr(kToken)));
    }
  }
}

TEST(RpcTokens, tokenNewWritesARandomTokenOnlyItsOwnerReads) {
  ServerDatabase data;
  const fs::path file = data.dir() / "new.token";
  const std::string cmd = std::string(CI_SERVER_BIN) + " token new '" + file.string() + "'";
  ASSERT_EQ(std::system((cmd + " >/dev/null").c_str()), 0);
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The mask drops the file type bits and keeps the permissions: read and write for the owner,
  // nothing for group and others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string first = slurp(file);
  EXPECT_THAT(first, ::testing::MatchesRegex("[0-9a-f]{64}\n"));

  // An existing file is not replaced unless asked.
  EXPECT_NE(std::system((cmd + " >/dev/null 2>&1").c_str()), 0);
  EXPECT_EQ(slurp(file), first);
  ASSERT_EQ(std::system((cmd + " --force >/dev/null").c_str()), 0);
  EXPECT_NE(slurp(file), first);

  // The forced, second token is the one in the file now; server and client must both accept it as
  // the command wrote it, line end included.
  ServerProcess server(data.url(), file);
  ASSERT_GT(server.port(), 0) << server.log();
  NetConnection c;
  c.setPort(server.port());
  c.setTokenFile(file.string());
  c.connect();
  EXPECT_TRUE(c.call("getParaVend", {"0001"}).ok);
}

}  // namespace
}  // namespace ci::server::testing
