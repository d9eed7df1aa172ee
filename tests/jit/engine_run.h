// One run of a program on a chosen engine, on the test's own thread, with
// every port's traffic recorded and the console ports of `orbel run` served
// from a given input, and the final state gathered for comparison.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "virtual_cpu.h"

namespace orbeljit {

using EngineRun = void (*)(orbelrt::VirtualCpu &);

struct FinalState {
  uint32_t pc = 0;
  uint32_t compareValue = 0;
  uint32_t selectedPort = 0;
  std::vector<uint32_t> registers;
  std::vector<uint32_t> callStack, dataStack;  // bottom first
  std::vector<std::vector<uint32_t>> arrays;   // per slot: live flag, generation, length, elements
  std::vector<std::string> traffic;            // one line per port operation
  std::string output;                          // what the console ports printed
  bool finished = false;
  uint8_t endReason = 0;                       // lastEnd of the last run
  uint32_t endPc = 0;
  uint64_t executed = 0;
  uint64_t budgetLeft = 0;

  bool operator==(const FinalState &) const = default;
};

// Describes the first difference between two states, or "" when equal.
std::string Difference(const FinalState &expected, const FinalState &actual);

struct RunOptions {
  std::string input;                    // console input
  uint32_t maxRuns = 1000;              // runs (resumptions after a stop) before giving up
  std::function<void(orbelrt::VirtualCpu &)> prepare;  // called before the first run
  // Called after each run that ended with a stop request and before the
  // next; returns the engine of the next run, or null to end.
  std::function<EngineRun(orbelrt::VirtualCpu &, int run)> afterStop;
  // Called after a run that ended without a stop request (its end, or a
  // budget); true runs the same engine again.
  std::function<bool(orbelrt::VirtualCpu &)> again;
};

// Loads `image`, runs it on `engine` until it ends, and gathers the state.
FinalState RunOn(EngineRun engine, const std::vector<uint8_t> &image, const RunOptions &options = {});

// The JIT and the reference engine.
void RunJitEngine(orbelrt::VirtualCpu &cpu);
void RunReferenceEngine(orbelrt::VirtualCpu &cpu);

}  // namespace orbeljit
