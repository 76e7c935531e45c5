// The imports of one server wait their turn in the order they came, and the wait at the
// database for a lock held elsewhere is a setting of the server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "appserver/import_queue.hpp"
#include "appserver/import_service.hpp"
#include "platform/error.hpp"
#include "rpc_fixture.hpp"

namespace ci::server::testing {
namespace {

// Five imports arrive, one after the other, while a sixth runs: when it ends they run one at a
// time in the order they arrived, whichever thread the system would wake first.
TEST(ImportQueue, turnsGoInTheOrderTheImportsArrived) {
  ImportQueue queue;
  std::mutex m;
  std::vector<int> order;
  int running = 0;
  int mostAtOnce = 0;
  std::vector<std::thread> imports;
  {
    ImportQueue::Turn first(queue);
    for (int i = 0; i < 5; ++i) {
      imports.emplace_back([&, i] {
        ImportQueue::Turn turn(queue);
        {
          std::lock_guard lock(m);
          order.push_back(i);
          mostAtOnce = std::max(mostAtOnce, ++running);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::lock_guard lock(m);
        --running;
      });
      // The next one arrives only once this one waits.
      while (queue.size() < static_cast<std::size_t>(i) + 2) std::this_thread::yield();
    }
    std::lock_guard lock(m);
    EXPECT_TRUE(order.empty());
  }
  for (auto& t : imports) t.join();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(mostAtOnce, 1);
  EXPECT_EQ(queue.size(), 0u);
}

// A turn is given back however the import ends, so a failure never blocks the ones behind.
TEST(ImportQueue, aTurnIsGivenBackWhenTheImportThrows) {
  ImportQueue queue;
  EXPECT_THROW(
      {
        ImportQueue::Turn turn(queue);
        throw Error("falhou");
      },
      Error);
  EXPECT_EQ(queue.size(), 0u);
  ImportQueue::Turn next(queue);
  EXPECT_EQ(queue.size(), 1u);
}

struct LockWaitCase {
  const char* name;
  const char* stored;  // nullptr: no row
  unsigned seconds;
  const char* error;  // the message when the setting is refused
};

class LockWaitSetting : public ::testing::TestWithParam<LockWaitCase> {};

TEST_P(LockWaitSetting, isReadFromTheServersSettings) {
  const LockWaitCase& c = GetParam();
  ServerDatabase data;
  if (c.stored != nullptr) {
    data.db().execute(std::string("INSERT INTO SERVERSETTING (NMSETTING, DSVALOR) VALUES "
                                  "('import.lockwait', '") +
                      c.stored + "')");
  }
  if (c.error == nullptr) {
    EXPECT_EQ(readImportSettings(data.db()).lockWaitSeconds, c.seconds);
  } else {
    EXPECT_THAT([&] { readImportSettings(data.db()); },
                ::testing::ThrowsMessage<Error>(::testing::StrEq(c.error)));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LockWaitSetting,
    ::testing::Values(
        LockWaitCase{"absent", nullptr, 300, nullptr}, LockWaitCase{"given", " 2 ", 2, nullptr},
        LockWaitCase{"noWait", "0", 0, nullptr}, LockWaitCase{"aDay", "86400", 86400, nullptr},
        LockWaitCase{"beyondADay", "86401", 0,
                     "A configuração import.lockwait do servidor vale 86401 s, acima do máximo, "
                     "86400 s."},
        LockWaitCase{"notANumber", "5s", 0,
                     "A configuração import.lockwait do servidor não é um número inteiro: '5s'."}),
    [](const ::testing::TestParamInfo<LockWaitCase>& info) { return info.param.name; });

}  // namespace
}  // namespace ci::server::testing
