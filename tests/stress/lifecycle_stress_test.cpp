// 64 instances run at once, driven by 8 host threads through
// setcode/start/pause/resume/reset with programs that call port handlers;
// port handlers are replaced while the programs run. Checks that a paused
// instance calls no handler, that each call gets its own instance's
// registers, and that every run continues or restarts where it should.
#include <gtest/gtest.h>
#include <orbel/orbelrt.h>

#include <array>
#include <atomic>
#include <chrono>
#include <thread>
#include <unordered_map>
#include <vector>

#include "stress_images.h"

namespace {

constexpr int kHostThreads = 8;
constexpr int kInstancesPerThread = 8;
constexpr int kRounds = 16;
constexpr uint32_t kCountLimit = 1000;
constexpr auto kDeviceDelay = std::chrono::microseconds(50);
constexpr auto kPatience = std::chrono::seconds(60);  // only reached when something hangs

// What the port handlers of one instance saw.
struct Observed {
  std::atomic<uint32_t> loopIn{0};   // port 3 `in` calls since the last reset
  std::atomic<uint32_t> loopOut{0};  // port 3 `out` calls since the last reset
  std::atomic<uint32_t> countOut{0};
  std::atomic<uint32_t> lastCount{0};
  std::atomic<uint32_t> faults{0};  // a handler saw values it should not have

