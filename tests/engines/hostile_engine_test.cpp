// Stops and hostile images on every engine: registers and targets at their
// limits, calls as deep as the call stack goes (which must not touch the
// machine stack) and a data stack that fills, `exit` and a run resumed
// after it, budgets around the JIT's slice and up to the largest, a stop
// request ending a budgeted endless loop, long straight-line streams and a
// stream of many JIT regions (also beyond the JIT's code cap), and runs on
// small machine stacks that prove no handler calls the next one and the
// JIT's native call frames stay within the thread's stack.
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "engine_harness.h"
#include "program_build.h"
#include "program_builder.h"
#include "read_file.h"
#include "threaded/threaded_program.h"

namespace orbelrt::enginetest {
namespace {

using test::Program;
using namespace test;  // the form names

// Runs the image on every contender, without a budget and with `budget`,
// and compares each with the reference engine.
void OnEveryEngine(const std::vector<uint8_t> &image, const std::string &what, uint64_t budget = 0,
                   const RunOptions &base = {}, unsigned variations = kPlain) {
  for (uint64_t b : {uint64_t{0}, budget}) {
    RunOptions options = base;
    options.budget = b;
    const Outcome want = RunOn(kReference, image, options);
    for (const Contender &contender : Contenders(variations))
      ExpectSame(want, RunOn(contender, image, options), what + " on " + contender.name + " budget " + std::to_string(b));
    if (b == budget) break;
  }
}

std::vector<uint8_t> BenchImage(const std::string &name) {
  return SourceImage(orbeltest::ReadFile(std::string(ORBEL_SOURCE_DIR) + "/bench/suite/programs/" + name + ".orb"));
}

TEST(EngineHostile, RegistersAtTheEndOfTheLargestFile) {
  const uint32_t last = kMaxRegisterCount - 1;
  Program p;
  p.Add(kUM2, Opcode::Set, {last, 7}).Add(kURR, Opcode::Add, {last, last, 0}).Add(kU, Opcode::Inc, {last});
  p.Add(kUR, Opcode::Set, {1, last});
  OnEveryEngine(p.Image(kMaxRegisterCount), "last register");
  Rig rig(p.Image(kMaxRegisterCount));
  rig.Run();
  EXPECT_EQ(rig.cpu().registers[1], 8u);
  // One beyond the file: the image is refused and the empty program runs.
  Program beyond;
  beyond.Add(kUM2, Opcode::Set, {last + 1, 7});
  OnEveryEngine(beyond.Image(kMaxRegisterCount), "register beyond the file");
}

TEST(EngineHostile, TargetsAtTheEndAndOnEveryInstruction) {
  // Jumps to the end of the stream, to itself with a counter, and a ret to
  // the end: every target kind the validator allows.
  Program p;
  p.Add(kUM2, Opcode::Set, {1, 100});  // 0
  p.Add(kUM, Opcode::Cmp, {0});        // 12
  p.Add(kU, Opcode::Dec, {1});         // 20
  p.Add(kUL, Opcode::Jne, {1, 20});    // 28
  p.Add(kL, Opcode::Call, {0});        // 40: to the last instruction
  p.Add(kL, Opcode::Jmp, {0});         // 48: to the end
  p.Add(kU, Opcode::Ret, {0});         // 56
  p.Patch(4, 0, 56).Patch(5, 0, p.Here());
  OnEveryEngine(p.Image(), "targets", 50);
}

// Both stacks filled to kDeepestStack: the run stops on the call or push
// that finds its stack full, where the reference engine stops.
RunOptions DeepestStacks() {
  RunOptions options;
  options.prepare = [](VirtualCpu &cpu) {
    cpu.callStack.SetDepthLimit(kDeepestStack);
    cpu.dataStack.SetDepthLimit(kDeepestStack);
  };
  return options;
}

TEST(EngineHostile, CallsAsDeepAsTheCallStackGoes) {
  Program p;  // a call to itself, counting
  p.Add(kU, Opcode::Inc, {1}).Add(kL, Opcode::Call, {0});
  OnEveryEngine(p.Image(), "call to itself", uint64_t{1} << 30, DeepestStacks());
  const Outcome end = RunOn(kReference, p.Image(), DeepestStacks());
  EXPECT_FALSE(end.finished);
  EXPECT_EQ(end.state.endReason, ORBEL_END_CALL_STACK_FULL);
  EXPECT_EQ(end.state.endPc, 8u);
  EXPECT_EQ(end.state.callStack.size(), kDeepestStack);
  EXPECT_EQ(end.state.registers[1], kDeepestStack + 1);
}

TEST(EngineHostile, ADataStackThatFillsStopsOnThePush) {
  Program p;  // push r1, inc r1, again
  p.Add(kU, Opcode::Push, {1}).Add(kU, Opcode::Inc, {1}).Add(kL, Opcode::Jmp, {0});
  OnEveryEngine(p.Image(), "push loop", uint64_t{1} << 30, DeepestStacks());
  const Outcome end = RunOn(kReference, p.Image(), DeepestStacks());
  EXPECT_EQ(end.state.endReason, ORBEL_END_DATA_STACK_FULL);
  EXPECT_EQ(end.state.endPc, 0u);
  EXPECT_EQ(end.state.dataStack.size(), kDeepestStack);
  EXPECT_EQ(end.state.dataStack.back(), kDeepestStack - 1);
}

// A ret that finds the call stack empty goes to address 0; when it stands
// there itself, it goes to itself and the loop runs until the budget ends
// it (the threaded engine once took "to itself" for a stop after one).
TEST(EngineHostile, ARetAtAddressZeroOnAnEmptyCallStackLoopsOnItself) {
  Program p;  // ret (to itself), then an exit it never reaches
  p.Add(kU, Opcode::Ret, {0}).Add(kU, Opcode::Exit, {7});
  RunOptions options;
  options.budget = 5000;
  const Outcome want = RunOn(kReference, p.Image(), options);
  EXPECT_EQ(want.state.endReason, ORBEL_END_BUDGET);
  EXPECT_EQ(want.state.executed, 5000u);
  EXPECT_EQ(want.state.pc, 0u);
  for (const Contender &contender : Contenders(kPlain))
    ExpectSame(want, RunOn(contender, p.Image(), options), "ret at address 0 on " + contender.name);
}

TEST(EngineHostile, ExitStopsAfterItselfAndAResumedRunGoesOn) {
  const std::vector<uint8_t> image =
      SourceImage("var {[a]}\nset u[a] 5\nexit 3\ninc u[a]\nsiop 0\nout u[a]\nexit 4\nset u[a] 9\n");
  RunOptions once;  // resumed once, on `next`
  const Contender *next = &kReference;
  once.afterStop = [&](VirtualCpu &, int run) { return run == 0 ? next : nullptr; };
  const Outcome want = RunOn(kReference, image, once);
  EXPECT_EQ(want.output, "6\n");
  EXPECT_EQ(want.state.endReason, ORBEL_END_EXIT);
  EXPECT_EQ(want.state.exitValue, 4u);
  for (const Contender &contender : Contenders()) {
    next = &kReference;
    ExpectSame(want, RunOn(contender, image, once), contender.name + ", resumed on the reference engine");
    next = &contender;
    ExpectSame(want, RunOn(kReference, image, once), "resumed on " + contender.name);
  }
}

// Budgets below, at and beyond the slice the JIT counts down in, on a loop,
// a recursion and an array program: the run stops at the reference
// engine's pc with the same count, and runs resumed with the same budget
// each time go on to the same end.
TEST(EngineHostile, BudgetsStopWhereTheReferenceStops) {
  const std::pair<const char *, const char *> programs[] = {{"loop", "20000"}, {"fib", "12"}, {"sieve", "3000 2"}};
  for (const auto &[name, input] : programs) {
    const std::vector<uint8_t> image = BenchImage(name);
    for (const uint64_t budget : {uint64_t{0}, uint64_t{1}, uint64_t{2}, uint64_t{4095}, uint64_t{4096},
                                  uint64_t{4097}, uint64_t{12345}, uint64_t{40001}, uint64_t{1} << 40,
                                  // around the JIT's cold stretches (runs of the reference engine)
                                  uint64_t{1023}, uint64_t{1024}, uint64_t{1025}, uint64_t{2049}}) {
      RunOptions options;
      options.input = input;
      // Budget 0 set: used up before the first instruction.
      options.prepare = [budget](VirtualCpu &cpu) {
        cpu.budgetSet = true;
        cpu.budget = budget;
      };
      const Outcome want = RunOn(kReference, image, options);
      int resumptions = 0;
      RunOptions resumed = options;
      resumed.again = [&](VirtualCpu &cpu) {
        if (cpu.lastEnd.reason != ORBEL_END_BUDGET || budget == 0 || ++resumptions > 100000) return false;
        cpu.budget = budget;
        return true;
      };
      const Outcome wantEnd = RunOn(kReference, image, resumed);
      for (const Contender &contender : Contenders()) {
        const std::string what = std::string(name) + " on " + contender.name + " with a budget of " + std::to_string(budget);
        ExpectSame(want, RunOn(contender, image, options), what);
        resumptions = 0;
        ExpectSame(wantEnd, RunOn(contender, image, resumed), what + ", resumed");
      }
    }
  }
}

TEST(EngineHostile, BudgetsUpToTheLargest) {
  Program p;  // a loop of 3 × 100,000 instructions
  p.Add(kUM2, Opcode::Set, {1, 100000}).Add(kUM, Opcode::Cmp, {0}).Add(kU, Opcode::Dec, {1}).Add(kUL, Opcode::Jne, {1, 20});
  for (uint64_t budget : {uint64_t{1} << 63, (uint64_t{1} << 63) + 5, ~uint64_t{0}}) {
    OnEveryEngine(p.Image(), "budget " + std::to_string(budget), budget);
    for (const Contender &contender : Contenders())
      EXPECT_EQ(RunOn(contender, p.Image(), "", budget).state.budgetLeft, budget - 200002) << contender.name;
  }
}

// An endless loop with a budget it would take minutes to use up, stopped
// by a request from another thread: the request is honoured, and the
// budget left counts what ran.
TEST(EngineHostile, AStopEndsABudgetedEndlessLoop) {
  const std::vector<uint8_t> image = SourceImage("var {[a]}\nloop:\ninc u[a]\njmp l[loop]\n");
  constexpr uint64_t kBudget = uint64_t{1} << 40;
  for (const Contender &contender : Contenders()) {
    std::atomic<VirtualCpu *> running{nullptr};
    std::thread stopper([&] {
      while (running.load() == nullptr) std::this_thread::yield();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      running.load()->stopRequested.store(true);
    });
    RunOptions options;
    options.budget = kBudget;
    options.prepare = [&](VirtualCpu &cpu) { running.store(&cpu); };
    const Outcome stopped = RunOn(contender, image, options);
    stopper.join();
    EXPECT_FALSE(stopped.finished) << contender.name;
    EXPECT_LT(stopped.state.budgetLeft, kBudget) << contender.name;
    EXPECT_EQ(stopped.state.executed, kBudget - stopped.state.budgetLeft) << contender.name;
  }
}

TEST(EngineHostile, LongStraightLineStream) {
  // 2 Mi instructions without a transfer: poll records every kPollSpacing.
  Program p;
  for (int i = 0; i < (2 << 20); ++i) p.Add(i % 3 == 0 ? test::kU : test::kF, i % 2 ? Opcode::Inc : Opcode::Dec, {uint32_t(1 + i % 5)});
  const std::vector<uint8_t> image = p.Image();
  OnEveryEngine(image, "straight line", (1 << 20) + 12345);
  const std::unique_ptr<HeldProgram> held = DecodeThreaded(p.Stream());
  ASSERT_NE(held, nullptr);
  const ThreadedProgram &decoded = held->value;
  EXPECT_EQ(decoded.pollRecords, (size_t(2) << 20) / kPollSpacing - 1);
  EXPECT_LE(decoded.Bytes(), 4 * p.Stream().size() + decoded.pollRecords * sizeof(ThreadedRecord) + 28);
}

// Straight-line code over many JIT regions, with a loop around it all; and
// the same where the JIT's code cap cuts translation short.
TEST(EngineHostile, AStreamOfManyRegionsRunsWhole) {
  std::string source = "var {[a], [b], [k]}\nset u[k] 3\ntop:\n";
  for (int i = 0; i < 5000; ++i) source += i % 2 ? "add u[a] u[b]\n" : "inc u[b]\n";
  source += "dec u[k]\ncmp 0\njne u[k] l[top]\nsiop 0\nout u[a] u[b]\n";
  const std::vector<uint8_t> image = SourceImage(source);
  EXPECT_EQ(RunOn(kReference, image).output, "28128750 7500\n");
  OnEveryEngine(image, "many regions", 0, {}, kCodeCaps);
}

// Deep runs on a thread with a small machine stack: a handler that called
// the next one instead of jumping to it would overflow 64 KiB within a few
// thousand instructions, and the JIT's native call frames beside the VM's
// must stay within 192 KiB.
void *RunOnSmallStack(void *rig) {
  static_cast<Rig *>(rig)->Run();
  return nullptr;
}

TEST(EngineHostile, SmallMachineStack) {
  Program nested;  // 1 Mi + 1 nested calls, then as many returns
  nested.Add(kUM2, Opcode::Set, {1, 1 << 20});  // 0
  nested.Add(kUM, Opcode::Cmp, {0});            // 12
  nested.Add(kL, Opcode::Call, {36});           // 20
  nested.Add(kL, Opcode::Jmp, {80});            // 28: to the end
  nested.Add(kUL, Opcode::Je, {1, 64});         // 36
  nested.Add(kU, Opcode::Dec, {1});             // 48
  nested.Add(kL, Opcode::Call, {36});           // 56
  nested.Add(kU, Opcode::Inc, {2});             // 64
  nested.Add(kU, Opcode::Ret, {0});             // 72
  ASSERT_EQ(nested.Here(), 80u);
  const struct {
    const char *name;
    std::vector<uint8_t> image;
    size_t stackBytes;
  } cases[] = {
      {"nested calls", nested.Image(), 64 << 10},
      {"recursion", SourceImage("var {[n], [depth]}\nset u[n] 200000\ncall l[down]\nsiop 0\nout u[depth]\nexit 0\n"
                                "down:\n  cmp 0\n  je u[n] l[bottom]\n  dec u[n]\n  inc u[depth]\n  call l[down]\n"
                                "  inc u[n]\nbottom:\n  ret 0\n"),
       192 << 10},
  };
  const Outcome nestedEnd = RunOn(kReference, cases[0].image);
  EXPECT_EQ(nestedEnd.state.registers[2], (1u << 20) + 1);
  EXPECT_EQ(nestedEnd.state.pc, nested.Here());
  EXPECT_EQ(RunOn(kReference, cases[1].image).output, "200000\n");
  for (const auto &c : cases) {
    const Outcome want = &c == &cases[0] ? nestedEnd : RunOn(kReference, c.image);
    for (const EngineChoice &engine : AvailableEngines()) {
      Rig rig(c.image);
      ASSERT_TRUE(rig.Use(engine.index));
      pthread_attr_t attributes;
      pthread_attr_init(&attributes);
      pthread_attr_setstacksize(&attributes, c.stackBytes);
      pthread_t thread;
      ASSERT_EQ(pthread_create(&thread, &attributes, RunOnSmallStack, &rig), 0);
      pthread_join(thread, nullptr);
      pthread_attr_destroy(&attributes);
      Outcome got = rig.Observe();
      got.finished = want.finished;  // Run cleared the stop request
      ExpectSame(want, got, std::string(c.name) + " on " + engine.name);
    }
  }
}


// A ret on an empty call stack goes to address 0, or stops on the ret when
// the instance asks for it; every engine agrees, with and without a budget,
// and a run resumed with the stop turned off goes on as if it never stopped.
TEST(EngineHostile, RetOnAnEmptyCallStack) {
  // Falls into `sub` twice: once called, once from above with no return
  // address; back at 0 the count grows until the jump to the end.
  const std::vector<uint8_t> image = SourceImage(
      "var {[a]}\ncmp 3\njl u[a] l[sub]\nexit 7\nsub:\ninc u[a]\ncall l[inner]\ninner:\nret 0\n");
  // Addresses: cmp 0, jl 8, exit 20, inc 28, call 36, ret 44.
  constexpr uint32_t kRet = 44;
  struct Case {
    const char *what;
    bool stop;           // the option on from the start
    bool offAfterFirst;  // turned off at the first stop, the run resumed
    uint8_t reason;
    uint32_t pc;
    uint32_t a;          // u[a] at the end
  };
  const Case cases[] = {
      {"off", false, false, ORBEL_END_EXIT, 28, 3},
      {"on", true, false, ORBEL_END_EMPTY_RET, kRet, 1},
      {"on, then off", true, true, ORBEL_END_EXIT, 28, 3},
  };
  for (const Case &c : cases) {
    RunOptions options;
    options.prepare = [&c](VirtualCpu &cpu) { cpu.emptyRetStop = c.stop; };
    const Contender *next = &kReference;
    options.afterStop = [&](VirtualCpu &cpu, int) -> const Contender * {
      if (!c.offAfterFirst || !cpu.emptyRetStop) return nullptr;
      cpu.emptyRetStop = false;
      return next;
    };
    const Outcome want = RunOn(kReference, image, options);
    EXPECT_EQ(want.state.endReason, c.reason) << c.what;
    EXPECT_EQ(want.state.endPc, c.reason == ORBEL_END_EXIT ? 20u : c.pc) << c.what;
    EXPECT_EQ(want.state.registers[0], c.a) << c.what;
    EXPECT_TRUE(want.state.callStack.empty()) << c.what;
    if (c.reason == ORBEL_END_EMPTY_RET) {
      EXPECT_EQ(want.state.pc, kRet) << c.what;
    }
    const std::vector<Contender> contenders = Contenders(kCachedRegisters);
    for (const Contender &contender : contenders) {
      next = &contender;
      ExpectSame(want, RunOn(contender, image, options), std::string(c.what) + " on " + contender.name);
    }
    next = &kReference;  // OnEveryEngine's runs resume on the reference engine
    OnEveryEngine(image, c.what, 5, options);
  }
}

}  // namespace
}  // namespace orbelrt::enginetest
