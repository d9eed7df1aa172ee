// The baseline JIT engine (x86-64 Linux): regions of the program translated
// to machine code on first entry, run as engine.h says.
#pragma once

#include "virtual_cpu.h"

namespace orbelrt {

struct JitState;  // jit_state.h

// The JIT's row of the engine table.
inline constexpr char kJitEngineName[] = "jit";

// True on an x86-64 Linux build with asmjit where executable memory can be had.
bool JitAvailable();
// Runs the instance's program as the contract in engine.h says, with the
// translations its slot holds (made there on first use, remade when the
// program or the budget mode changed).
void RunJit(VirtualCpu &cpu, EngineSlot &slot);
// The instance's translations, or nullptr while it has none (for tests and
// benchmarks).
JitState *JitStateOf(VirtualCpu &cpu);

}  // namespace orbelrt
