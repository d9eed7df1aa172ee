// What the optimizer needs to know about a Command's shape beyond the
// instruction set's own facts (opcode_table.h): operand kinds, type letter of
// the form, jump targets, and the form mappings used when a rewrite drops or
// adds an operand.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

#include "command.h"
#include "opcode_table.h"

namespace orbelc {

inline bool IsRegisterKind(uint8_t kind) { return kind >= kURegister && kind <= kFRegister; }
inline bool IsImmediateKind(uint8_t kind) { return !IsRegisterKind(kind); }

// Jumps and calls, by the flow the instruction set gives them: a
// conditional jump compares and jumps to operand 2, a jump or a call goes to
// operand 1. One table lookup per question, since every pass asks them of
// every command.
enum JumpClass : uint8_t { kNoJump = 0, kJumpOrCall = 1, kConditionalJump = 2 };
inline constexpr auto kJumpClasses = [] {
  std::array<uint8_t, 256> classes{};
  for (size_t op = 0; op < kOpcodeCount; ++op) {
    const orbelisa::Flow flow = kOpcodeFacts[op].flow;
    if (flow == orbelisa::Flow::Jump || flow == orbelisa::Flow::Call) classes[op] = kJumpOrCall;
    else if (flow == orbelisa::Flow::Branch) classes[op] = kConditionalJump;
  }
  return classes;
}();
constexpr bool IsConditionalJump(Opcode op) { return kJumpClasses[uint8_t(op)] == kConditionalJump; }
constexpr bool HasJumpTarget(Opcode op) { return kJumpClasses[uint8_t(op)] != kNoJump; }

// The operand holding a jump's target address.
inline Operand &TargetOperand(Command &command, Opcode op) {
  return command.operands[IsConditionalJump(op) ? 1 : 0];
}
inline const Operand &TargetOperand(const Command &command, Opcode op) {
  return command.operands[IsConditionalJump(op) ? 1 : 0];
}

inline bool IsFloatForm(uint8_t form) { return orbelisa::FormOf(form).type == orbelisa::ValueType::F; }

// An f-form command that does nothing at run time (mod, band, bor, bxor,
// bnot): it leaves every register unchanged, although the index lists it
// as a writer.
inline bool IsFloatNoEffect(const Command &command) {
  return IsFloatForm(command.form) && FormDoesNothing(command.opcode, command.form);
}
// Whether an instruction has f forms that do nothing at all: asked first,
// from the opcode alone, where reaching the command costs a memory access.
constexpr bool HasFloatNoEffectForms(Opcode op) {
  return IsInstruction(op) && (FactsOf(op).effect & ORBEL_TYPE_F) == 0;
}

// Instructions whose only effect, in every form, is writing their first
// operand (or nothing at all, in the f forms that do nothing): no port,
// stack, array, compare value or control transfer. A value such a command
// reads goes nowhere but into its destination.
constexpr bool WritesOnlyItsDestination(Opcode op) { return IsInstruction(op) && FactsOf(op).uses.pure; }

// Instructions whose writes stay even when nothing reads them (in, pop).
constexpr bool KeepsItsWrites(Opcode op) { return IsInstruction(op) && FactsOf(op).uses.kept; }

// Instructions of the form d = d op s, d = a op b (add, sub, mul, div, mod,
// shl, shr, and, or, xor, band, bor, bxor).
constexpr bool IsBinaryArithmetic(Opcode op) {
  return IsInstruction(op) && ShapeWith(op, 3) == Shape::Binary;
}

// Form after operand 2 is removed (operand 3 moving into its place), or
// after a two-operand command loses operand 2 (not a label: that form is
// kept).
inline uint8_t DropMiddleOperandForm(uint8_t form) {
  const orbelisa::Form f = orbelisa::FormOf(form);
  if (f.count == 3) return orbelisa::FormCode(2, f.type, f.last);
  if (f.count == 2 && f.last != orbelisa::OperandKind::Label)
    return orbelisa::FormCode(1, f.type, orbelisa::OperandKind::Register);
  return form;
}

// Form after operand 3 is removed.
inline uint8_t DropLastOperandForm(uint8_t form) {
  const orbelisa::Form f = orbelisa::FormOf(form);
  return f.count == 3 ? orbelisa::FormCode(2, f.type, orbelisa::OperandKind::Register) : form;
}

// Form after a register (or an immediate) is appended to a two-register
// command.
inline uint8_t AddOperandForm(uint8_t form, orbelisa::OperandKind added) {
  const orbelisa::Form f = orbelisa::FormOf(form);
  const bool twoRegisters = f.count == 2 && f.last == orbelisa::OperandKind::Register;
  return twoRegisters ? orbelisa::FormCode(3, f.type, added) : form;
}
inline uint8_t AddRegisterOperandForm(uint8_t form) { return AddOperandForm(form, orbelisa::OperandKind::Register); }
inline uint8_t AddImmediateOperandForm(uint8_t form) { return AddOperandForm(form, orbelisa::OperandKind::Immediate); }

inline float FloatOfBits(uint32_t bits) { return std::bit_cast<float>(bits); }
inline uint32_t BitsOfFloat(float value) { return std::bit_cast<uint32_t>(value); }

inline constexpr uint32_t kFloatOneBits = 0x3F800000u;
inline constexpr uint32_t kFloatNegativeZeroBits = 0x80000000u;

}  // namespace orbelc
