// The endpoint stays available to a caller with the token while other clients are slow, idle or
// silent: deadlines on headers, a minimum rate for bodies, idle connections closed, and the
// connections without the token bounded apart from the calls. Faults are real connections on
// loopback, bounded in time; "answered within 1 s" is the availability itself, with margins.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "rpc_fixture.hpp"

namespace ci::server::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

const std::string kGoodCall =
    R"({"jsonrpc":"2.0","id":1,"method":"getParaVend","params":["0001"]})";

// Settings that make the deadlines short enough for a test.
RpcServerSettings quickDeadlines(const ServerDatabase& data) {
  auto s = data.serverSettings();
  s.threads = 2;
  s.headerSeconds = 2;
  s.keepAliveSeconds = 2;
  s.rateWindowSeconds = 1;
  s.minBytesPerSecond = 16 * 1024;
  return s;
}

// Clients that never finish: each keeps `count` connections open, sends what `start` gives and
// then one byte every 100 ms, and opens a new connection whenever the server closes one.
class Crowd {
 public:
  Crowd(int port, int count, std::string start) : port_(port), start_(std::move(start)) {
    for (int i = 0; i < count; ++i) open();
    thread_ = std::thread([this] {
      while (!stop_) {
        for (auto& c : conns_)
          if (!c->send("X")) {
            ++closedByServer_;
            c = connect();
          }
        std::this_thread::sleep_for(100ms);
      }
    });
  }
  ~Crowd() {
    stop_ = true;
    thread_.join();
  }
  int closedByServer() const { return closedByServer_; }

 private:
  std::unique_ptr<RawConnection> connect() {
    auto c = std::make_unique<RawConnection>(port_);
    c->send(start_);
    return c;
  }
  void open() { conns_.push_back(connect()); }

  int port_;
  std::string start_;
  std::vector<std::unique_ptr<RawConnection>> conns_;
  std::atomic<bool> stop_{false};
  std::atomic<int> closedByServer_{0};
  std::thread thread_;
};

TEST(RpcAvailability, goodCallsAreAnsweredWhileSlowAndSilentClientsCrowdTheServer) {
  ServerDatabase data;
  RunningServer server(quickDeadlines(data));
  ASSERT_TRUE(timedCall(server.port()));  // warm: the workers' database connections are open
  const long rssBefore = statusKib("VmRSS");
  const long vmBefore = statusKib("VmSize");
  {
    // 64 connections trickling their headers without a token, 16 with the token that announce
    // a large body and stall: more than the workers, the calls at once, many times over.
    Crowd trickling(server.port(), 64, "POST /rpc HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ");
    Crowd stalled(server.port(), 16,
                  postHead(std::size_t{512} << 20) + R"({"jsonrpc":"2.0","id":1,"method":)");
    std::this_thread::sleep_for(300ms);
    std::chrono::milliseconds worst{0};
    const auto end = std::chrono::steady_clock::now() + 5s;
    int calls = 0;
    while (std::chrono::steady_clock::now() < end) {
      const auto t = timedCall(server.port());
      ASSERT_TRUE(t) << "a good call was not answered";
      worst = std::max(worst, *t);
      ++calls;
      std::this_thread::sleep_for(100ms);
    }
    EXPECT_LT(worst, 1000ms) << calls << " calls";
    // The deadlines did their part: the slow clients were closed, and came back.
    EXPECT_GT(trickling.closedByServer(), 0);
    EXPECT_GT(stalled.closedByServer(), 0);
    // Neither the trickled headers nor the announced bodies took memory or address space.
    EXPECT_LT(statusKib("VmRSS") - rssBefore, 128 * 1024);
    EXPECT_LT(statusKib("VmSize") - vmBefore, 1024 * 1024);
  }
}

TEST(RpcAvailability, headersThatTrickleAreCutAtTheDeadlineWhateverTheyKeepSending) {
  ServerDatabase data;
  std::mutex m;
  std::vector<std::string> lines;
  auto s = quickDeadlines(data);
  s.log = [&](const std::string& l) {
    std::lock_guard lock(m);
    lines.push_back(l);
  };
  RunningServer server(std::move(s));
  RawConnection slow(server.port());
  const auto start = std::chrono::steady_clock::now();
  bool open = slow.send("POST /rpc HTTP/1.1\r\n");
  while (open && std::chrono::steady_clock::now() - start < 6s) {
    open = slow.send("X");
    if (open) slow.receive(100ms);
  }
  EXPECT_FALSE(open) << "still open after 6 s";
  EXPECT_LT(std::chrono::steady_clock::now() - start, 4500ms);
  std::lock_guard lock(m);
  EXPECT_THAT(lines, ::testing::Contains(HasSubstr(
                         "fechada: os cabeçalhos da requisição não chegaram inteiros em 2 s")));
}

