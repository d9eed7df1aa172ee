// The baseline JIT engine (x86-64 Linux): regions of the program translated
// to machine code on first entry, run as engine.h says.
#pragma once

#include <orbel/orbelrt_ext.h>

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
// Copies up to `capacity` of the translated regions to `regions` and returns
// how many there are (ORBEL_getjitregions, while the instance is stopped).
int32_t CopyJitRegions(VirtualCpu &cpu, ORBEL_jitregion *regions, int32_t capacity);
// The blocks of region `region` (ORBEL_getjitblocks); -1 for no such region.
int32_t CopyJitBlocks(VirtualCpu &cpu, int32_t region, ORBEL_jitblock *blocks, int32_t capacity, uint32_t *bodyEnd);

}  // namespace orbelrt
