// Values pushed on the data stack that the JIT keeps in machine registers
// until they are popped, or hands to a callee that pops them: on call-heavy
// programs, every engine holds the reference engine's state when a budget
// stops it after any number of instructions and after every slice of a run
// resumed a few instructions at a time, when a stack fills on a push
// or call whose values are still in registers, under memory limits that the
// stacks and arrays share, and when a port handler traps between pushes and
// the call that takes them (its calls to inspect the stacks refused, as on
// every engine).
#include <orbel/orbelrt_ext.h>

#include <algorithm>
#include <atomic>
#include <utility>
#include <sstream>
#include <string>
#include <vector>

#include "engine_harness.h"
#include "memory_limit.h"
#include "program_build.h"

namespace orbelrt::enginetest {
namespace {

// Budget stops per program: fewer under the sanitizers, some ten times slower.
#ifdef ORBEL_SANITIZED
constexpr uint64_t kBudgetStops = 300;
#else
constexpr uint64_t kBudgetStops = 1500;
#endif

struct StackCase {
  const char *what;
  const char *source;
};

const StackCase kCallHeavy[] = {
    {"Ackermann with its arguments on the data stack", R"(
var {[m], [n], [r], [reps], [total]}
set u[reps] 2
repeat:
  push 2
  push 2
  call l[ack]
  pop u[r]
  add u[total] u[r]
  dec u[reps]
  cmp 0
  jne u[reps] l[repeat]
siop 0
out u[total]
exit 0
ack:
  pop u[m]
  pop u[n]
  cmp 0
  jne u[m] l[nonzero]
  inc u[n]
  push u[n]
  ret 0
nonzero:
  dec u[m]
  jne u[n] l[both]
  push 1
  push u[m]
  call l[ack]
  ret 0
both:
  push u[m]
  dec u[n]
  push u[n]
  inc u[m]
  push u[m]
  call l[ack]
  pop u[n]
  pop u[m]
  push u[n]
  push u[m]
  call l[ack]
  ret 0
)"},
    {"towers of Hanoi: saved values below the arguments, two of them swapped", R"(
var {[n], [from], [to], [via], [hash]}
push 1
push 2
push 0
push 5
call l[move]
siop 0
out u[hash]
exit 0
move:
  pop u[n]
  pop u[from]
  pop u[to]
  pop u[via]
  cmp 0
  je u[n] l[moved]
  dec u[n]
  push u[via]
  push u[to]
  push u[from]
  push u[n]
  push u[to]
  push u[via]
  push u[from]
  push u[n]
  call l[move]
  pop u[n]
  pop u[from]
  pop u[to]
  pop u[via]
  mul u[hash] 33
  add u[hash] u[to]
  add u[hash] u[from]
  push u[from]
  push u[to]
  push u[via]
  push u[n]
  call l[move]
moved:
  ret 0
)"},
    {"a callee popping more values than a call hands over, into registers the values came from", R"(
var {[a], [b], [c], [d], [e], [f], [g], [i], [s]}
top:
  push u[i]
  push 1
  push u[a]
  push u[b]
  push u[c]
  push u[d]
  push u[e]
  call l[six]
  pop u[g]
  add u[s] u[g]
  inc u[i]
  set u[a] u[i]
  add u[b] 3
  bxor u[c] u[s]
  shl u[d] u[i] 2
  cmp 40
  jl u[i] l[top]
exit 0
six:
  pop u[a]
  pop u[b]
  pop u[c]
  pop u[d]
  pop u[e]
  pop u[f]
  add u[a] u[b]
  sub u[c] u[d]
  mul u[e] u[f]
  add u[a] u[e]
  push u[a]
  ret 0
)"},
    {"registers written and popped into while values pushed from them wait", R"(
var {[x], [y], [z], [i]}
top:
  push u[x]
  inc u[x]
  push u[x]
  push u[y]
  pop u[x]
  pop u[z]
  push u[z]
  push 7
  call l[one]
  pop u[y]
  push u[i]
  call l[none]
  pop u[z]
  push u[z]
  siop 3
  out u[z]
  pop u[z]
  push u[y]
  push u[i]
  pop u[y]
  add u[z] u[y]
  inc u[i]
  cmp 50
  jl u[i] l[top]
exit 0
one:
  pop u[y]
  add u[y] u[z]
  push u[y]
  ret 0
none:
  inc u[x]
  ret 0
)"},
    {"float values handed to a callee", R"(
var {[x], [y], [i]}
set f[x] 1.5
set f[y] 0.75
top:
  push f[x]
  push f[y]
  push u[i]
  call l[fl]
  pop f[x]
  inc u[i]
  cmp 60
  jl u[i] l[top]
exit 0
fl:
  pop u[i]
  pop f[y]
  pop f[x]
  add f[x] f[y]
  mul f[y] 1.5
  push f[x]
  ret 0
)"},
    {"calls that count their callees' first blocks with their own, one branching over part of it", R"(
var {[i], [s], [t]}
top:
  push u[i]
  call l[leaf]
  call l[bare]
  inc u[i]
  cmp 200
  jl u[i] l[top]
  exit 0
leaf:
  pop u[t]
  cmp 3
  jl u[t] l[small]
  add u[s] u[t]
  add u[s] 1
small:
  inc u[s]
  ret 0
bare:
  cmp 100
  jl u[i] l[low]
  add u[t] 2
low:
  ret 0
)"},
    {"a recursion deeper than the native call chain", R"(
var {[n], [r]}
set u[n] 600
push u[n]
call l[down]
pop u[r]
exit 0
down:
  pop u[n]
  cmp 0
  je u[n] l[bottom]
  push u[n]
  dec u[n]
  push u[n]
  call l[down]
  pop u[r]
  pop u[n]
  add u[r] u[n]
  push u[r]
  ret 0
bottom:
  push 0
  ret 0
)"},
};

std::vector<uint8_t> Image(const char *what, const std::string &source) {
  const orbeltest::CompiledProgram compiled = orbeltest::Compile(source, false);
  EXPECT_TRUE(compiled.ok) << what << ": " << compiled.error;
  return compiled.image;
}

uint64_t Executed(const std::vector<uint8_t> &image, const RunOptions &base = {}) {
  RunOptions options = base;
  options.budget = uint64_t{1} << 40;
  return RunOn(kReference, image, options).state.executed;
}

// Whole runs, and runs stopped by a budget after each of `budgets`
// instructions, on every contender against the reference engine.
void ExpectSameStops(const std::vector<uint8_t> &image, const std::string &what, const std::vector<uint64_t> &budgets,
                     const RunOptions &base = {}) {
  const Outcome whole = RunOn(kReference, image, base);
  for (const Contender &contender : Contenders(kCachedRegisters)) {
    ExpectSame(whole, RunOn(contender, image, base), what + " on " + contender.name);
    for (uint64_t budget : budgets) {
      RunOptions options = base;
      options.budget = budget;
      ExpectSame(RunOn(kReference, image, options), RunOn(contender, image, options),
                 what + " on " + contender.name + ", budget " + std::to_string(budget));
    }
  }
}

TEST(EngineStackTops, BudgetStopsAfterEveryInstructionOfCallHeavyPrograms) {
  for (const StackCase &c : kCallHeavy) {
    const std::vector<uint8_t> image = Image(c.what, c.source);
    const uint64_t executed = Executed(image);
    ASSERT_GT(executed, 300u) << c.what;
    // Every instruction where that is a few thousand runs, else every few.
    const uint64_t stride = std::max<uint64_t>(1, executed / kBudgetStops);
    std::vector<uint64_t> budgets;
    for (uint64_t budget = 1; budget <= executed + 1; budget += stride) budgets.push_back(budget);
    ExpectSameStops(image, c.what, budgets);
  }
}

// Run on in slices of a few instructions, each slice resumed on the same
// instance, the state after every slice is the reference engine's.
TEST(EngineStackTops, RunInSlicesTheStateAfterEverySliceIsTheReferenceEngines) {
  for (const StackCase &c : kCallHeavy) {
    const std::vector<uint8_t> image = Image(c.what, c.source);
    for (uint64_t slice : {1u, 2u, 3u, 5u, 8u, 13u}) {
      auto statesOn = [&](const Contender &contender) {
        std::vector<MachineState> states;
        RunOptions options;
        options.budget = slice;
        options.maxRuns = 1u << 20;
        options.again = [&states, slice](VirtualCpu &cpu) {
          states.push_back(CaptureState(cpu));
          if (cpu.lastEnd.reason != ORBEL_END_BUDGET) return false;
          cpu.budget = slice;
          return true;
        };
        const Outcome end = RunOn(contender, image, options);
        return std::make_pair(states, end);
      };
      const auto [want, wantEnd] = statesOn(kReference);
      ASSERT_GT(want.size(), 20u) << c.what << ", slices of " << slice;
      for (const Contender &contender : Contenders(kCachedRegisters)) {
        const auto [got, gotEnd] = statesOn(contender);
        const std::string what = std::string(c.what) + " on " + contender.name + " in slices of " + std::to_string(slice);
        ExpectSame(wantEnd, gotEnd, what);
        ASSERT_EQ(want.size(), got.size()) << what;
        for (size_t k = 0; k < want.size(); ++k)
          ASSERT_EQ(StateDifferences(want[k], got[k]), "") << what << ", after slice " << k + 1;
      }
    }
  }
}

// The stack that fills is the data stack (each round leaves one of the two
// values it hands over) or the call stack (a recursion that never returns,
// handing one value down): a stack of one chunk.
const StackCase kFilling[] = {
    {"data stack", R"(
var {[a], [b]}
top:
  push u[a]
  push u[b]
  call l[keep]
  inc u[a]
  jmp l[top]
keep:
  pop u[b]
  inc u[b]
  ret 0
)"},
    {"call stack", R"(
var {[a]}
push 0
call l[down]
exit 0
down:
  pop u[a]
  inc u[a]
  push u[a]
  call l[down]
)"},
    {"call stack, on a call that counts its callee's first block with its own", R"(
var {[a], [b]}
push 0
call l[down]
exit 0
down:
  pop u[a]
  inc u[a]
  call l[leaf]
  push u[a]
  call l[down]
leaf:
  add u[b] u[a]
  ret 0
)"},
};

TEST(EngineStackTops, AStackFillsOnThePushOrCallWhoseValuesWaitInRegisters) {
  for (const StackCase &c : kFilling) {
    const std::vector<uint8_t> image = Image(c.what, c.source);
    const bool data = std::string(c.what) == "data stack";
    RunOptions options;
    options.prepare = [data](VirtualCpu &cpu) { (data ? cpu.dataStack : cpu.callStack).SetDepthLimit(1); };
    const Outcome end = RunOn(kReference, image, options);
    ASSERT_EQ(end.state.endReason, data ? ORBEL_END_DATA_STACK_FULL : ORBEL_END_CALL_STACK_FULL) << c.what;
    Rig rig(image);
    EXPECT_EQ((data ? end.state.dataStack : end.state.callStack).size(),
              (data ? rig.cpu().dataStack : rig.cpu().callStack).Chunk())
        << c.what << ": full at the limit, one chunk";
    const uint64_t executed = Executed(image, options);
    ASSERT_GT(executed, 1000u) << c.what;
    std::vector<uint64_t> budgets;
    for (uint64_t back = 0; back < 40 && back < executed; ++back) budgets.push_back(executed - back);
    ExpectSameStops(image, std::string("a full ") + c.what, budgets, options);
  }
}

// Rounds of pushes handed to a callee that makes and frees an array: the
// memory limit counts the stacks' values with the arrays, so where the
// limit stops a push or refuses an array depends on the exact depths.
constexpr char kStacksAndArrays[] = R"(
var {[a], [b], [h], [i]}
top:
  push u[i]
  push u[a]
  push u[b]
  call l[take]
  inc u[i]
  cmp 300
  jl u[i] l[top]
exit 0
take:
  pop u[b]
  pop u[a]
  add u[a] u[b]
  anew u[h] u[a]
  afree u[h]
  inc u[b]
  ret 0
)";

TEST(EngineStackTops, MemoryLimitsSharedByTheStacksAndArrays) {
  const std::vector<uint8_t> image = Image("stacks and arrays", kStacksAndArrays);
  // The register file alone takes some of each limit.
  for (uint64_t limit : {uint64_t{1100}, uint64_t{1500}, uint64_t{2100}, uint64_t{4000}}) {
    RunOptions options;
    options.prepare = [limit](VirtualCpu &cpu) { SetMemoryLimit(cpu, limit); };
    const uint64_t executed = Executed(image, options);
    std::vector<uint64_t> budgets;
    for (uint64_t back = 0; back < 30 && back < executed; ++back) budgets.push_back(executed - back);
    ExpectSameStops(image, "memory limit " + std::to_string(limit), budgets, options);
  }
}

// ---- a port handler between pushes and the call that takes them ----------

// Port 1's handler gives `in` a count of its calls, asks for the data stack
// and the state (refused while the run is in progress), and traps at call
// trapAt; the run then ends right after that `in` or `out`.
struct TrapHost {
  std::atomic<uint32_t> calls{0};
  uint32_t trapAt = 0;
  std::vector<int32_t> inspections;  // what ORBEL_getstack and ORBEL_getstate returned
};

void InspectingTrapHandler(ORBEL_cpu *cpu, int32_t, int32_t direction, uint32_t *r1, uint32_t *, uint32_t *) {
  auto *host = static_cast<TrapHost *>(ORBEL_getuserdata(cpu));
  const uint32_t call = ++host->calls;
  if (direction == ORBEL_PORT_IN) *r1 = call * 5;
  uint32_t values[4] = {};
  ORBEL_cpustate state{};
  host->inspections.push_back(ORBEL_getstack(cpu, ORBEL_STACK_DATA, 4, values));
  host->inspections.push_back(ORBEL_getstate(cpu, &state));
  if (call == host->trapAt) ORBEL_trap(cpu, call);
}

constexpr char kPortsBetweenPushes[] = R"(
var {[m], [n], [x], [i], [s]}
siop 1
top:
  push u[i]
  push u[s]
  in u[x]
  push u[x]
  call l[f]
  pop u[s]
  pop u[i]
  inc u[i]
  cmp 300
  jl u[i] l[top]
exit 0
f:
  pop u[m]
  pop u[n]
  out u[m]
  add u[n] u[m]
  push u[n]
  ret 0
)";

