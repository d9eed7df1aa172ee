// The engines that run a loaded program, and the contract they share.
//
// Every engine runs the program of a VirtualCpu from cpu.pc and returns when
//   - pc reaches the end of the program (lastEnd.reason ORBEL_END_PROGRAM);
//   - it sees stopRequested: `exit` and a full stack record their own end in
//     lastEnd before they request the stop; a pause or reset is recorded by
//     the lifecycle;
//   - budgetSet and the budget reaches 0 (ORBEL_END_BUDGET): each program
//     instruction executed takes one from cpu.budget, whatever the engine
//     fuses or translates it into, so a budget stops at the same pc in every
//     engine;
//   - the next instruction has a breakpoint, unless it is the first one of
//     this run (ORBEL_END_BREAKPOINT).
// On return pc, compareValue, registers, stacks and arrays hold exactly what
// the reference engine would hold, so any engine may continue the run.
#pragma once

#include <cstdint>

#include "virtual_cpu.h"

namespace orbelrt {

struct Engine {
  const char *name;               // "reference", "threaded", "jit"
  bool (*available)();            // usable on this host and build
  void (*run)(VirtualCpu &cpu);   // runs as the contract above says
};

// The engine table; index 0 is the reference engine.
const Engine *Engines(int *count);
// The engine new instances get: the best one available.
uint8_t DefaultEngine();
// The run of the instance's engine.
void RunProgram(VirtualCpu &cpu);

}  // namespace orbelrt
