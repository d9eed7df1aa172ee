// What the control-flow and stack instructions do. A handler returns the
// address of the instruction to execute next: `next` (the one after it) or
// a target inside `code`, which the validator has checked at load time.
#pragma once

#include "byte_order.h"
#include "instruction_table.h"
#include "memory_limit.h"
#include "ops_arithmetic.h"
#include "virtual_cpu.h"

namespace orbelrt {

inline const uint8_t *CodeAt(VirtualCpu &cpu, uint32_t offset) { return cpu.code.data() + offset; }

// A push that reaches its stack's room: under a memory limit it first asks
// for a grant, and one that finds no room under the limit ends the run
// (ORBEL_END_MEMORY_LIMIT); then it grows the stack, and one that finds it
// full (kMaxStackDepth) ends the run too. Either way pc stays on the pushing
// instruction, recorded as the run's end. Every engine's push and call come
// here past their room. Out of line, and reached by a tail call, so that the
// handlers' common path saves no registers.
[[gnu::noinline, gnu::cold]] inline const uint8_t *PushSlowly(VirtualCpu &cpu, IntVector &stack, uint32_t value,
                                                             const uint8_t *p, const uint8_t *continueAt) {
  if (cpu.memoryLimit != 0 && !GrantStackRoom(cpu, stack)) {
    cpu.lastEnd.reason = ORBEL_END_MEMORY_LIMIT;
  } else {
    if (stack.Push(value)) return continueAt;
    cpu.lastEnd.reason = &stack == &cpu.callStack ? ORBEL_END_CALL_STACK_FULL : ORBEL_END_DATA_STACK_FULL;
  }
  cpu.lastEnd.pc = static_cast<uint32_t>(p - cpu.code.data());
  cpu.stopRequested.store(true, std::memory_order_relaxed);
  return p;
}

// The runtime does not act on exit's operand; it is only reported to the
// host (ORBEL_getruninfo). Its forms are not checked by the validator (exit
// uses no operand), so a register beyond the file reports 0.
[[gnu::noinline, gnu::cold]] inline uint32_t ExitValue(const VirtualCpu &cpu, const uint8_t *p) {
  const uint32_t operand = OperandAt(p, 0);
  const FormInfo info = DecodeForm(p[0]);
  if (info.operandCount != 1 || info.kinds[0] != OperandKind::Register) return operand;
  return operand < cpu.registers.size() ? cpu.registers[operand] : 0;
}

template <>
struct Semantics<Opcode::Exit> {
  static const uint8_t *Run(VirtualCpu &cpu, const uint8_t *p, const uint8_t *next) {
    cpu.lastEnd.reason = ORBEL_END_EXIT;
    cpu.lastEnd.pc = static_cast<uint32_t>(p - cpu.code.data());
    cpu.lastEnd.exitValue = ExitValue(cpu, p);
    cpu.stopRequested.store(true, std::memory_order_relaxed);
    return next;
  }
};
// A ret that finds the call stack empty goes to address 0, or, when the
// instance asks for it (ORBEL_setemptyretstop), ends the run on the ret as
// a full stack ends it on a push: the ret counts as executed and changes
// nothing. Every engine's ret comes here on an empty stack.
[[gnu::noinline, gnu::cold]] inline const uint8_t *ReturnFromEmpty(VirtualCpu &cpu, const uint8_t *p) {
  if (!cpu.emptyRetStop) return CodeAt(cpu, 0);
  cpu.lastEnd.reason = ORBEL_END_EMPTY_RET;
  cpu.lastEnd.pc = static_cast<uint32_t>(p - cpu.code.data());
  cpu.stopRequested.store(true, std::memory_order_relaxed);
  return p;
}

// Only call pushes return addresses, and each is the offset of the
// instruction after a validated call.
template <>
struct Semantics<Opcode::Ret> {
  static const uint8_t *Run(VirtualCpu &cpu, const uint8_t *p, const uint8_t *) {
    if (cpu.callStack.Count() == 0) [[unlikely]] return ReturnFromEmpty(cpu, p);
    return CodeAt(cpu, cpu.callStack.Pop());
  }
};
template <>
struct Semantics<Opcode::Jmp> {
  static const uint8_t *Transfer(VirtualCpu &cpu, const uint8_t *, const uint8_t *, uint32_t target) {
    return CodeAt(cpu, target);
  }
};
template <>
struct Semantics<Opcode::Call> {
  static const uint8_t *Transfer(VirtualCpu &cpu, const uint8_t *p, const uint8_t *next, uint32_t target) {
    const uint32_t returnAddress = static_cast<uint32_t>(next - cpu.code.data());
    if (cpu.callStack.PushWithinCapacity(returnAddress)) [[likely]]
      return CodeAt(cpu, target);
    return PushSlowly(cpu, cpu.callStack, returnAddress, p, CodeAt(cpu, target));
  }
};
template <>
struct Semantics<Opcode::Cmp> {
  static const uint8_t *Take(VirtualCpu &cpu, const uint8_t *, const uint8_t *next, uint32_t bits) {
    cpu.compareValue = bits;
    return next;
  }
};
template <>
struct Semantics<Opcode::Push> {
  static const uint8_t *Take(VirtualCpu &cpu, const uint8_t *p, const uint8_t *next, uint32_t bits) {
    if (cpu.dataStack.PushWithinCapacity(bits)) [[likely]]
      return next;
    return PushSlowly(cpu, cpu.dataStack, bits, p, next);
  }
};
template <>
struct Semantics<Opcode::Pop> {
  template <int count>
  static const uint8_t *Run(VirtualCpu &cpu, uint32_t *cells[3], const uint8_t *, const uint8_t *next) {
    *cells[0] = cpu.dataStack.Pop();
    return next;
  }
};

// Conditional jumps: v (the register) against c (compareValue), in the
// form's type. With a NaN only jne jumps.
template <>
struct Semantics<Opcode::Je> {
  template <class T> static bool Holds(T v, T c) { return v == c; }
};
template <>
struct Semantics<Opcode::Jne> {
  template <class T> static bool Holds(T v, T c) { return v != c; }
};
template <>
struct Semantics<Opcode::Jg> {
  template <class T> static bool Holds(T v, T c) { return v > c; }
};
template <>
struct Semantics<Opcode::Jl> {
  template <class T> static bool Holds(T v, T c) { return v < c; }
};
template <>
struct Semantics<Opcode::Jng> {
  template <class T> static bool Holds(T v, T c) { return v <= c; }
};
template <>
struct Semantics<Opcode::Jnl> {
  template <class T> static bool Holds(T v, T c) { return v >= c; }
};

}  // namespace orbelrt
