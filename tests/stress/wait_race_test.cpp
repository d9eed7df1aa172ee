// ORBEL_wait against runs that end at the moment it is called: short runs
// of varying length, waited for from the starting thread and from a second
// thread at once, and pauses racing the same ends. A lost wake-up shows as
// a wait that times out although the run is over. CI runs these under
// ThreadSanitizer too.
#include <gtest/gtest.h>
#include <orbel/orbelrt.h>
#include <orbel/orbelrt_ext.h>

#include <atomic>
#include <thread>
#include <vector>

#include "stress_images.h"

namespace {

using stress::StreamBuilder;

constexpr int32_t kPatienceMs = 20000;  // only reached when a wake-up is lost

// `length` incs, then the end of the program.
std::vector<uint8_t> StraightLine(int length) {
  StreamBuilder code;
  for (int i = 0; i < length; ++i) code.Add(stress::kURegister, stress::kInc, {1});
  return code.Image(2);
}

TEST(WaitRace, TwoWaitersSeeEveryEnd) {
  ORBEL_cpu *cpu = ORBEL_new();
  ASSERT_NE(cpu, nullptr);
  std::atomic<int> started{0}, returned{0}, seen{0};
  std::atomic<bool> stop{false};
  // The second waiter waits for each run the main thread starts.
  std::thread waiter([&] {
    int last = 0;
    while (!stop.load()) {
      const int now = started.load();
      if (now == last) {
        std::this_thread::yield();
        continue;
      }
      last = now;
      if (ORBEL_wait(cpu, kPatienceMs) == 1) seen.fetch_add(1);
      returned.fetch_add(1);
    }
  });
  constexpr int kRuns = 2000;
  for (int i = 0; i < kRuns; ++i) {
    const std::vector<uint8_t> image = StraightLine(i % 64);
    ORBEL_setcode(cpu, image.data(), static_cast<int32_t>(image.size()));
    ASSERT_EQ(ORBEL_start(cpu), 1);
    started.fetch_add(1);
    for (int spin = 0; spin < i % 7; ++spin) std::this_thread::yield();
    ASSERT_EQ(ORBEL_wait(cpu, kPatienceMs), 1) << "run " << i;
    ORBEL_runinfo info;
    ASSERT_EQ(ORBEL_getruninfo(cpu, &info), 1);
    EXPECT_EQ(info.state, ORBEL_STATE_IDLE);
    EXPECT_EQ(info.reason, ORBEL_END_PROGRAM);
    EXPECT_EQ(info.pc, 8u * (i % 64));
    // Before the next start, the second waiter has returned from this run's wait.
    while (returned.load() < i + 1) std::this_thread::yield();
  }
  stop.store(true);
  waiter.join();
  EXPECT_EQ(seen.load(), kRuns);
  ORBEL_free(cpu);
}

TEST(WaitRace, PausesRacingTheEnd) {
  ORBEL_cpu *cpu = ORBEL_new();
  ASSERT_NE(cpu, nullptr);
  for (int i = 0; i < 2000; ++i) {
    const std::vector<uint8_t> image = StraightLine(i % 32);
    ORBEL_setcode(cpu, image.data(), static_cast<int32_t>(image.size()));
    ASSERT_EQ(ORBEL_start(cpu), 1);
    std::thread pauser([&] { ORBEL_pause(cpu); });
    ASSERT_EQ(ORBEL_wait(cpu, kPatienceMs), 1) << "run " << i;
    pauser.join();
    ORBEL_runinfo info;
    ASSERT_EQ(ORBEL_getruninfo(cpu, &info), 1);
    ASSERT_NE(info.state, ORBEL_STATE_RUNNING);
    if (info.state == ORBEL_STATE_PAUSED) {
      // Paused before the end, or at it (the end of the program then stays the reason).
      EXPECT_TRUE(info.reason == ORBEL_END_PAUSED || info.reason == ORBEL_END_PROGRAM) << info.reason;
      ASSERT_EQ(ORBEL_resume(cpu), 1);
      ASSERT_EQ(ORBEL_wait(cpu, kPatienceMs), 1);
    }
    ASSERT_EQ(ORBEL_getruninfo(cpu, &info), 1);
    EXPECT_EQ(info.state, ORBEL_STATE_IDLE);
    EXPECT_EQ(info.reason, ORBEL_END_PROGRAM);
  }
  ORBEL_free(cpu);
}

}  // namespace
