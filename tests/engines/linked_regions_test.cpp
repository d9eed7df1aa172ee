// Transfers between translated regions that go straight from one region to
// the next without the engine loop: programs whose hot loops cross from
// region to region by every kind of transfer (a jump, a taken branch, the
// end of a window, a call, a return, a jump out of a called procedure),
// with integer and float values live across the crossing. Every engine
// holds the reference engine's state at the end, at budget stops every few
// instructions with a single step after each, and at pauses that land in
// the chain.
#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>

#include "engine.h"
#include "engine_harness.h"
#include "jit_engine.h"
#include "jit_state.h"
#include "program_build.h"

namespace orbelrt::enginetest {
namespace {

// More instructions than one region holds, never run: what comes after it
// is in a region of its own.
std::string Gap() {
  std::string out;
  for (int k = 0; k < 1100; ++k) out += "  add u[s] u[i]\n";
  return out;
}

struct LinkCase {
  const char *what;
  std::string source;  // "N" is the loop's trip count
  uint32_t trips = 60;  // for the budget stops
};

const LinkCase kCases[] = {
    {"a jump to a later region and one back",
     "var {[i], [s]}\ntop:\n  inc u[i]\n  jmp l[far]\nback:\n  cmp N\n  jl u[i] l[top]\n  exit 0\n" + Gap() +
         "far:\n  add u[s] 7\n  jmp l[back]\n"},
    {"a taken branch to a later region",
     "var {[i], [s], [t]}\ntop:\n  inc u[i]\n  inc u[s]\n  cmp 2\n  jl u[s] l[far]\n  set u[s] 0\n  cmp N\n  jl u[i] l[top]\n"
     "  exit 0\n" + Gap() + "far:\n  add u[t] u[i]\n  cmp N\n  jl u[i] l[top]\n"},
    {"the end of a window",
     "var {[i], [s]}\ntop:\n" + Gap() + "  inc u[i]\n  cmp N\n  jl u[i] l[top]\n", 3},
    {"a call to and a return from another region",
     "var {[i], [s]}\ntop:\n  call l[f]\n  inc u[i]\n  cmp N\n  jl u[i] l[top]\n  exit 0\n" + Gap() +
         "f:\n  add u[s] u[i]\n  push u[s]\n  pop u[s]\n  ret 0\n"},
    {"a jump out of a procedure called natively",
     "var {[i], [s]}\ntop:\n  call l[g]\n  inc u[i]\n  cmp N\n  jl u[i] l[top]\n  exit 0\ng:\n  add u[s] 3\n  jmp l[far]\n" +
         Gap() + "far:\n  add u[s] u[i]\n  ret 0\n"},
    {"floats live across the crossing",
     "var {[i], [s], [x], [y]}\nset f[x] 0.5\nset f[y] 1.25\ntop:\n  add f[x] f[y]\n  mul f[y] 0.875\n  jmp l[far]\n"
     "back:\n  inc u[i]\n  cmp N\n  jl u[i] l[top]\n  fti i[s] i[x]\n  exit 0\n" +
         Gap() + "far:\n  mul f[x] 0.5\n  sub f[y] f[x]\n  add f[y] 1\n  jmp l[back]\n"},
};

std::vector<uint8_t> Build(const LinkCase &link, uint32_t trips) {
  std::string source = link.source;
  for (size_t at = source.find("cmp N"); at != std::string::npos; at = source.find("cmp N", at))
    source.replace(at + 4, 1, std::to_string(trips));
  const orbeltest::CompiledProgram program = orbeltest::Compile(source, false);
  EXPECT_TRUE(program.ok) << link.what << ": " << program.error;
  return program.image;
}

// The JIT with every place translated on first entry, for the test's scope.
class TranslatedAtOnce {
 public:
  TranslatedAtOnce() : saved_(Limits()) { Limits().hotVisits = 1; }
  ~TranslatedAtOnce() { Limits() = saved_; }

