// The baseline JIT engine (x86-64 Linux): regions of the program translated
// to machine code on first entry, run as engine.h says.
#pragma once

#include "virtual_cpu.h"

namespace orbelrt {

// True on an x86-64 Linux build with asmjit where executable memory can be had.
bool JitAvailable();
// Runs the instance's program as the contract in engine.h says.
void RunJit(VirtualCpu &cpu);
// Drops the translations of the previous program.
void DiscardJit(VirtualCpu &cpu);

}  // namespace orbelrt
