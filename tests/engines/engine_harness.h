// Running one image on the engines of the runtime, on the test's own thread
// (a VirtualCpu without a worker, driven as the worker drives it), and
// comparing everything an engine must agree on with the reference engine:
// the port traffic, the console output and the whole machine state at the
// stop (tests/machine_state/machine_state.h).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "machine_state.h"
#include "program_build.h"
#include "virtual_cpu.h"

namespace orbeltool {
class Console;
}

namespace orbelrt::enginetest {

// What an instance's port handler records; reached through the instance's
// user data. Console ports act as in `orbel run` when a console is given;
// the others give `in` a value that depends on how many calls came before.
struct PortLog {
  orbeltool::Console *console = nullptr;
  std::vector<uint64_t> traffic;  // per call: port and direction, then the cells before and after
  uint32_t calls = 0;
};
inline constexpr size_t kTrafficPerCall = 7;

// The image of `source`, compiled without the optimizer; a source that does
// not compile fails the test and gives an empty image.
inline std::vector<uint8_t> SourceImage(const std::string &source) {
  const orbeltest::CompiledProgram compiled = orbeltest::Compile(source, false);
  EXPECT_TRUE(compiled.ok) << compiled.error;
  return compiled.image;
}
void LoggingPortHandler(ORBEL_cpu *cpu, int32_t port, int32_t direction, uint32_t *r1, uint32_t *r2, uint32_t *r3);

// Every engine this build and host can run, by index into the engine table.
struct EngineChoice {
  int index;
  const char *name;
};
std::vector<EngineChoice> AvailableEngines();

// An engine to compare with the reference engine, possibly set to reach
// paths a plain run seldom takes (the settings are in engine_harness.cpp).
struct Contender {
  int engine = 0;    // index into the engine table
  std::string name;  // "threaded", "jit", "jit, no cached registers"
  int setting = -1;  // -1: as the engine comes
};
inline const Contender kReference{0, "reference", -1};

// Which settings Contenders adds to the engines as they come.
enum Variations : unsigned {
  kPlain = 0,
  kCachedRegisters = 1,  // the JIT keeping fewer VM registers in machine registers
  kCodeCaps = 2,         // the JIT's machine code capped below what the program needs
};
// Every available engine but the reference engine, as it comes and with
// the settings asked for.
std::vector<Contender> Contenders(unsigned variations = kPlain);

// Everything a run is compared on.
struct Outcome {
  MachineState state;
  std::vector<uint64_t> traffic;  // per port call: port, direction and the cells before and after
  std::string output;             // what the console ports printed
  bool finished = false;          // the last run ended without a stop request

  bool operator==(const Outcome &) const = default;
};

// One line per part that differs; "" when the outcomes are the same.
std::string Differences(const Outcome &want, const Outcome &got);
// Expects `got` to be `want` (the reference engine's).
void ExpectSame(const Outcome &want, const Outcome &got, const std::string &what);

// An instance for one image with the console ports bound to `input`, and a
// recorder of every port call.
class Rig {
 public:
  Rig(const std::vector<uint8_t> &image, const std::string &input = "");
  ~Rig();
  Rig(const Rig &) = delete;
  Rig &operator=(const Rig &) = delete;

  VirtualCpu &cpu() { return cpu_; }
  bool Use(int engine);
  // One run as the worker does it: lastEnd cleared, the engine's run. The
  // stop request, if the run ended on one, is left set.
  void RunOnce();
  // One run with `budget` (0: none), the stop request cleared after it.
  void Run(uint64_t budget = 0);
  // The state now, with the traffic and output so far.
  Outcome Observe() const;

  struct Impl;

 private:
  VirtualCpu cpu_;
  Impl *impl_;
};

struct RunOptions {
  std::string input;    // console input
  uint64_t budget = 0;  // 0: none
  uint32_t maxRuns = 1000;  // runs (resumptions after a stop) before giving up
  std::function<void(VirtualCpu &)> prepare;  // called before the first run
  // Called after each run that ended with a stop request, which is then
  // cleared; returns the engine of the next run, or null to end.
  std::function<const Contender *(VirtualCpu &, int run)> afterStop;
  // Called after a run that ended without a stop request (its end, or a
  // budget); true runs the same engine again.
  std::function<bool(VirtualCpu &)> again;
};

// Loads `image`, runs it from its start on `contender` (with its setting
// for the whole of the call) as `options` say, and observes the end.
Outcome RunOn(const Contender &contender, const std::vector<uint8_t> &image, const RunOptions &options = {});
Outcome RunOn(const Contender &contender, const std::vector<uint8_t> &image, const std::string &input,
              uint64_t budget);

// True for the ends a run reaches by itself (not budget, pause or breakpoint).
bool EndedByItself(uint8_t endReason);

// Under the sanitizers every growth of a stack copies it whole, so the
// deepest stacks take hours there: sanitizer builds stop stacks at 1 Mi.
#ifdef ORBEL_SANITIZED
inline constexpr uint32_t kDeepestStack = 1u << 20;
#else
inline constexpr uint32_t kDeepestStack = kMaxStackDepth;
#endif

}  // namespace orbelrt::enginetest