 private:
  JitLimits saved_;
};

TEST(JitLinkedRegions, TheLoopCrossesRegionsWithoutTheEngineLoop) {
  const TranslatedAtOnce translated;
  for (const LinkCase &link : kCases) {
    const std::vector<uint8_t> image = Build(link, 300);
    for (const uint64_t budget : {uint64_t{0}, uint64_t{1} << 40}) {
      Rig rig(image);
      ASSERT_TRUE(rig.Use(FindEngine("jit")));
      rig.cpu().budgetSet = budget != 0;
      rig.cpu().budget = budget;
      rig.RunOnce();
      const JitState *state = JitStateOf(rig.cpu());
      ASSERT_NE(state, nullptr) << link.what;
      EXPECT_GE(state->regions.size(), 2u) << link.what;
      // 300 crossings each way; the engine loop only starts each region once
      // (and the budget's slices, of 4,096 instructions, may come back to it).
      EXPECT_LT(state->regionEntries, 20u) << link.what << (budget ? ", with a budget" : "");
      Outcome got = rig.Observe();
      got.finished = !rig.cpu().stopRequested.load();  // as RunOn has it
      ExpectSame(RunOn(kReference, image, "", budget), got, link.what);
    }
  }
}

TEST(JitLinkedRegions, BudgetStopsAndStepsInsideLinkedCode) {
  for (const LinkCase &link : kCases) {
    const std::vector<uint8_t> image = Build(link, link.trips);
    const Outcome whole = RunOn(kReference, image);
    // Budget stops every `every` instructions, each followed by one step
    // (always the reference engine's), until the program ends.
    auto stepped = [&](const Contender &contender, uint64_t every) {
      RunOptions options;
      options.budget = every;
      options.maxRuns = 100000;
      options.again = [every](VirtualCpu &cpu) {
        if (cpu.budget != 0 || cpu.pc >= cpu.code.size() || EndedByItself(cpu.lastEnd.reason)) return false;
        cpu.lastEnd = RunEnd{};
        StepReference(cpu);
        if (EndedByItself(cpu.lastEnd.reason) || cpu.pc >= cpu.code.size()) return false;
        cpu.budget = every;
        return true;
      };
      return RunOn(contender, image, options);
    };
    for (const Contender &contender : Contenders(kCachedRegisters)) {
      ExpectSame(whole, RunOn(contender, image), std::string(link.what) + " on " + contender.name);
      for (const uint64_t every : {1u, 7u, 37u, 1000u}) {
        const std::string what = std::string(link.what) + " on " + contender.name + ", a step every " + std::to_string(every);
        ExpectSame(stepped(kReference, every), stepped(contender, every), what);
      }
    }
  }
}

// Pauses requested from another thread at random moments while a loop
// crosses regions some millions of times. Without a budget the pause must
// land (in some of these loops no region has a backward jump of its own:
// only the linked transfers test the stop flag). With a budget set and never used
// up, each paused state is also the reference engine's after as many
// instructions as the budget counted, and the run resumed after each
// pause goes on from there.
TEST(JitLinkedRegions, PausesInsideAChainOfLinkedRegions) {
  const TranslatedAtOnce translated;
  constexpr uint64_t kLargeBudget = uint64_t{1} << 40;
  std::mt19937 rng(11);
  for (const LinkCase &link : kCases) {
    // Long enough (a tenth of a second at the least) for a pause to land
    // even when the pausing thread waits for the processor on a loaded
    // machine; the test stops resuming after a few pauses.
    const std::vector<uint8_t> image = Build(link, 100000000);
    for (const bool budget : {false, true}) {
      const std::string what = std::string(link.what) + (budget ? ", with a budget" : "");
      Rig rig(image);
      ASSERT_TRUE(rig.Use(FindEngine("jit")));
      VirtualCpu &cpu = rig.cpu();
      cpu.budgetSet = budget;
      cpu.budget = budget ? kLargeBudget : 0;
      int pauses = 0;
      for (int attempt = 0; attempt < 200 && pauses < 8; ++attempt) {
        const auto delay = std::chrono::microseconds(20 + rng() % 200);
        std::atomic<bool> ran{false};
        std::thread pauser([&] {
          while (!ran.load()) std::this_thread::yield();
          std::this_thread::sleep_for(delay);
          cpu.stopRequested.store(true);
        });
        ran.store(true);
        rig.RunOnce();
        pauser.join();
        if (!cpu.stopRequested.load()) break;  // the program ended first
        cpu.stopRequested.store(false);
        if (EndedByItself(cpu.lastEnd.reason)) break;
        ++pauses;
        if (!budget) continue;
        const uint64_t executed = kLargeBudget - cpu.budget;
        const Outcome paused = rig.Observe();
        Rig replay(image);
        if (executed > 0) replay.Run(executed);
        const Outcome at = replay.Observe();
        const std::string where = what + ", paused after " + std::to_string(executed);
        EXPECT_EQ(at.state.pc, paused.state.pc) << where;
        EXPECT_EQ(at.state.compareValue, paused.state.compareValue) << where;
        EXPECT_TRUE(at.state.registers == paused.state.registers) << where;
        EXPECT_TRUE(at.state.callStack == paused.state.callStack) << where;
        EXPECT_TRUE(at.state.dataStack == paused.state.dataStack) << where;
      }
      EXPECT_GT(pauses, 0) << what;
    }
  }
}

}  // namespace
}  // namespace orbelrt::enginetest
