// What a request may cost the server: a body over the limit is refused before it is read, an
// announced length reserves nothing, the bodies under way together stay within their budget,
// and a large packet is decoded while its body is given back.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "appserver/in_process_connection.hpp"
#include "appserver/request_body.hpp"
#include "platform/packet.hpp"
#include "rpc_fixture.hpp"

namespace ci::server::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

TEST(RpcLimits, aBodyOverTheLimitIsAnsweredBeforeItIsSent) {
  ServerDatabase data;
  auto s = data.serverSettings();
  s.maxRequestBytes = 1 << 20;
  RunningServer server(std::move(s));
  // Announced and sent as a client does that will not stop: the answer is there after the first
  // megabytes, not after the server has read (and held) the lot.
  RawConnection big(server.port());
  big.send(postHead(std::size_t{800} << 20));
  big.send(std::string(std::size_t{2} << 20, ' '));
  const std::string answer = big.receive(2000ms, "}}");
  EXPECT_THAT(answer, HasSubstr("413"));
  EXPECT_THAT(answer, HasSubstr("no máximo 1048576 bytes"));
  // The same without a length: refused once the limit is passed.
  RawConnection chunked(server.port());
  std::string head = postHead(0);
  head.replace(head.find("Content-Length: 0"), 17, "Transfer-Encoding: chunked");
  chunked.send(head);
  const std::string piece(64 * 1024, ' ');
  std::string answer2;
  for (int i = 0; i < 64 && answer2.empty(); ++i) {
    chunked.send(fmt::format("{:x}\r\n{}\r\n", piece.size(), piece));
    answer2 = chunked.receive(10ms);
  }
  EXPECT_THAT(answer2 + chunked.receive(1000ms, "}}"), HasSubstr("413"));
  EXPECT_TRUE(timedCall(server.port()));
}

TEST(RpcLimits, whatCameOfARefusedBodyIsNotKeptWhileTheRestIsDropped) {
  ServerDatabase data;
  auto s = data.serverSettings();
  s.maxRequestBytes = std::size_t{48} << 20;
  RunningServer server(std::move(s));
  RawConnection c(server.port());
  std::string head = postHead(0);
  head.replace(head.find("Content-Length: 0"), 17, "Transfer-Encoding: chunked");
  c.send(head);
  // One piece of 1 MiB, sent again and again: the test itself allocates nothing meanwhile.
  const std::string piece =
      fmt::format("{:x}\r\n{}\r\n", 1 << 20, std::string(std::size_t{1} << 20, ' '));
  std::string answer;
  long held = 0;  // the most the process held while the body came
  for (int i = 0; i < 60 && answer.find("413") == std::string::npos; ++i) {
    held = std::max(held, statusKib("VmRSS"));
    c.send(piece);
    answer += c.receive(1ms);
  }
  answer += c.receive(1000ms, "}}");
  ASSERT_THAT(answer, HasSubstr("413"));
  // The server is still reading and dropping the rest, and has given back the 48 MiB it had.
  c.send(piece);
  EXPECT_GT(held - statusKib("VmRSS"), 32 * 1024);
}

TEST(RpcLimits, anAnnouncedLengthReservesNothing) {
  ServerDatabase data;
  auto s = data.serverSettings();
  s.maxRequestBytes = std::size_t{2} << 30;
  RunningServer server(std::move(s));
  ASSERT_TRUE(timedCall(server.port()));
  const long before = statusKib("VmSize");
  std::vector<std::unique_ptr<RawConnection>> held;
  for (int i = 0; i < 8; ++i) {
    held.push_back(std::make_unique<RawConnection>(server.port()));
    held.back()->send(postHead(std::size_t{1} << 30) + "{");
  }
  std::this_thread::sleep_for(300ms);
  EXPECT_LT(statusKib("VmSize") - before, 512 * 1024) << "KiB of address space taken";
  EXPECT_TRUE(timedCall(server.port()));
}