  void Clear() {
    loopIn = 0;
    loopOut = 0;
    countOut = 0;
    lastCount = 0;
  }
};

// Filled before any instance starts and only read afterwards.
std::unordered_map<ORBEL_cpu *, Observed *> observedBy;

Observed &Of(ORBEL_cpu *cpu) { return *observedBy.at(cpu); }

// Port 3: `in` writes the call number into r0; `out` expects it back in r0
// and the loop counter in r1.
void LoopPort(ORBEL_cpu *cpu, int32_t port, int32_t direction, uint32_t *r1, uint32_t *r2, uint32_t *r3) {
  Observed &seen = Of(cpu);
  if (port != stress::kLoopPort || r3 != nullptr) seen.faults++;
  if (direction == ORBEL_PORT_IN) {
    if (r1 == nullptr || r2 != nullptr) {
      seen.faults++;
      return;
    }
    *r1 = seen.loopIn.fetch_add(1) + 1;
    // A slow device: keeps 64 endless loops from starving a 2-core machine.
    std::this_thread::sleep_for(kDeviceDelay);
    return;
  }
  if (r1 == nullptr || r2 == nullptr) {
    seen.faults++;
    return;
  }
  uint32_t calls = seen.loopOut.load();
  if (*r1 != seen.loopIn.load() || *r2 != calls) seen.faults++;
  seen.loopOut.store(calls + 1);
}

// The same behaviour under another address, to swap in while a program runs.
void LoopPortAgain(ORBEL_cpu *cpu, int32_t port, int32_t direction, uint32_t *r1, uint32_t *r2,
                   uint32_t *r3) {
  LoopPort(cpu, port, direction, r1, r2, r3);
}

// Port 5: `in` gives the limit; each `out` must show the next count.
void CountPort(ORBEL_cpu *cpu, int32_t port, int32_t direction, uint32_t *r1, uint32_t *, uint32_t *) {
  Observed &seen = Of(cpu);
  if (port != stress::kCountPort || r1 == nullptr) {
    seen.faults++;
    return;
  }
  if (direction == ORBEL_PORT_IN) {
    *r1 = kCountLimit;
    return;
  }
  uint32_t expected = seen.countOut.load() + 1;
  if (*r1 != expected) seen.faults++;
  seen.lastCount.store(*r1);
  seen.countOut.store(expected);
}

template <typename Condition>
bool WaitFor(Condition condition) {
  auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

// One host thread's rounds over its own instances.
void DriveInstances(const std::vector<ORBEL_cpu *> &cpus) {
  const std::vector<uint8_t> endless = stress::EndlessPortLoop();
  const std::vector<uint8_t> counting = stress::CountToLimit();
  for (int round = 0; round < kRounds; ++round) {
    for (ORBEL_cpu *cpu : cpus) {
      ORBEL_setcode(cpu, endless.data(), int32_t(endless.size()));
      Of(cpu).Clear();
      ASSERT_EQ(ORBEL_start(cpu), 1);
    }
    // Pause a running program: no handler runs until it is resumed.
    for (ORBEL_cpu *cpu : cpus) {
      Observed &seen = Of(cpu);
      ASSERT_TRUE(WaitFor([&] { return seen.loopOut.load() > 0; })) << "the loop never reached its port";
      ORBEL_addioporthandler(cpu, stress::kLoopPort, round % 2 ? LoopPort : LoopPortAgain);
      ASSERT_EQ(ORBEL_pause(cpu), 1);
      EXPECT_EQ(ORBEL_isrunning(cpu), 0);
      uint32_t frozen = seen.loopOut.load();
      std::this_thread::sleep_for(kDeviceDelay * 4);
      EXPECT_EQ(seen.loopOut.load(), frozen) << "a handler ran while the instance was paused";
      EXPECT_EQ(ORBEL_start(cpu), 0);
      EXPECT_EQ(ORBEL_pause(cpu), 0);
      ASSERT_EQ(ORBEL_resume(cpu), 1);
    }
    // A resumed program goes on where it stopped (the handlers check the
    // counters); a reset program starts again from the beginning.
    for (ORBEL_cpu *cpu : cpus) {
      Observed &seen = Of(cpu);
      uint32_t before = seen.loopOut.load();
      ASSERT_TRUE(WaitFor([&] { return seen.loopOut.load() > before; })) << "no progress after resume";
      ORBEL_reset(cpu);
      EXPECT_EQ(ORBEL_isrunning(cpu), 0);
      seen.Clear();
      ASSERT_EQ(ORBEL_start(cpu), 1);
    }
    // Load another program over a running one; it does not start by itself.
    for (ORBEL_cpu *cpu : cpus) {
      Observed &seen = Of(cpu);
      ASSERT_TRUE(WaitFor([&] { return seen.loopOut.load() > 0; })) << "no progress after reset";
      ORBEL_setcode(cpu, counting.data(), int32_t(counting.size()));
      EXPECT_EQ(ORBEL_isrunning(cpu), 0);
      seen.Clear();
      ASSERT_EQ(ORBEL_start(cpu), 1);
    }
    // The counting program ends by itself after exactly kCountLimit outputs;
    // started again it stands at its end and does nothing.
    for (ORBEL_cpu *cpu : cpus) {
      Observed &seen = Of(cpu);
      ASSERT_TRUE(WaitFor([&] { return ORBEL_isrunning(cpu) == 0; })) << "the counting program did not end";
      EXPECT_EQ(seen.countOut.load(), kCountLimit);
      EXPECT_EQ(seen.lastCount.load(), kCountLimit);
      ASSERT_EQ(ORBEL_start(cpu), 1);
      ASSERT_TRUE(WaitFor([&] { return ORBEL_isrunning(cpu) == 0; }));
      EXPECT_EQ(seen.countOut.load(), kCountLimit) << "a run started at the end of the program did something";
    }
  }
}

TEST(LifecycleStress, SixtyFourInstancesFromEightThreads) {
  std::array<Observed, kHostThreads * kInstancesPerThread> observed;
  std::vector<std::vector<ORBEL_cpu *>> cpusOf(kHostThreads);
  for (int t = 0; t < kHostThreads; ++t) {
    for (int i = 0; i < kInstancesPerThread; ++i) {
      ORBEL_cpu *cpu = ORBEL_new();
      ASSERT_NE(cpu, nullptr);
      observedBy[cpu] = &observed[size_t(t * kInstancesPerThread + i)];
      ORBEL_addioporthandler(cpu, stress::kLoopPort, LoopPort);
      ORBEL_addioporthandler(cpu, stress::kCountPort, CountPort);
      cpusOf[size_t(t)].push_back(cpu);
    }
  }

  std::vector<std::thread> hosts;
  for (int t = 0; t < kHostThreads; ++t) hosts.emplace_back(DriveInstances, std::cref(cpusOf[size_t(t)]));
  for (std::thread &host : hosts) host.join();

  // Freed from several threads at once, some of them while running.
  std::vector<std::thread> freeing;
  for (int t = 0; t < kHostThreads; ++t) {
    freeing.emplace_back([&cpus = cpusOf[size_t(t)], t] {
      const std::vector<uint8_t> endless = stress::EndlessPortLoop();
      for (ORBEL_cpu *cpu : cpus) {
        if (t % 2) {
          ORBEL_setcode(cpu, endless.data(), int32_t(endless.size()));
          Of(cpu).Clear();
          ORBEL_start(cpu);
        }
        ORBEL_free(cpu);
      }
    });
  }
  for (std::thread &thread : freeing) thread.join();
  for (const Observed &seen : observed) EXPECT_EQ(seen.faults.load(), 0u);
  observedBy.clear();
}

}  // namespace
