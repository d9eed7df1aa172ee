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
//
// A new engine is one row of the table in engine.cpp. Its prepare hook, if
// any, builds what it needs from the validated stream (called while no run
// is in progress: at load time for the instance's engine, and when the
// instance switches to it); discard drops that when a new program comes.
// An engine that finds nothing prepared must still run (the reference
// engine is always there to hand the run to).
#pragma once

#include <cstdint>

#include "virtual_cpu.h"

namespace orbelrt {

struct Engine {
  const char *name;                       // "reference", "threaded", "jit"
  bool (*available)();                    // usable on this host and build
  void (*run)(VirtualCpu &cpu);           // runs as the contract above says
  void (*prepare)(VirtualCpu &cpu) = nullptr;  // builds its form of cpu.code if not built yet
  void (*discard)(VirtualCpu &cpu) = nullptr;  // drops the form of the previous program
};

// The engine table; index 0 is the reference engine.
const Engine *Engines(int *count);
// The engine new instances get: the best one available.
uint8_t DefaultEngine();
// The run of the instance's engine.
void RunProgram(VirtualCpu &cpu);

// After a new program is in cpu.code (while no run is in progress): drops
// every engine's form of the old one and prepares the instance's engine.
void PrepareEngines(VirtualCpu &cpu);
// The index of the available engine called `name`, or -1.
int FindEngine(const char *name);
// While no run is in progress: makes engine `index` the instance's and
// prepares it. False if the instance is running (checked under stateLock).
bool SelectEngine(VirtualCpu &cpu, int index);

}  // namespace orbelrt
