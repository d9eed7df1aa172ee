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

// Jumps and calls, by the shape the instruction set gives them: a Branch
// compares and jumps to operand 2, a Target jumps to operand 1. One table
// lookup per question, since every pass asks them of every command.
enum JumpClass : uint8_t { kNoJump = 0, kJumpOrCall = 1, kConditionalJump = 2 };
inline constexpr auto kJumpClasses = [] {
  std::array<uint8_t, 256> classes{};
  for (size_t op = 0; op < kOpcodeCount; ++op) {
    if (ShapeWith(Opcode(op), 1) == ORBEL_SHAPE_Target) classes[op] = kJumpOrCall;
    else if (ShapeWith(Opcode(op), 2) == ORBEL_SHAPE_Branch) classes[op] = kConditionalJump;
  }
  return classes;
}();
constexpr bool IsConditionalJump(Opcode op) { return kJumpClasses[uint8_t(op)] == kConditionalJump; }
constexpr bool IsJumpOrCall(Opcode op) { return kJumpClasses[uint8_t(op)] == kJumpOrCall; }
constexpr bool HasJumpTarget(Opcode op) { return kJumpClasses[uint8_t(op)] != kNoJump; }

// The operand holding a jump's target address.
inline Operand &TargetOperand(Command &command, Opcode op) {
  return command.operands[IsConditionalJump(op) ? 1 : 0];
}
inline const Operand &TargetOperand(const Command &command, Opcode op) {
  return command.operands[IsConditionalJump(op) ? 1 : 0];
}

// The type letter of an operand form, as the register kind it uses.
inline uint8_t FormRegisterKind(uint8_t form) {
  switch (form) {
    case 32: case 64: case 67: case 70: case 128: case 131: return kURegister;
    case 33: case 65: case 68: case 71: case 129: case 132: return kIRegister;
    case 34: case 66: case 69: case 72: case 130: case 133: return kFRegister;
    default: return kNoOperand;
  }
}
inline bool IsFloatForm(uint8_t form) { return FormRegisterKind(form) == kFRegister; }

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
  return IsInstruction(op) && ShapeWith(op, 3) == ORBEL_SHAPE_Binary;
}

// Form after operand 2 is removed (operand 3 moving into its place), or
// after a two-operand command loses operand 2.
inline uint8_t DropMiddleOperandForm(uint8_t form) {
  switch (form) {
    case 128: return 64; case 129: return 65; case 130: return 66;
    case 131: return 70; case 132: return 71; case 133: return 72;
    case 64: case 70: return 32;
    case 65: case 71: return 33;
    case 66: case 72: return 34;
    default: return form;
  }
}

// Form after operand 3 is removed.
inline uint8_t DropLastOperandForm(uint8_t form) {
  switch (form) {
    case 128: case 131: return 64;
    case 129: case 132: return 65;
    case 130: case 133: return 66;
    default: return form;
  }
}

inline uint8_t AddRegisterOperandForm(uint8_t form) {
  return form >= 64 && form <= 66 ? static_cast<uint8_t>(form + 64) : form;
}
inline uint8_t AddImmediateOperandForm(uint8_t form) {
  return form >= 64 && form <= 66 ? static_cast<uint8_t>(form + 67) : form;
}

inline float FloatOfBits(uint32_t bits) { return std::bit_cast<float>(bits); }
inline uint32_t BitsOfFloat(float value) { return std::bit_cast<uint32_t>(value); }

inline constexpr uint32_t kFloatOneBits = 0x3F800000u;
inline constexpr uint32_t kFloatNegativeZeroBits = 0x80000000u;

}  // namespace orbelc
