#include "appserver/password_hasher.hpp"

#include <gtest/gtest.h>
#include <sched.h>

#include <vector>

namespace ci::server {
namespace {

// Narrows the calling thread's affinity mask for the length of a test, then gives it back, as
// taskset or a container's cpuset would narrow the server's.
class AffinityGuard {
 public:
  AffinityGuard() { saved_ok_ = sched_getaffinity(0, sizeof saved_, &saved_) == 0; }
  ~AffinityGuard() {
    if (saved_ok_) sched_setaffinity(0, sizeof saved_, &saved_);
  }
  AffinityGuard(const AffinityGuard&) = delete;
  AffinityGuard& operator=(const AffinityGuard&) = delete;

  // The CPUs the thread may run on now, lowest first.
  std::vector<int> allowed() const {
    std::vector<int> cpus;
    for (int c = 0; c < CPU_SETSIZE; ++c)
      if (CPU_ISSET(c, &saved_)) cpus.push_back(c);
    return cpus;
  }
  bool pinTo(const std::vector<int>& cpus) const {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int c : cpus) CPU_SET(c, &set);
    return sched_setaffinity(0, sizeof set, &set) == 0;
  }
  bool ok() const { return saved_ok_; }

 private:
  cpu_set_t saved_{};
  bool saved_ok_ = false;
};

TEST(PasswordHasher, defaultThreadCountFollowsTheAffinityMask) {
  AffinityGuard guard;
  ASSERT_TRUE(guard.ok());
  const std::vector<int> cpus = guard.allowed();
  ASSERT_FALSE(cpus.empty());
  EXPECT_EQ(usableCpuCount(), cpus.size());

  ASSERT_TRUE(guard.pinTo({cpus.front()}));
  EXPECT_EQ(usableCpuCount(), 1u);
  EXPECT_EQ(hashThreadCount(0, 500), 1u);

  if (cpus.size() >= 2) {
    ASSERT_TRUE(guard.pinTo({cpus[0], cpus[1]}));
    EXPECT_EQ(usableCpuCount(), 2u);
    EXPECT_EQ(hashThreadCount(0, 500), 2u);
    // Hashing still works with fewer CPUs than the machine has.
    std::vector<std::string> pw{"um", "", "dois", "tres"};
    hashPasswords(pw, minimumPasswordCost(), 0);
    EXPECT_TRUE(verifyPassword(pw[0], "um"));
    EXPECT_TRUE(pw[1].empty());
    EXPECT_TRUE(verifyPassword(pw[3], "tres"));
  }
}

TEST(PasswordHasher, threadCountNeverExceedsThePasswordsNorFallsToZero) {
  struct Case {
    unsigned requested;
    std::size_t passwords;
    unsigned expected;
  };
  for (const Case& c : {Case{8, 2, 2}, Case{3, 100, 3}, Case{1, 100, 1}, Case{4, 0, 1}}) {
    EXPECT_EQ(hashThreadCount(c.requested, c.passwords), c.expected)
        << c.requested << " threads asked for " << c.passwords << " passwords";
  }
  EXPECT_LE(hashThreadCount(0, 3), 3u);
}

}  // namespace
}  // namespace ci::server
