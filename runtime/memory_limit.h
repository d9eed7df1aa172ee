// The memory limit of a VirtualCpu: the bytes its program's register file,
// array elements and stack values may hold together, 4 bytes each (not the
// stacks' chunk capacity, so every engine stops at the same instruction).
// cpu.memoryLimit 0 means no limit: then only the fixed count limits apply
// and none of this is reached.
//
// Pushes stay one compare against a stack's room (int_vector.h): each stack
// holds a grant, values it may push beyond its count that fit under the
// limit, and asks for more only when it is used up. The grants never add up
// to more than the limit leaves, and one is taken back whenever another
// stack or an anew needs what it holds, so a push or anew fails exactly when
// the use plus its own bytes would pass the limit.
#pragma once

#include <cstdint>

#include "virtual_cpu.h"

namespace orbelrt {

// Register file, array elements and stack values, in bytes.
uint64_t MemoryUse(const VirtualCpu &cpu);

// At the room of `stack` under a limit: a new grant of at least one value,
// taking back the other stack's if need be. False if no value fits.
bool GrantStackRoom(VirtualCpu &cpu, IntVector &stack);

// Whether `bytes` more fit under the limit (always, without one), taking
// back the stacks' grants if need be: for anew.
bool MemoryFits(VirtualCpu &cpu, uint64_t bytes);

// After the limit changed or the stacks were replaced: no grants (no cap at
// all without a limit).
void ResetStackGrants(VirtualCpu &cpu);

// Sets the limit; the use may already be above it, and then only further
// growth fails.
void SetMemoryLimit(VirtualCpu &cpu, uint64_t bytes);

}  // namespace orbelrt
