// Resumed runs: the image built from the input (fuzz_runtime's layout, so
// the two share seeds) runs on an instance made by ORBEL_new, on its worker
// thread, in slices: budgeted runs, single steps and runs to a breakpoint,
// each on an engine chosen for that slice, until a total budget is used up
// or the program ends. A second instance on the reference engine follows
// each slice with a budget of the instructions the slice executed, and
// at every stop the two must agree on the whole machine state and the port
// traffic; at the end both must agree with a third, which ran the whole
// budget in one run. The slices, their engines, budgets and breakpoints and
// the total are drawn from the input (a generator seeded by its bytes), so
// every run is deterministic; runs are waited for with ORBEL_wait, no
// clock. Any difference is a finding (abort).
#include <orbel/orbelrt.h>
#include <orbel/orbelrt_ext.h>

#include <string>
#include <vector>

#include "host_instance.h"
#include "image.h"
#include "image_bytes.h"

namespace {

using orbelfuzz::Fail;
using orbelrt::enginetest::MachineState;
using orbelrt::enginetest::SameProgramState;
using orbelrt::enginetest::StateDifferences;

constexpr uint64_t kMaxTotal = 10'000;
constexpr int kMaxSlices = 24;

struct Instance {
  ORBEL_cpu *cpu = nullptr;
  orbelfuzz::PortLog log;
  Instance() {
    cpu = ORBEL_new();
    if (cpu == nullptr) Fail("fuzz_resume", "ORBEL_new returned NULL");
    orbelfuzz::LogPorts(cpu, &log);
  }
  void Load(const std::vector<uint8_t> &image, const char *engine) {
    ORBEL_setcode(cpu, image.data(), int32_t(image.size()));
    if (ORBEL_setengine(cpu, engine) != 1) Fail("fuzz_resume", std::string("ORBEL_setengine refused ") + engine);
    log = {};
  }
  // A run with a budget, waited for; the run info at its end.
  ORBEL_runinfo Run(uint64_t budget) {
    if (ORBEL_setbudget(cpu, budget) != 1) Fail("fuzz_resume", "ORBEL_setbudget refused on a stopped instance");
    if (ORBEL_start(cpu) != 1) Fail("fuzz_resume", "ORBEL_start refused on an idle instance");
    if (ORBEL_wait(cpu, -1) != 1) Fail("fuzz_resume", "ORBEL_wait without a time-out returned 0");
    return Info();
  }
  ORBEL_runinfo Info() {
    ORBEL_runinfo info{};
    ORBEL_getruninfo(cpu, &info);
    if (info.state != ORBEL_STATE_IDLE) Fail("fuzz_resume", "not idle after a run ended by itself");
    return info;
  }
};

// The instances, made once: loading an image resets them.
Instance &Sliced() { static Instance instance; return instance; }
Instance &Follower() { static Instance instance; return instance; }
Instance &Whole() { static Instance instance; return instance; }

bool EndsProgram(int32_t reason) {
  return reason == ORBEL_END_PROGRAM || reason == ORBEL_END_EXIT || reason == ORBEL_END_CALL_STACK_FULL ||
         reason == ORBEL_END_DATA_STACK_FULL;
}

// The program state alone: how the runs ended and the budgets differ
// between a sliced run and its follower.
MachineState ProgramState(ORBEL_cpu *cpu) {
  MachineState state = orbelfuzz::StateOf(cpu);
  state.endReason = 0;
  state.endPc = state.exitValue = 0;
  state.executed = state.budgetLeft = 0;
  return state;
}

// The program states and port traffic of two stopped instances agree;
// compared in place, captured only to print what differs.
void Expect(const Instance &want, const Instance &got, const std::string &where) {
  if (SameProgramState(*orbelrt::CpuOf(want.cpu), *orbelrt::CpuOf(got.cpu)) && want.log == got.log) return;
  Fail("fuzz_resume", where,
       StateDifferences(ProgramState(want.cpu), ProgramState(got.cpu)) + (want.log == got.log ? "" : "port traffic\n"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::vector<uint8_t> image = orbelfuzz::ImageFromInput(data, size);
  const orbelrt::LoadedImage loaded = orbelrt::ReadImage(image.data(), image.size());
  if (loaded.status != orbelrt::ImageStatus::Ok) return 0;  // the empty program
  if (loaded.registerCount > orbelfuzz::kMaxComparedRegisters) return 0;
  const uint32_t codeLength = uint32_t(loaded.stream.size());
  orbelfuzz::Choices choose{orbelfuzz::HashBytes(data, size)};
  const int32_t engines = ORBEL_enginecount();
  const uint64_t total = 1 + choose.Below(kMaxTotal);

  Instance &sliced = Sliced(), &follower = Follower(), &whole = Whole();
  // Back to the empty program however the input ends, so that every input
  // frees what it made (arrays, the engines' translations): libFuzzer then
  // sees as many frees as allocations and has no leak to look for.
  struct Unload {
    Instance *instances[3];
    ~Unload() {
      for (Instance *instance : instances) ORBEL_setcode(instance->cpu, nullptr, 0);
    }
  } unload{{&sliced, &follower, &whole}};
  sliced.Load(image, "reference");
  follower.Load(image, "reference");
  whole.Load(image, "reference");

  uint64_t executed = 0;
  std::string where;
  for (int slice = 0; slice < kMaxSlices && executed < total; ++slice) {
    const char *engine = ORBEL_enginename(int32_t(choose.Below(uint64_t(engines))));
    if (ORBEL_setengine(sliced.cpu, engine) != 1) Fail("fuzz_resume", "ORBEL_setengine refused while idle");
    where += std::string(" ") + engine + ":";
    ORBEL_runinfo end{};
    const uint64_t kind = choose.Below(4);
    if (kind == 0) {  // a single step, outside the budget
      where += "step";
      if (ORBEL_step(sliced.cpu) != 1) break;  // at the end of the program
      end = sliced.Info();
      if (end.executed != 1) Fail("fuzz_resume", "a step executed " + std::to_string(end.executed) + where);
    } else {
      const uint64_t left = total - executed;
      uint64_t budget = left;
      if (kind == 1) budget = 1 + choose.Below(choose.Below(2) ? left : std::min<uint64_t>(left, 64));
      if (kind == 3) {  // to a breakpoint the input chooses, where there is one
        const uint32_t address = uint32_t(choose.Below(codeLength));
        where += "break@" + std::to_string(address);
        ORBEL_setbreakpoint(sliced.cpu, address);
      }
      where += "budget " + std::to_string(budget);
      end = sliced.Run(budget);
      ORBEL_clearbreakpoints(sliced.cpu);
      if (end.executed > budget) Fail("fuzz_resume", "a run went past its budget" + where);
    }
    executed += end.executed;
    // The follower, on the reference engine, executes as many instructions
    // in one budgeted run.
    // (None at all, where a budget of 0 would mean no budget, when the
    // slice executed nothing.)
    ORBEL_runinfo followed = end.executed == 0 ? end : follower.Run(end.executed);
    // Reaching the end of the program with the last instruction of a step
    // or a budget is a step's or a budget's end: the same place.
    for (ORBEL_runinfo *info : {&end, &followed})
      if (info->pc == codeLength && info->reason != ORBEL_END_EXIT) info->reason = ORBEL_END_PROGRAM;
    Expect(follower, sliced, "the state after a slice differs from the reference engine's after as many instructions:" + where);
    if (EndsProgram(end.reason) || EndsProgram(followed.reason)) {
      if (end.reason != followed.reason || end.pc != followed.pc || end.exitValue != followed.exitValue)
        Fail("fuzz_resume", "the slice and the reference engine end differently:" + where,
             "reason, pc, exit value: " + std::to_string(end.reason) + ", " + std::to_string(end.pc) + ", " +
                 std::to_string(end.exitValue) + " and " + std::to_string(followed.reason) + ", " +
                 std::to_string(followed.pc) + ", " + std::to_string(followed.exitValue) + "\n");
      break;
    }
  }

  // One run of what the slices executed in all: of the whole budget when
  // the program ended before it (the run ends at the same place).
  const bool ended = EndsProgram(sliced.Info().reason);
  if (executed == 0 && !ended) return 0;
  const ORBEL_runinfo wholeEnd = whole.Run(ended ? total : executed);
  if (wholeEnd.executed != executed)
    Fail("fuzz_resume", "the slices executed " + std::to_string(executed) + " instructions, one run " +
                            std::to_string(wholeEnd.executed) + ":" + where);
  Expect(whole, sliced, "the state after the slices differs from one run's:" + where);
  return 0;
}
