// The JIT's move from the reference engine to translated code, at places
// reached by every kind of transfer: each program runs places cold on the
// reference engine until they are hot, then translated. Stopped by a budget
// at every few instructions across that move, and run whole, every engine
// holds the reference engine's state.
#include <string>

#include "engine.h"
#include "engine_harness.h"
#include "jit_engine.h"
#include "jit_state.h"
#include "program_build.h"

namespace orbelrt::enginetest {
namespace {

struct TierCase {
  const char *what;
  std::string source;
};

// `body` repeated `times` times: straight-line code longer than a cold
// stretch, or than a translated region.
std::string Repeat(const std::string &body, int times) {
  std::string out;
  for (int k = 0; k < times; ++k) out += body;
  return out;
}

const TierCase kCases[] = {
    {"a backward jump", "var {[i], [s]}\ntop:\n  add u[s] u[i]\n  inc u[i]\n  cmp 400\n  jnl u[i] l[done]\n  jmp l[top]\ndone:\n"},
    {"a taken and a not-taken branch",
     "var {[i], [s]}\ntop:\n  inc u[i]\n  cmp 3\n  jl u[s] l[low]\n  set u[s] 0\n  cmp 500\n  jl u[i] l[top]\n  jmp l[done]\n"
     "low:\n  inc u[s]\n  cmp 500\n  jl u[i] l[top]\ndone:\n"},
    {"calls and returns",
     "var {[i], [s]}\ntop:\n  call l[f]\n  inc u[i]\n  cmp 300\n  jl u[i] l[top]\n  exit 0\nf:\n  add u[s] u[i]\n  push u[s]\n  pop u[s]\n  ret 0\n"},
    {"a loop body longer than a region",
     "var {[i], [s]}\ntop:\n" + Repeat("  add u[s] u[i]\n", 1500) + "  inc u[i]\n  cmp 4\n  jl u[i] l[top]\n"},
    {"arrays made while cold, used hot",
     "var {[i], [h], [v], [k], [s]}\nset u[k] 3\n" + Repeat("  anew u[h] 8\n", 40) +
         "top:\n  aset u[h] u[i] u[k]\n  aget u[h] u[v] u[k]\n  add u[s] u[v]\n  inc u[i]\n  cmp 300\n  jl u[i] l[top]\n"},
};

TEST(EngineTier, BudgetStopsAcrossTheMoveToTranslatedCode) {
  for (const TierCase &tier : kCases) {
    const orbeltest::CompiledProgram program = orbeltest::Compile(tier.source, false);
    ASSERT_TRUE(program.ok) << tier.what << ": " << program.error;
    const Outcome whole = RunOn(kReference, program.image);
    const uint64_t executed = RunOn(kReference, program.image, "", uint64_t{1} << 40).state.executed;
    ASSERT_GT(executed, 1000u) << tier.what << ": long enough for cold stretches before the move";
    // The program does reach translated code on the JIT as it comes.
    Rig rig(program.image);
    ASSERT_TRUE(rig.Use(FindEngine("jit")));
    rig.Run();
    ASSERT_NE(JitStateOf(rig.cpu()), nullptr);
    EXPECT_GT(JitStateOf(rig.cpu())->translatedRegions, 0u) << tier.what;
    for (const Contender &contender : Contenders()) {
      ExpectSame(whole, RunOn(contender, program.image), std::string(tier.what) + " on " + contender.name);
      for (uint64_t budget = 1; budget <= executed + 1; budget += 37) {
        const std::string what = std::string(tier.what) + " on " + contender.name + ", budget " + std::to_string(budget);
        ExpectSame(RunOn(kReference, program.image, "", budget), RunOn(contender, program.image, "", budget), what);
      }
    }
  }
}

}  // namespace
}  // namespace orbelrt::enginetest
