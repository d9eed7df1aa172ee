// Instructions the threaded engine runs as one handler (runs of pushes and
// pops, chains of float instructions each reading the result before, cmp
// or inc/dec with the conditional jump after it) stopped at every
// instruction inside them: budgets of every length, single steps, a
// breakpoint on each instruction, jumps into the middle of a run or chain,
// chains cut by the stop flag's polls, and stacks that fill or empty part
// of the way through a run. Every engine agrees with the reference engine
// at each of those stops.
#include "engine_harness.h"
#include "memory_limit.h"
#include "program_build.h"

namespace orbelrt::enginetest {
namespace {

// Runs of pushes and pops of every length up to five, a pop into the same
// register twice in a run, more pops than pushes (the extra ones from
// values pushed before, then from an empty stack, which gives 0), a call
// whose arguments and result travel as runs, a jump into the middle of a
// run of pushes, and cmp or dec before a conditional jump.
const char *const kRuns = R"(var {[a], [b], [c], [d], [e], [k]}
set u[a] 1
set u[b] 2
set u[c] 3
set u[d] 4
set u[e] 5
set u[k] 150
again:
  push u[a]
  push u[b]
  push u[c]
  push u[d]
  push u[e]
  pop u[e]
  pop u[a]
  pop u[a]
  pop u[c]
  pop u[d]
  pop u[b]
  push u[b]
  push u[c]
  call l[sum]
  pop u[a]
  add u[e] u[a]
  cmp 75
  je u[k] l[middle]
  push u[e]
middle:
  push u[d]
  push u[a]
  cmp 0
  dec u[k]
  jne u[k] l[again]
pop u[a]
pop u[b]
pop u[c]
pop u[d]
pop u[e]
pop u[k]
siop 0
out u[a]
out u[b]
out u[e]
exit 0
sum:
  pop u[d]
  pop u[e]
  add u[d] u[e]
  push u[d]
  ret 0
)";

// Chains of float instructions, each reading the result before it as its
// first source, its second or both, in two- and three-operand forms, with
// immediates, a set, a jump into the middle of a chain, and results that
// go to infinities and NaN (x / 0, inf - inf) and come back.
const char *const kFloatChains = R"(var {[x], [y], [s], [r], [q], [t], [n]}
set f[x] 0.75
set f[y] 2.0
set u[n] 300
again:
  mul f[s] f[x] f[x]
  add f[s] f[y]
  div f[q] f[s] f[y]
inside:
  add f[q] f[y] f[q]
  mul f[r] f[q] 0.5
  sub f[t] f[r] f[r]
  add f[t] f[t] f[t]
  div f[t] f[x] f[t]
  sub f[t] f[t] f[t]
  set f[y] f[t]
  set f[y] 2.0
  add f[x] f[r] 0.001
  cmp 100
  jne u[n] l[on]
  dec u[n]
  jmp l[inside]
on:
  cmp 0
  dec u[n]
  jne u[n] l[again]
siop 0
out u[x]
out u[t]
exit 0
)";

// The programs whose every stop is compared, by name.
const std::pair<const char *, const char *> kPrograms[] = {
    {"runs of pushes and pops", kRuns}, {"float chains", kFloatChains}};

// How many instructions the program runs to its end on the reference engine.
uint64_t InstructionsOf(const std::vector<uint8_t> &image) {
  RunOptions options;
  options.prepare = [](VirtualCpu &cpu) {
    cpu.budgetSet = true;
    cpu.budget = uint64_t{1} << 40;
  };
  const Outcome end = RunOn(kReference, image, options);
  EXPECT_TRUE(EndedByItself(end.state.endReason));
  return end.state.executed;
}

TEST(FusedSequences, EveryBudgetStopsWhereTheReferenceStops) {
  for (const auto &[name, source] : kPrograms) {
    const std::vector<uint8_t> image = SourceImage(source);
    const uint64_t total = InstructionsOf(image);
    // Well beyond the last stretch of a budget, which the threaded engine
    // leaves to the reference engine (a few thousand instructions).
    ASSERT_GT(total, 4000u);
    for (uint64_t budget = 0; budget <= total + 1; ++budget) {
      RunOptions options;
      options.prepare = [budget](VirtualCpu &cpu) {
        cpu.budgetSet = true;
        cpu.budget = budget;
      };
      const Outcome want = RunOn(kReference, image, options);
      for (const Contender &contender : Contenders())
        ExpectSame(want, RunOn(contender, image, options),
                   std::string(name) + " on " + contender.name +
                       " with a budget of " + std::to_string(budget));
    }
  }
}

