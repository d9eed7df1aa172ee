// Many instances created, run and freed from several host threads at once.
#include <atomic>

#include "host_harness.h"

namespace orbelrt::test {
namespace {

// r1 = sum of 1..r2 for r2 = n (immediate), then out r1.
Program SumTo(uint32_t n) {
  Program p;
  p.Add(kUM2, Opcode::Set, {2, n})   // 0
      .Add(kUM, Opcode::Cmp, {0})    // 12
      .Add(kUR, Opcode::Add, {1, 2})  // 20
      .Add(kU, Opcode::Dec, {2})      // 32
      .Add(kUL, Opcode::Jne, {2, 20})  // 40
      .Add(kU, Opcode::Out, {1});      // 52
  return p;
}

TEST(Concurrency, ManyInstancesFromSeveralThreads) {
  constexpr int kThreads = 6, kRounds = 20;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &failures] {
      for (int round = 0; round < kRounds; ++round) {
        const uint32_t n = 100 + 37 * t + round;
        ORBEL_cpu *finished = ORBEL_new();
        ORBEL_cpu *endless = ORBEL_new();
        if (!finished || !endless) {
          ++failures;
          return;
        }
        ORBEL_addioporthandler(finished, 0, OutputLog::Handler);
        SetCode(finished, round % 2 ? SumTo(n).CompressedImage() : SumTo(n).Image());
        SetCode(endless, CountingForever().Image());
        ORBEL_start(endless);
        if (ORBEL_start(finished) != 1 || !WaitUntilIdle(finished)) ++failures;
        const std::vector<uint32_t> out = OutputLog::Get().Values(finished);
        if (out != std::vector<uint32_t>{n * (n + 1) / 2}) ++failures;
        if (round % 3 == 0) ORBEL_pause(endless);
        ORBEL_free(endless);  // running or paused
        ORBEL_free(finished);
        OutputLog::Get().Forget(finished);
      }
    });
  }
  for (std::thread &thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
}

TEST(Concurrency, CallsOnOneInstanceFromSeveralThreads) {
  ORBEL_cpu *cpu = ORBEL_new();
  ORBEL_addioporthandler(cpu, 0, OutputLog::Handler);
  SetCode(cpu, CountingForever().Image());
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      while (!stop.load()) {
        switch (t) {
          case 0: ORBEL_start(cpu); break;
          case 1: ORBEL_pause(cpu); break;
          case 2: ORBEL_resume(cpu); break;
          default: ORBEL_isrunning(cpu); break;
        }
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  stop.store(true);
  for (std::thread &thread : threads) thread.join();
  ORBEL_pause(cpu);
  // Whatever the interleaving, the program ran as one sequence.
  std::vector<uint32_t> out = OutputLog::Get().Values(cpu);
  for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], i + 1);
  ORBEL_free(cpu);
  OutputLog::Get().Forget(cpu);
}

// Reset and setcode replace the program state only once no run can be in
// progress, even while another thread keeps starting it (ThreadSanitizer
// reports any overlap with the worker).
TEST(Concurrency, ResetAndSetcodeRaceWithStart) {
  ORBEL_cpu *cpu = ORBEL_new();
  ORBEL_addioporthandler(cpu, 0, OutputLog::Handler);
  const std::vector<uint8_t> images[2] = {CountingForever().Image(), SumTo(50).CompressedImage()};
  std::atomic<bool> stop{false};
  std::thread starter([&] {
    while (!stop.load()) {
      ORBEL_start(cpu);
      ORBEL_resume(cpu);
    }
  });
  for (int i = 0; i < 3000; ++i) {
    if (i % 2) ORBEL_reset(cpu);
    else SetCode(cpu, images[(i / 2) % 2]);
  }
  stop.store(true);
  starter.join();
  // The instance is still sound: a fresh load runs once, correctly.
  SetCode(cpu, SumTo(50).Image());
  OutputLog::Get().Forget(cpu);
  ASSERT_EQ(ORBEL_start(cpu), 1);
  ASSERT_TRUE(WaitUntilIdle(cpu));
  EXPECT_EQ(OutputLog::Get().Values(cpu), std::vector<uint32_t>{1275});
  ORBEL_free(cpu);
  OutputLog::Get().Forget(cpu);
}

}  // namespace
}  // namespace orbelrt::test
