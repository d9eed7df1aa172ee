// Pauses at random moments through the public interface, switching the
// engine at every pause, on the benchmark programs (deep recursions with
// their arguments on the data stack among them): the run ends with the
// port traffic, output and whole state of an uninterrupted reference run
// (without a budget, and with one the run never uses up, where the JIT
// tests the stop flag only as it takes each new slice). With a budget set,
// every pause is also checked on its own: the reference engine, run from the
// start for as many instructions as the paused run had executed, holds the
// same pc, registers, stacks and port traffic as the exports report, and
// the same arrays and selected port.
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "console.h"
#include "console_ports.h"
#include "engine_harness.h"
#include "memory_file.h"
#include "orbel/orbelrt_ext.h"
#include "program_build.h"
#include "read_file.h"

namespace orbelrt::enginetest {
namespace {

constexpr uint64_t kLargeBudget = uint64_t{1} << 40;

struct PausedState {
  uint64_t executed;
  ORBEL_cpustate state;
  std::vector<uint32_t> registers, callStack, dataStack;
  size_t trafficSize;
  MachineState whole;  // read from the paused instance itself
};

std::vector<uint32_t> StackOf(ORBEL_cpu *cpu, int32_t stack, uint32_t depth) {
  std::vector<uint32_t> values(depth);
  EXPECT_EQ(ORBEL_getstack(cpu, stack, depth, values.data()), int32_t(depth));
  return {values.rbegin(), values.rend()};  // bottom first, as CaptureState gives them
}

struct TortureOutcome {
  std::vector<PausedState> pauses;
  Outcome end;
  int switches = 0;
};

TortureOutcome Torture(const std::vector<uint8_t> &image, const std::string &input, bool budget, uint32_t seed) {
  const std::vector<EngineChoice> engines = AvailableEngines();
  std::mt19937 rng(seed);
  TortureOutcome out;
  orbeltest::MemoryFile in(input), sink("");
  orbeltool::Console console(in.fd(), sink.fd());
  PortLog log;
  log.console = &console;
  ORBEL_cpu *cpu = ORBEL_new();
  EXPECT_NE(cpu, nullptr);
  ORBEL_setuserdata(cpu, &log);
  for (int port = 0; port < 255; ++port) ORBEL_addioporthandler(cpu, port, LoggingPortHandler);
  ORBEL_setcode(cpu, image.data(), int32_t(image.size()));
  if (budget) {
    EXPECT_EQ(ORBEL_setbudget(cpu, kLargeBudget), 1);
  }
  EXPECT_EQ(ORBEL_start(cpu), 1);
  for (;;) {
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % 400));
    if (ORBEL_pause(cpu) != 1) break;  // the run has ended
    PausedState paused{};
    paused.executed = budget ? kLargeBudget - ORBEL_getbudget(cpu) : 0;
    EXPECT_EQ(ORBEL_getstate(cpu, &paused.state), 1);
    paused.registers.resize(paused.state.registerCount);
    EXPECT_EQ(ORBEL_getregisters(cpu, 0, paused.state.registerCount, paused.registers.data()), 1);
    paused.callStack = StackOf(cpu, ORBEL_STACK_CALL, paused.state.callDepth);
    paused.dataStack = StackOf(cpu, ORBEL_STACK_DATA, paused.state.dataDepth);
    paused.trafficSize = log.traffic.size();
    paused.whole = CaptureState(*CpuOf(cpu));
    out.pauses.push_back(std::move(paused));
    // A pause that meets the run's own end (its exit) leaves the instance
    // paused with that end as the reason; resuming would go on after the
    // exit, which the run to compare with does not do.
    ORBEL_runinfo info{};
    EXPECT_EQ(ORBEL_getruninfo(cpu, &info), 1);
    if (info.reason != ORBEL_END_PAUSED) break;
    const EngineChoice &next = engines[rng() % engines.size()];
    EXPECT_EQ(ORBEL_setengine(cpu, next.name), 1);
    EXPECT_STREQ(ORBEL_getengine(cpu), next.name);
    ++out.switches;
    EXPECT_EQ(ORBEL_resume(cpu), 1);
  }
  EXPECT_EQ(ORBEL_wait(cpu, -1), 1);
  // The instance is idle: its whole state can be read.
  out.end.state = CaptureState(*CpuOf(cpu));
  console.Flush();
  out.end.output = sink.ReadAll();
  out.end.traffic = log.traffic;
  ORBEL_free(cpu);
  return out;
}

