// Running one image on each engine of the runtime, on the test's own thread
// (a VirtualCpu without a worker, driven as the worker drives it), and
// capturing everything an engine must agree on: the port traffic, the
// console output and the state at the stop (pc, compareValue, registers,
// both stacks, the live arrays that registers and stacks name, how the run
// ended and the budget left).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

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
void LoggingPortHandler(ORBEL_cpu *cpu, int32_t port, int32_t direction, uint32_t *r1, uint32_t *r2, uint32_t *r3);

// Every engine this build and host can run, by index into the engine table.
struct EngineChoice {
  int index;
  const char *name;
};
std::vector<EngineChoice> AvailableEngines();

struct Snapshot {
  uint32_t pc = 0;
  uint32_t compareValue = 0;
  std::vector<uint32_t> registers;
  std::vector<uint32_t> callStack;  // bottom first
  std::vector<uint32_t> dataStack;
  std::vector<std::pair<uint32_t, std::vector<uint32_t>>> arrays;  // handle, elements
  RunEnd end;
  uint64_t budgetLeft = 0;
  std::vector<uint64_t> traffic;  // per port call: port, direction and the cells before and after
  std::string output;             // what the console ports printed
};

// The state of a stopped instance, with the traffic and output so far.
Snapshot Capture(const VirtualCpu &cpu);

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
  // One run as the worker does it: lastEnd cleared, the engine's run, the
  // stop request cleared. budget 0: none.
  void Run(uint64_t budget = 0);
  // The state now, with the traffic and output so far.
  Snapshot State() const;

  struct Impl;

 private:
  VirtualCpu cpu_;
  Impl *impl_;
};

// Runs `image` from its start on one engine (budget 0: none) and captures the end.
Snapshot RunOn(int engine, const std::vector<uint8_t> &image, const std::string &input, uint64_t budget);

// True for the ends a run reaches by itself (not budget, pause or breakpoint).
bool EndedByItself(const RunEnd &end);

// Expects `got` (from engine `name`) to equal `want` (the reference engine's).
void ExpectSameState(const Snapshot &want, const Snapshot &got, const std::string &what);

}  // namespace orbelrt::enginetest