TEST(FusedSequences, SingleStepsGoTheReferenceWay) {
  for (const auto &[name, source] : kPrograms) {
    const std::vector<uint8_t> image = SourceImage(source);
    // Steps of one and of a few, and steps long enough that the threaded
    // engine runs their first part and stops at places across the runs.
    for (const uint64_t step : std::initializer_list<uint64_t>{
             1, 3, 2051, 2052, 2053, 2054, 2100, 2500}) {
      RunOptions steps;
      steps.maxRuns = 100000;
      int runs = 0;
      steps.prepare = [step](VirtualCpu &cpu) {
        cpu.budgetSet = true;
        cpu.budget = step;
      };
      steps.again = [&](VirtualCpu &cpu) {
        if (cpu.lastEnd.reason != ORBEL_END_BUDGET || ++runs > 100000)
          return false;
        cpu.budget = step;
        return true;
      };
      const Outcome want = RunOn(kReference, image, steps);
      EXPECT_TRUE(EndedByItself(want.state.endReason));
      for (const Contender &contender : Contenders()) {
        runs = 0;
        ExpectSame(want, RunOn(contender, image, steps),
                   std::string(name) + " on " + contender.name +
                       " in steps of " + std::to_string(step));
      }
    }
  }
}

TEST(FusedSequences, ABreakpointOnEachInstructionStopsThere) {
  for (const auto &[name, source] : kPrograms) {
    const std::vector<uint8_t> image = SourceImage(source);
    RunOptions plain;
    std::vector<uint32_t> addresses;
    plain.prepare = [&](VirtualCpu &cpu) {
      for (uint32_t at = 0; at < cpu.code.size(); at += cpu.code[at + 2])
        addresses.push_back(at);
    };
    RunOn(kReference, image, plain);
    ASSERT_FALSE(addresses.empty());
    for (const uint32_t address : addresses) {
      RunOptions options;
      options.prepare = [address](VirtualCpu &cpu) {
        cpu.breakpoints.assign(cpu.code.size(), 0);
        cpu.breakpoints[address] = 1;
        cpu.breakpointAddresses = {address};
      };
      options.afterStop = [](VirtualCpu &, int) -> const Contender * {
        return nullptr;
      };
      const Outcome want = RunOn(kReference, image, options);
      for (const Contender &contender : Contenders())
        ExpectSame(want, RunOn(contender, image, options),
                   std::string(name) + " on " + contender.name +
                       " with a breakpoint at " + std::to_string(address));
    }
  }
}

// A straight line of dependent float instructions longer than the stretch
// between two polls of the stop flag: the polls cut it into chains, and a
// pause requested before the run stops it where the reference engine stops.
TEST(FusedSequences, FloatChainsAcrossPolls) {
  std::string source = "var {[x], [y]}\nset f[x] 0.5\nset f[y] 1.5\n";
  for (int k = 0; k < 2600; ++k)
    source += k % 3 == 0   ? "mul f[x] f[y] f[x]\n"
              : k % 3 == 1 ? "add f[x] 0.25\n"
                           : "div f[x] f[x] 1.75\n";
  source += "siop 0\nout u[x]\nexit 0\n";
  const std::vector<uint8_t> image = SourceImage(source);
  const uint64_t total = InstructionsOf(image);
  for (const uint64_t budget : {uint64_t{0}, total - 2051, total - 2050,
                                total - 1, total, uint64_t{1} << 40}) {
    RunOptions options;
    options.prepare = [budget](VirtualCpu &cpu) {
      cpu.budgetSet = budget != 0;
      cpu.budget = budget;
    };
    const Outcome want = RunOn(kReference, image, options);
    for (const Contender &contender : Contenders())
      ExpectSame(want, RunOn(contender, image, options),
                 contender.name + " with a budget of " +
                     std::to_string(budget));
  }
  RunOptions paused;
  paused.prepare = [](VirtualCpu &cpu) { cpu.stopRequested.store(true); };
  paused.afterStop = [](VirtualCpu &, int) -> const Contender * {
    return nullptr;
  };
  const Outcome want = RunOn(kReference, image, paused);
  for (const Contender &contender : Contenders())
    ExpectSame(want, RunOn(contender, image, paused),
               contender.name + " paused before it ran");
}

// Endless runs of pushes of three lengths: the stack fills at every
// position inside the runs, by the memory limit (one cell at a time) and by
// the depth limit (whole chunks of 512, which 2, 3 and 4 divide differently).
const char *const kEndlessPushes = R"(var {[a], [b], [c], [d]}
set u[b] 7
again:
  push u[a]
  push u[b]
  inc u[a]
  push u[a]
  push u[b]
  push u[c]
  inc u[a]
  push u[a]
  push u[b]
  push u[c]
  push u[d]
  inc u[a]
  jmp l[again]
)";

