// Stops in the middle of a JIT run: a stop request arriving at random
// moments, after which the run goes on alternately on the JIT and on the
// reference engine, ends with the traffic and state of one uninterrupted
// reference run; a full call stack (16 Mi calls deep, which must not
// touch the machine stack) and a full data stack stop where the reference
// engine stops; a stream longer than one region runs whole.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include <pthread.h>

#include "engine_run.h"
#include "jit_state.h"
#include "program_build.h"
#include "read_file.h"

namespace orbeljit {
namespace {

// Under the sanitizers every growth of a stack copies it whole, so the
// deepest stacks take minutes there: sanitizer builds stop at 1 Mi.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif
constexpr uint32_t kDeepest = kSanitized ? 1u << 20 : 16u << 20;

RunOptions DepthLimited() {
  RunOptions options;
  options.prepare = [](orbelrt::VirtualCpu &cpu) {
    cpu.callStack.SetDepthLimit(kDeepest);
    cpu.dataStack.SetDepthLimit(kDeepest);
  };
  return options;
}

std::vector<uint8_t> BenchImage(const char *name, bool optimize) {
  const auto compiled = orbeltest::Compile(
      orbeltest::ReadFile(std::string(ORBEL_BENCH_PROGRAMS_DIR) + "/" + name + ".orb"), optimize);
  EXPECT_TRUE(compiled.ok) << compiled.error;
  return compiled.image;
}

std::vector<uint8_t> SourceImage(const std::string &source) {
  const auto compiled = orbeltest::Compile(source, false);
  EXPECT_TRUE(compiled.ok) << compiled.error;
  return compiled.image;
}

struct PausedProgram {
  const char *name;
  const char *input;
};

class PauseTorture : public testing::TestWithParam<PausedProgram> {};

// Also with a budget that is never used up, where the translated code tests
// the stop flag only as it takes each new slice of it.
TEST_P(PauseTorture, ResumingOnEitherEngineEndsAsOneReferenceRun) {
  const std::vector<uint8_t> image = BenchImage(GetParam().name, false);
  for (const uint64_t budget : {uint64_t{0}, uint64_t{1} << 40}) {
    RunOptions options;
    options.input = GetParam().input;
    options.prepare = [budget](orbelrt::VirtualCpu &cpu) {
      cpu.budgetSet = budget != 0;
      cpu.budget = budget;
    };
    const FinalState expected = RunOn(RunReferenceEngine, image, options);
    ASSERT_TRUE(expected.finished);

    for (int seed = 1; seed <= 3; ++seed) {
      std::atomic<orbelrt::VirtualCpu *> running{nullptr};
      std::atomic<bool> done{false};
      int stops = 0;
      std::thread pauser([&] {
        std::mt19937 random(seed);
        while (!done.load()) {
          std::this_thread::sleep_for(std::chrono::microseconds(random() % 400));
          if (orbelrt::VirtualCpu *cpu = running.load()) cpu->stopRequested.store(true);
        }
      });
      RunOptions paused = options;
      paused.maxRuns = 1000000;
      paused.prepare = [&](orbelrt::VirtualCpu &cpu) {
        options.prepare(cpu);
        running.store(&cpu);
      };
      paused.afterStop = [&](orbelrt::VirtualCpu &, int run) -> EngineRun {
        ++stops;
        return run % 2 == 0 ? RunReferenceEngine : RunJitEngine;
      };
      FinalState actual = RunOn(RunJitEngine, image, paused);
      running.store(nullptr);
      done.store(true);
      pauser.join();
      // Each run counts only its own part; the budget left counts the whole.
      if (budget != 0) actual.executed = expected.executed;
      EXPECT_EQ(Difference(expected, actual), "") << "seed " << seed << ", budget " << budget << ", " << stops
                                                  << " stops";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Bench, PauseTorture,
                         testing::Values(PausedProgram{"loop", "3000000"}, PausedProgram{"sieve", "200000 3"},
                                         PausedProgram{"mandel", "24 2"}),
                         [](const testing::TestParamInfo<PausedProgram> &info) { return info.param.name; });

TEST(JitStops, CallsSixteenMebiDeepStopAtTheFullCallStackAsTheReferenceDoes) {
  const std::vector<uint8_t> image = SourceImage("var {[n]}\nagain:\n  inc u[n]\n  call l[again]\n");
  const FinalState expected = RunOn(RunReferenceEngine, image, DepthLimited());
  const FinalState actual = RunOn(RunJitEngine, image, DepthLimited());
  EXPECT_EQ(expected.callStack.size(), kDeepest);
  EXPECT_FALSE(expected.finished);
  EXPECT_EQ(Difference(expected, actual), "");
}

// Deep recursion on a thread with a small machine stack: the native call
// frames beside the VM's stay within it.
TEST(JitStops, DeepRecursionOnASmallThreadStack) {
  const std::vector<uint8_t> image = SourceImage(
      "var {[n], [depth]}\nset u[n] 200000\ncall l[down]\nsiop 0\nout u[depth]\nexit 0\n"
      "down:\n  cmp 0\n  je u[n] l[bottom]\n  dec u[n]\n  inc u[depth]\n  call l[down]\n  inc u[n]\nbottom:\n  ret 0\n");
  const FinalState expected = RunOn(RunReferenceEngine, image);
  struct Job {
    const std::vector<uint8_t> *image;
    FinalState result;
  } job{&image, {}};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 192u << 10);
  pthread_t thread;
  ASSERT_EQ(pthread_create(
                &thread, &attributes,
                [](void *argument) -> void * {
                  auto *j = static_cast<Job *>(argument);
                  j->result = RunOn(RunJitEngine, *j->image);
                  return nullptr;
                },
                &job),
            0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
  EXPECT_EQ(expected.output, "200000\n");
  EXPECT_EQ(Difference(expected, job.result), "");
}

TEST(JitStops, ADataStackThatFillsStopsOnThePush) {
  const std::vector<uint8_t> image = SourceImage("var {[n]}\nagain:\n  push u[n]\n  inc u[n]\n  jmp l[again]\n");
  const FinalState expected = RunOn(RunReferenceEngine, image, DepthLimited());
  const FinalState actual = RunOn(RunJitEngine, image, DepthLimited());
  EXPECT_EQ(expected.dataStack.size(), kDeepest);
  EXPECT_EQ(Difference(expected, actual), "");
}

TEST(JitStops, ExitStopsAfterItselfAndAResumedRunGoesOn) {
  const std::vector<uint8_t> image =
      SourceImage("var {[a]}\nset u[a] 5\nexit 3\ninc u[a]\nsiop 0\nout u[a]\nexit 4\nset u[a] 9\n");
  RunOptions options;
  options.afterStop = [](orbelrt::VirtualCpu &, int run) -> EngineRun { return run == 0 ? RunJitEngine : nullptr; };
  const FinalState expected = RunOn(RunReferenceEngine, image, options);
  options.afterStop = [](orbelrt::VirtualCpu &, int run) -> EngineRun { return run == 0 ? RunReferenceEngine : nullptr; };
  const FinalState actual = RunOn(RunJitEngine, image, options);
  EXPECT_EQ(expected.output, "6\n");
  EXPECT_EQ(Difference(expected, actual), "");
}

// Budgets below, at and beyond the slice the JIT counts down in, on a loop,
// a recursion and an array program: the run stops at the reference
// engine's pc with the same count, and runs resumed with a new budget each
// time go on to the same end.
TEST(JitStops, BudgetsStopWhereTheReferenceStops) {
  const std::pair<const char *, const char *> programs[] = {{"loop", "20000"}, {"fib", "12"}, {"sieve", "3000 2"}};
  for (const auto &[name, input] : programs) {
    const std::vector<uint8_t> image = BenchImage(name, false);
    for (const uint64_t budget : {uint64_t{0}, uint64_t{1}, uint64_t{2}, uint64_t{4095}, uint64_t{4096},
                                  uint64_t{4097}, uint64_t{12345}, uint64_t{40001}, uint64_t{1} << 40}) {
      RunOptions options;
      options.input = input;
      options.prepare = [budget](orbelrt::VirtualCpu &cpu) {
        cpu.budgetSet = true;
        cpu.budget = budget;
      };
      const FinalState expected = RunOn(RunReferenceEngine, image, options);
      const FinalState actual = RunOn(RunJitEngine, image, options);
      EXPECT_EQ(Difference(expected, actual), "") << name << " with a budget of " << budget;
      // Resumed with the same budget again and again until the end.
      int resumptions = 0;
      options.again = [&](orbelrt::VirtualCpu &cpu) {
        if (cpu.lastEnd.reason != ORBEL_END_BUDGET || budget == 0 || ++resumptions > 100000) return false;
        cpu.budget = budget;
        cpu.lastEnd = {};
        return true;
      };
      const FinalState expectedEnd = RunOn(RunReferenceEngine, image, options);
      resumptions = 0;
      const FinalState actualEnd = RunOn(RunJitEngine, image, options);
      EXPECT_EQ(Difference(expectedEnd, actualEnd), "") << name << " resumed with budgets of " << budget;
    }
  }
}

// Straight-line code over many regions, with a loop around it all.
// An endless loop with a budget it would take minutes to use up: the stop
// request is honoured, and the budget left counts what ran.
TEST(JitStops, AStopEndsABudgetedEndlessLoop) {
  const std::vector<uint8_t> image = SourceImage("var {[a]}\nloop:\ninc u[a]\njmp l[loop]\n");
  constexpr uint64_t kBudget = uint64_t{1} << 40;
  std::atomic<orbelrt::VirtualCpu *> running{nullptr};
  std::thread pauser([&] {
    while (running.load() == nullptr) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    running.load()->stopRequested.store(true);
  });
  RunOptions options;
  options.prepare = [&](orbelrt::VirtualCpu &cpu) {
    cpu.budgetSet = true;
    cpu.budget = kBudget;
    running.store(&cpu);
  };
  const FinalState stopped = RunOn(RunJitEngine, image, options);
  pauser.join();
  EXPECT_FALSE(stopped.finished);
  EXPECT_LT(stopped.budgetLeft, kBudget);
  EXPECT_EQ(stopped.executed, kBudget - stopped.budgetLeft);
}

TEST(JitStops, AStreamOfManyRegionsRunsWhole) {
  std::string source = "var {[a], [b], [k]}\nset u[k] 3\ntop:\n";
  for (int i = 0; i < 5000; ++i) source += i % 2 ? "add u[a] u[b]\n" : "inc u[b]\n";
  source += "dec u[k]\ncmp 0\njne u[k] l[top]\nsiop 0\nout u[a] u[b]\n";
  const std::vector<uint8_t> image = SourceImage(source);
  const FinalState expected = RunOn(RunReferenceEngine, image);
  EXPECT_EQ(Difference(expected, RunOn(RunJitEngine, image)), "");
  EXPECT_EQ(expected.output, "28128750 7500\n");
}

// Beyond the code cap the run goes on in the reference engine, from
// wherever translation stopped: a cap a little above one region, then one
// below the first.
TEST(JitStops, ProgramsBeyondTheCodeCapRunOnTheReferenceEngine) {
  std::string source = "var {[a], [b], [k]}\nset u[k] 3\ntop:\n";
  for (int i = 0; i < 5000; ++i) source += i % 2 ? "add u[a] u[b]\n" : "inc u[b]\n";
  source += "dec u[k]\ncmp 0\njne u[k] l[top]\nsiop 0\nout u[a] u[b]\n";
  const std::vector<uint8_t> image = SourceImage(source);
  const FinalState expected = RunOn(RunReferenceEngine, image);
  const orbelrt::JitLimits saved = orbelrt::Limits();
  for (const size_t cap : {size_t{24} << 10, size_t{4096}}) {
    orbelrt::Limits().codeCap = cap;
    const FinalState actual = RunOn(RunJitEngine, image);
    orbelrt::Limits() = saved;
    EXPECT_EQ(Difference(expected, actual), "") << "cap " << cap;
  }
}

}  // namespace
}  // namespace orbeljit