// The end of a run as the exports show it: run info, registers, both stacks.
std::string RunToTrap(const std::string &engine, TrapHost &host, const std::vector<uint8_t> &image) {
  ORBEL_cpu *cpu = ORBEL_new();
  EXPECT_NE(cpu, nullptr);
  EXPECT_EQ(ORBEL_setengine(cpu, engine.c_str()), 1);
  ORBEL_setuserdata(cpu, &host);
  ORBEL_addioporthandler(cpu, 1, InspectingTrapHandler);
  ORBEL_setcode(cpu, image.data(), static_cast<int32_t>(image.size()));
  EXPECT_EQ(ORBEL_start(cpu), 1);
  EXPECT_EQ(ORBEL_wait(cpu, 60000), 1);
  std::ostringstream text;
  ORBEL_runinfo info{};
  EXPECT_EQ(ORBEL_getruninfo(cpu, &info), 1);
  ORBEL_cpustate state{};
  EXPECT_EQ(ORBEL_getstate(cpu, &state), 1);
  text << "reason " << info.reason << " at " << info.pc << " value " << info.exitValue << " pc " << state.pc
       << " compared " << state.compareValue << "\nregisters";
  std::vector<uint32_t> registers(5);
  EXPECT_EQ(ORBEL_getregisters(cpu, 0, 5, registers.data()), 1);
  for (uint32_t r : registers) text << " " << r;
  for (int32_t stack : {ORBEL_STACK_CALL, ORBEL_STACK_DATA}) {
    std::vector<uint32_t> values(16);
    const int32_t count = ORBEL_getstack(cpu, stack, 16, values.data());
    text << "\nstack " << stack << ":";
    for (int32_t k = 0; k < count; ++k) text << " " << values[static_cast<size_t>(k)];
  }
  ORBEL_free(cpu);
  return text.str();
}

TEST(EngineStackTops, AHandlerTrapsBetweenPushesAndTheCallThatTakesThem) {
  const std::vector<uint8_t> image = Image("ports between pushes", kPortsBetweenPushes);
  for (uint32_t trapAt : {1u, 2u, 3u, 4u, 301u, 600u}) {
    TrapHost reference;
    reference.trapAt = trapAt;
    const std::string want = RunToTrap("reference", reference, image);
    EXPECT_NE(want.find("reason " + std::to_string(ORBEL_END_TRAP)), std::string::npos) << want;
    for (int32_t result : reference.inspections) EXPECT_LE(result, 0) << "refused while running";
    for (int e = 0; e < ORBEL_enginecount(); ++e) {
      TrapHost host;
      host.trapAt = trapAt;
      EXPECT_EQ(RunToTrap(ORBEL_enginename(e), host, image), want) << ORBEL_enginename(e) << ", trap at call " << trapAt;
      EXPECT_EQ(host.inspections, reference.inspections) << ORBEL_enginename(e);
    }
  }
}

}  // namespace
}  // namespace orbelrt::enginetest