TEST(FusedSequences, AStackThatFillsInsideARunStopsOnThatPush) {
  const std::vector<uint8_t> image = SourceImage(kEndlessPushes);
  for (uint32_t cells = 0; cells < 24; ++cells) {
    RunOptions options;
    options.prepare = [cells](VirtualCpu &cpu) {
      SetMemoryLimit(cpu, MemoryUse(cpu) + uint64_t{cells} * 4);
    };
    const Outcome want = RunOn(kReference, image, options);
    EXPECT_EQ(want.state.endReason, ORBEL_END_MEMORY_LIMIT);
    EXPECT_EQ(want.state.dataStack.size(), cells);
    for (const Contender &contender : Contenders())
      ExpectSame(want, RunOn(contender, image, options),
                 contender.name + " with room for " + std::to_string(cells));
  }
  for (const uint32_t depth : {512u, 1024u, 1536u, 2048u}) {
    RunOptions options;
    options.prepare = [depth](VirtualCpu &cpu) {
      cpu.dataStack.SetDepthLimit(depth);
    };
    const Outcome want = RunOn(kReference, image, options);
    EXPECT_EQ(want.state.endReason, ORBEL_END_DATA_STACK_FULL);
    EXPECT_EQ(want.state.dataStack.size(), depth);
    for (const Contender &contender : Contenders())
      ExpectSame(want, RunOn(contender, image, options),
                 contender.name + " with a depth of " + std::to_string(depth));
  }
}

// Runs of pushes and calls under a memory limit that both stacks share:
// the grant one stack takes may come back from the other, and the run stops
// on the push or the call that finds no room, at every depth up to a chunk
// and over one.
TEST(FusedSequences, PushRunsAndCallsShareTheMemoryLimit) {
  const std::vector<uint8_t> image = SourceImage(R"(var {[a], [b]}
again:
  push u[a]
  push u[b]
  push u[a]
  inc u[a]
  call l[again]
)");
  for (uint32_t cells = 0; cells < 700; cells += cells < 40 ? 1 : 97) {
    RunOptions options;
    options.prepare = [cells](VirtualCpu &cpu) {
      SetMemoryLimit(cpu, MemoryUse(cpu) + uint64_t{cells} * 4);
    };
    const Outcome want = RunOn(kReference, image, options);
    EXPECT_EQ(want.state.endReason, ORBEL_END_MEMORY_LIMIT);
    EXPECT_EQ(want.state.dataStack.size() + want.state.callStack.size(), cells);
    for (const Contender &contender : Contenders())
      ExpectSame(want, RunOn(contender, image, options),
                 contender.name + " with room for " + std::to_string(cells));
  }
}

// Pushes in runs of four up to several chunks of the stack, then pops in
// runs of three and two down past empty. Across the fills, the pops that
// shrink the storage and the first pops from an empty stack fall at every
// position inside a run.
std::string FillAndDrain(uint32_t fills) {
  return "var {[a], [b], [c], [d], [e], [n], [s]}\nset u[n] " +
         std::to_string(fills) + R"(
fill:
  push u[n]
  push u[a]
  push u[n]
  push u[b]
  inc u[a]
  dec u[n]
  cmp 0
  jne u[n] l[fill]
set u[n] )" +
         std::to_string(fills * 4 / 5 + 2) + R"(
drain:
  pop u[a]
  pop u[b]
  pop u[c]
  add u[s] u[a]
  add u[s] u[b]
  add u[s] u[c]
  pop u[d]
  pop u[e]
  add u[s] u[d]
  add u[s] u[e]
  dec u[n]
  cmp 0
  jne u[n] l[drain]
siop 0
out u[s]
exit 0
)";
}

TEST(FusedSequences, PopsThatShrinkOrEmptyTheStackInsideARun) {
  for (uint32_t fills = 700; fills < 710; ++fills) {
    const std::vector<uint8_t> image = SourceImage(FillAndDrain(fills));
    const Outcome whole = RunOn(kReference, image);
    EXPECT_TRUE(EndedByItself(whole.state.endReason));
    EXPECT_TRUE(whole.state.dataStack.empty());
    const uint64_t total = InstructionsOf(image);
    for (const Contender &contender : Contenders()) {
      const std::string what =
          contender.name + " after " + std::to_string(fills) + " fills";
      ExpectSame(whole, RunOn(contender, image), what);
      for (const uint64_t budget :
           {total / 3, total / 2, total - 2100, total - 1}) {
        RunOptions options;
        options.prepare = [budget](VirtualCpu &cpu) {
          cpu.budgetSet = true;
          cpu.budget = budget;
        };
        ExpectSame(RunOn(kReference, image, options),
                   RunOn(contender, image, options),
                   what + " with a budget of " + std::to_string(budget));
      }
    }
  }
}

} // namespace
} // namespace orbelrt::enginetest