TEST(EnginePauseTorture, RandomPausesOnChangingEngines) {
  const std::filesystem::path programs = std::filesystem::path(ORBEL_SOURCE_DIR) / "bench/suite/programs";
#ifdef ORBEL_SANITIZED  // some ten times slower: shorter runs, still paused many times
  const std::pair<const char *, const char *> cases[] = {
      {"loop", "300000\n"}, {"fib", "19\n"}, {"sieve", "30000 2\n"}, {"mandel", "8 2\n"},
      {"ackermann", "2 100 1\n"}, {"hanoi", "10\n"}};
#else
  const std::pair<const char *, const char *> cases[] = {
      {"loop", "3000000\n"}, {"fib", "24\n"}, {"sieve", "300000 3\n"}, {"mandel", "20 3\n"},
      {"ackermann", "2 300 1\n"}, {"hanoi", "14\n"}};
#endif
  uint32_t seed = 7;
  int pauses = 0, checked = 0;
  // On a loaded machine a round may see few pauses before the runs end:
  // further rounds, with new seeds, until enough states were checked.
  for (int round = 0; round < 20 && (round == 0 || pauses <= 20 || checked <= 10); ++round)
  for (const auto &[name, input] : cases) {
    const orbeltest::CompiledProgram program =
        orbeltest::Compile(orbeltest::ReadFile((programs / (std::string(name) + ".orb")).string()), false);
    ASSERT_TRUE(program.ok) << program.error;
    for (bool budget : {false, true}) {
      const Outcome want = RunOn(kReference, program.image, input, budget ? kLargeBudget : 0);
      TortureOutcome got = Torture(program.image, input, budget, seed++);
      const std::string what = std::string(name) + (budget ? " with a budget" : "");
      // Each resumed run counts only its own part; the budget left counts the
      // whole. Whether the last run stopped itself, the end reason says.
      got.end.state.executed = want.state.executed;
      got.end.finished = want.finished;
      ExpectSame(want, got.end, what + " after " + std::to_string(got.pauses.size()) + " pauses");
      pauses += static_cast<int>(got.pauses.size());
      if (!budget) continue;
      for (const PausedState &paused : got.pauses) {
        Rig replay(program.image, input);
        if (paused.executed > 0) replay.Run(paused.executed);  // else the state before the first instruction
        const Outcome at = replay.Observe();
        const std::string where = what + " paused after " + std::to_string(paused.executed);
        EXPECT_EQ(at.state.pc, paused.state.pc) << where;
        EXPECT_EQ(at.state.compareValue, paused.state.compareValue) << where;
        EXPECT_TRUE(at.state.registers == paused.registers) << where;
        EXPECT_TRUE(at.state.callStack == paused.callStack) << where;
        EXPECT_TRUE(at.state.dataStack == paused.dataStack) << where;
        EXPECT_EQ(at.traffic.size(), paused.trafficSize) << where;
        // And the rest of the state (arrays, selected port); a pause and a
        // budget end the two runs by design.
        MachineState replayed = at.state;
        replayed.endReason = paused.whole.endReason;
        replayed.endPc = paused.whole.endPc;
        replayed.executed = paused.whole.executed;
        replayed.budgetLeft = paused.whole.budgetLeft;
        EXPECT_EQ(StateDifferences(replayed, paused.whole), "") << where;
        ++checked;
      }
    }
  }
  EXPECT_GT(pauses, 20);
  EXPECT_GT(checked, 10);
}

}  // namespace
}  // namespace orbelrt::enginetest