TEST(RpcAvailability, aStalledBodyIsDroppedAndAnIdleConnectionClosed) {
  ServerDatabase data;
  RunningServer server(quickDeadlines(data));
  RawConnection stalled(server.port());
  stalled.send(postHead(kGoodCall.size()) + kGoodCall.substr(0, 10));
  EXPECT_TRUE(stalled.closedWithin(3500ms)) << "a body that stopped was kept";

  RawConnection idle(server.port());
  idle.send("GET /rpc HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + std::string(kToken) +
            "\r\n\r\n");
  EXPECT_THAT(idle.receive(1000ms, "]}"), HasSubstr("200 OK"));
  EXPECT_TRUE(idle.closedWithin(3500ms)) << "an idle keep-alive connection was kept";
}

TEST(RpcAvailability, keepAliveClientsDoNotHoldTheWorkers) {
  ServerDatabase data;
  auto s = data.serverSettings();
  s.threads = 1;
  s.keepAliveSeconds = 5;
  RunningServer server(std::move(s));
  // Clients that made a call and keep their connection, idle, as NetConnection does.
  std::vector<std::unique_ptr<NetConnection>> idle;
  for (int i = 0; i < 4; ++i) {
    idle.push_back(ServerDatabase::connectTo(server.port()));
    ASSERT_TRUE(idle.back()->call("getParaVend", {"0001"}).ok);
  }
  const auto t = timedCall(server.port());
  ASSERT_TRUE(t);
  EXPECT_LT(*t, 1000ms);
}

TEST(RpcAvailability, theOldestConnectionWithoutTheTokenMakesRoomForANewOne) {
  ServerDatabase data;
  auto s = quickDeadlines(data);
  s.headerSeconds = 30;  // only the bound may close them here
  s.maxPendingConnections = 4;
  RunningServer server(std::move(s));
  std::vector<std::unique_ptr<RawConnection>> silent;
  for (int i = 0; i < 4; ++i) {
    silent.push_back(std::make_unique<RawConnection>(server.port()));
    std::this_thread::sleep_for(20ms);  // arrival order
  }
  const auto t = timedCall(server.port());
  ASSERT_TRUE(t);
  EXPECT_LT(*t, 1000ms);
  EXPECT_TRUE(silent.front()->closedWithin(1000ms));
  EXPECT_FALSE(silent.back()->closedWithin(200ms));
}

TEST(RpcAvailability, stopReturnsPromptlyWithIdleAndSilentConnectionsOpen) {
  ServerDatabase data;
  auto s = data.serverSettings();
  s.keepAliveSeconds = 30;
  s.headerSeconds = 30;
  auto server = std::make_unique<RpcServer>(std::move(s));
  const int port = server->bind();
  std::thread serving([&] { server->serve(); });
  std::vector<std::unique_ptr<RawConnection>> silent;
  for (int i = 0; i < 8; ++i) silent.push_back(std::make_unique<RawConnection>(port));
  auto idle = ServerDatabase::connectTo(port);
  ASSERT_TRUE(idle->call("getParaVend", {"0001"}).ok);
  const auto start = std::chrono::steady_clock::now();
  server->stop();
  serving.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

TEST(RpcAvailability, stopAnswersTheCallUnderWayFirst) {
  ServerDatabase data;
  auto server = std::make_unique<RpcServer>(data.serverSettings());
  const int port = server->bind();
  std::thread serving([&] { server->serve(); });
  // A call that keeps a worker busy for a while: many badges to count.
  std::vector<FieldDef> fields(3);
  fields[0].name = "CDIDCONSUMID";
  fields[1].name = "CDCLIENTE";
  fields[2].name = "CDCONSUMIDOR";
  Dataset triples("", fields);
  triples.createDataset();
  for (int i = 0; i < 100000; ++i) {
    const std::string n = std::to_string(i);
    const std::string_view texts[] = {n, "C1", n};
    const Value values[3];
    triples.appendRow(texts, values);
  }
  auto net = ServerDatabase::connectTo(port);
  RemoteAnswer answer;
  std::thread caller([&] { answer = net->call("getVrIdentificadorLote", {triples}); });
  // Whether the call is still being sent or already running when the stop comes (a loaded
  // machine decides), it is answered.
  std::this_thread::sleep_for(500ms);
  server->stop();
  caller.join();
  serving.join();
  ASSERT_TRUE(answer.ok) << answer.error;
  EXPECT_EQ(answer.table.recordCount(), 100000);
}

}  // namespace
}  // namespace ci::server::testing