TEST(RpcLimits, bodiesUnderWayTogetherStayWithinTheirBudget) {
  ServerDatabase data;
  auto s = data.serverSettings();
  s.maxRequestBytes = 1 << 20;
  s.maxTotalRequestBytes = 1 << 20;
  RunningServer server(std::move(s));
  // One body of 900 KiB on its way, 700 KiB of it sent: another of 700 KiB does not fit beside.
  RawConnection first(server.port());
  first.send(postHead(900 * 1024) + std::string(700 * 1024, ' '));
  std::this_thread::sleep_for(200ms);
  RawReply second = rawPost(server.port(), std::string(700 * 1024, ' '));
  EXPECT_EQ(second.status, 503);
  EXPECT_THAT(second.body, HasSubstr("-32004"));
  // The first goes on and is answered (its body is no JSON-RPC call); then there is room again.
  first.send(std::string(200 * 1024, ' '));
  EXPECT_THAT(first.receive(2000ms, "}}"), HasSubstr("A requisição está vazia"));
  EXPECT_TRUE(timedCall(server.port()));
}

TEST(RpcLimits, aLargePacketDecodedWhileItsBodyIsGivenBackArrivesWhole) {
  ServerDatabase data;
  RunningServer server(data.serverSettings());
  std::vector<FieldDef> fields;
  for (const char* name : {"CDIDCONSUMID", "CDCLIENTE", "CDCONSUMIDOR"}) {
    fields.push_back(FieldDef::text(name, 21));
  }
  Dataset triples("", fields);
  triples.createDataset();
  for (int i = 0; i < 80000; ++i) {
    triples.append();
    triples.setText(0, i % 7 == 0 ? "B100" : fmt::format("BADGE-{:012}", i));
    triples.setText(1, "C1");
    triples.setText(2, fmt::format("{:020}", i));
    triples.post();
  }
  ASSERT_GT(toPacket(triples).size(), std::size_t{3} << 20);  // several release steps

  auto net = ServerDatabase::connectTo(server.port());
  RemoteAnswer overNet = net->call("getVrIdentificadorLote", {triples});
  ASSERT_TRUE(overNet.ok) << overNet.error;
  auto local = Database::open(data.url());
  InProcessConnection inproc(*local, cheapSettings());
  inproc.connect();
  RemoteAnswer inProcess = inproc.call("getVrIdentificadorLote", {triples});
  ASSERT_EQ(overNet.table.recordCount(), 80000);
  EXPECT_EQ(toPacket(overNet.table), toPacket(inProcess.table));
}

TEST(RpcLimits, expectContinueIsAnsweredAndAnOversizedOneRefusedAtOnce) {
  ServerDatabase data;
  auto s = data.serverSettings();
  s.maxRequestBytes = 4096;
  RunningServer server(std::move(s));
  const std::string call = R"({"jsonrpc":"2.0","id":3,"method":"getParaVend","params":["0001"]})";
  const auto withExpect = [](std::size_t length) {
    std::string h = postHead(length);
    return h.insert(h.size() - 2, "Expect: 100-continue\r\n");
  };
  RawConnection c(server.port());
  c.send(withExpect(call.size()));
  EXPECT_THAT(c.receive(1000ms, "\r\n\r\n"), HasSubstr("100 Continue"));
  c.send(call);
  EXPECT_THAT(c.receive(1000ms, "}}"), HasSubstr(R"("id":3,"result")"));

  RawConnection big(server.port());
  big.send(withExpect(100000));
  EXPECT_THAT(big.receive(1000ms, "}}"), HasSubstr("413"));
}

// The body's memory: filled in place, its front really given back.
TEST(RequestBody, growsWithoutLosingWhatItHoldsAndGivesItsFrontBack) {
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  RequestBody body;
  std::string expected;
  for (int i = 0; i < 40; ++i) {
    const std::string piece(100000 + static_cast<std::size_t>(i), static_cast<char>('a' + i % 26));
    auto room = body.room(piece.size());
    ASSERT_GE(room.size(), piece.size());
    std::memcpy(room.data(), piece.data(), piece.size());
    body.filled(piece.size());
    expected += piece;
  }
  ASSERT_EQ(body.view(), expected);

  const auto resident = [&](std::size_t from, std::size_t pages) {
    std::vector<unsigned char> in(pages);
    void* at = const_cast<char*>(body.view().data()) + from;
    EXPECT_EQ(::mincore(at, pages * page, in.data()), 0);
    std::size_t n = 0;
    for (unsigned char b : in) n += b & 1;
    return n;
  };
  ASSERT_EQ(resident(0, 100), 100u);
  body.releaseFront(100 * page + 10);
  EXPECT_EQ(resident(0, 100), 0u);
  // The rest is untouched.
  EXPECT_EQ(body.view().substr(100 * page + 10), expected.substr(100 * page + 10));
  body.clear();
  EXPECT_EQ(body.size(), 0u);
}

}  // namespace
}  // namespace ci::server::testing
