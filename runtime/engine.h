// The engines that run a loaded program, and the contract they share.
//
// When a run starts, lastEnd is clear (reason ORBEL_END_NONE; the lifecycle
// clears it). Every engine runs the program of a VirtualCpu from cpu.pc and
// returns when
//   - pc reaches the end of the program: it records ORBEL_END_PROGRAM with pc
//     the program's length, unless an instruction has recorded its own end;
//   - it sees stopRequested: `exit`, a full stack and a trap record their own
//     end in lastEnd before they request the stop (ops_control.h: exit with
//     its own address and operand value, a failed call or push with its
//     address, leaving pc on it; ops_arrays_ports.h: a trap from a port
//     handler with the in's or out's address, pc after it, so every engine
//     tests the flag right after in and out); a pause or reset is recorded by
//     the lifecycle;
//   - budgetSet and the budget reaches 0 (ORBEL_END_BUDGET, pc the next
//     instruction): each program instruction dispatched takes one from
//     cpu.budget, whatever the engine fuses or translates it into (a call or
//     push that finds its stack full counts too), so a budget stops at the
//     same pc in every engine; lastEnd.executed is what this run took;
//   - the next instruction has a breakpoint (a non-zero byte of
//     cpu.breakpoints at its address; cpu.breakpointAddresses lists them),
//     unless it is the first one of this run (ORBEL_END_BREAKPOINT, pc that
//     instruction). When the budget is used up at a breakpoint, the budget is
//     the reason.
// The tests come in that order before each instruction: end, stop request,
// budget, breakpoint. On return pc, compareValue, registers, stacks and
// arrays hold exactly what the reference engine would hold, so any engine may
// continue the run. Without a budget and without breakpoints an engine must
// not pay for either (RunReference picks its loop when the run starts, and
// during a run with breakpoints replaces their opcode bytes in cpu.code,
// restoring them before it returns).
// Single steps (ORBEL_step) always use StepReference, whatever the engine.
//
// A new engine is its folder and one row of the table in engine.cpp; the
// instance names no engine. What an engine keeps per instance lives in the
// instance's slot for its row (cpu.engineStates), which its hooks receive.
// Its prepare hook, if any, builds what it needs from the validated stream,
// under stateLock while no run is in progress: at load time for the
// instance's engine, and when the instance switches to it. A new program
// empties every slot first. An engine that finds nothing prepared (no memory
// for it) must still run, for instance by handing the run to the reference
// engine.
#pragma once

#include <cstdint>

#include "virtual_cpu.h"

namespace orbelrt {

// Each hook gets the instance's slot for the row.
struct Engine {
  const char *name;                                 // "reference", "threaded", "jit"
  bool (*available)();                              // usable on this host and build
  void (*run)(VirtualCpu &cpu, EngineSlot &state);  // runs as the contract above says
  void (*prepare)(VirtualCpu &cpu, EngineSlot &state) = nullptr;  // builds its form of cpu.code if not built yet
};

// The engine table; index 0 is the reference engine.
const Engine *Engines(int *count);
// What the engine called `name` keeps for this instance, or nullptr.
EngineState *EngineStateOf(VirtualCpu &cpu, const char *name);
// The engine new instances get: the best one available.
uint8_t DefaultEngine();
// The run of the instance's engine.
void RunProgram(VirtualCpu &cpu);

// Under stateLock, after a new program is in cpu.code: empties every
// engine's slot and prepares the instance's engine.
void PrepareEngines(VirtualCpu &cpu);
// The index of the available engine called `name`, or -1.
int FindEngine(const char *name);
// While the instance is idle or paused: makes engine `index` its engine and
// prepares it. False if it is running or the index names no engine.
bool SelectEngine(VirtualCpu &cpu, int index);

}  // namespace orbelrt
