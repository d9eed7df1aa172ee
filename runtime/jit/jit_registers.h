// The machine registers translated code gives fixed roles, by name. Every
// other general register (and xmm2-15) is a home for VM registers, stack
// counts and element pointers, the budget slice or the stop flag's address,
// chosen per region (register_homes.cpp).
#pragma once

#include <asmjit/x86.h>

#include <cstdint>

namespace orbelrt::jit {

namespace x86 = asmjit::x86;

// compareValue, for the whole time translated code runs (stored back into
// the instance at exits and before calls out that read it).
inline constexpr x86::Gpd kCompareValue = x86::r13d;
// The base of the register file: VM register r is dword [kRegisterFile + 4r].
inline constexpr x86::Gpq kRegisterFile = x86::r14;
// The pc an exit or a VM return goes on at, and what calls out return.
inline constexpr x86::Gpd kNextPc = x86::eax;
// The translated entry a stub passes to the shared prologue.
inline constexpr x86::Gpq kEntryAddress = x86::rax;
// Scratch, holding nothing from one instruction's template to the next:
// rax, rcx and rdx (kNextPc among them), xmm0 and xmm1. WriteBack and Reload
// use rcx only.

// Homes for VM registers, in the order they are handed out.
inline constexpr uint32_t kGpHomes[] = {x86::Gp::kIdBx, x86::Gp::kIdBp, x86::Gp::kIdR12, x86::Gp::kIdR15,
                                        x86::Gp::kIdSi, x86::Gp::kIdDi, x86::Gp::kIdR8,  x86::Gp::kIdR9,
                                        x86::Gp::kIdR10, x86::Gp::kIdR11};
inline constexpr uint32_t kXmmHomeFirst = 2, kXmmHomeCount = 14;

// The callee-saved registers the prologue saves (and the epilogue restores
// in reverse order): the homes among them and the two fixed ones.
inline constexpr x86::Gpq kSavedRegisters[] = {x86::rbx, x86::rbp, x86::r12, x86::r13, x86::r14, x86::r15};

}  // namespace orbelrt::jit
