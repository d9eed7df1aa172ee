// What the optimizer needs to know about a Command's shape: mnemonic class,
// operand kinds, type letter of the form, jump targets, and the form mappings
// used when a rewrite drops or adds an operand.
#pragma once

#include <bit>
#include <cstdint>
#include <string_view>

#include "frontend/command.h"

namespace orbelc {

// The mnemonics the optimizer distinguishes; everything else is kOther.
#define ORBELC_OPTIMIZER_MNEMONICS(X) \
  X(Exit, "exit") X(Set, "set") X(Add, "add") X(Sub, "sub") X(Div, "div") X(Mul, "mul") \
  X(Mod, "mod") X(And, "and") X(Or, "or") X(Xor, "xor") X(Not, "not") X(Band, "band")  \
  X(Bor, "bor") X(Bxor, "bxor") X(Bnot, "bnot") X(Shl, "shl") X(Shr, "shr")            \
  X(Push, "push") X(Pop, "pop") X(Inc, "inc") X(Dec, "dec") X(Itf, "itf") X(Fti, "fti") \
  X(Jmp, "jmp") X(Je, "je") X(Jne, "jne") X(Jg, "jg") X(Jl, "jl") X(Jng, "jng")        \
  X(Jnl, "jnl") X(Call, "call") X(Ret, "ret") X(Cmp, "cmp") X(Siop, "siop") X(In, "in") \
  X(Out, "out") X(Anew, "anew") X(Aget, "aget") X(Aset, "aset") X(Afree, "afree")      \
  X(Label, "@label@")

enum class Op : uint8_t {
#define ORBELC_OP_ENUM(name, text) k##name,
  ORBELC_OPTIMIZER_MNEMONICS(ORBELC_OP_ENUM)
#undef ORBELC_OP_ENUM
  kOther
};

// Classifies a mnemonic text (exact match).
Op ClassifyMnemonic(std::string_view mnemonic);
inline Op OpOf(const Command &command) { return ClassifyMnemonic(command.mnemonic); }

inline bool IsRegisterKind(uint8_t kind) { return kind >= kURegister && kind <= kFRegister; }
inline bool IsImmediateKind(uint8_t kind) { return !IsRegisterKind(kind); }

inline bool IsConditionalJump(Op op) { return op >= Op::kJe && op <= Op::kJnl; }
inline bool IsJumpOrCall(Op op) { return op == Op::kJmp || op == Op::kCall; }
inline bool HasJumpTarget(Op op) { return IsJumpOrCall(op) || IsConditionalJump(op); }

// The operand holding a jump's target address: op1 of jmp/call, op2 of the
// conditional jumps.
inline Operand &TargetOperand(Command &command, Op op) {
  return command.operands[IsConditionalJump(op) ? 1 : 0];
}
inline const Operand &TargetOperand(const Command &command, Op op) {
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

// Mnemonics whose f forms do nothing at run time: mod, band, bor, bxor,
// bnot, shl and shr leave every register unchanged, although the index
// lists them as writers.
inline bool HasFloatNoEffectForms(Op op) {
  switch (op) {
    case Op::kMod: case Op::kBand: case Op::kBor: case Op::kBxor: case Op::kBnot:
    case Op::kShl: case Op::kShr: return true;
    default: return false;
  }
}
inline bool IsFloatNoEffect(const Command &command) {
  return IsFloatForm(command.form) && HasFloatNoEffectForms(OpOf(command));
}

// Mnemonics whose only effect, in every form, is writing their first
// operand (or nothing at all, in the f forms that do nothing): no port,
// stack, array, compare value or control transfer. A value such a command
// reads goes nowhere but into its destination. Not "in", "pop" (their write
// is kept), "aget" (reads array storage), "anew" (allocates), nor anything
// that reads without writing.
inline bool WritesOnlyItsDestination(Op op) {
  switch (op) {
    case Op::kSet: case Op::kAdd: case Op::kSub: case Op::kMul: case Op::kDiv: case Op::kMod:
    case Op::kShl: case Op::kShr: case Op::kAnd: case Op::kOr: case Op::kXor: case Op::kNot:
    case Op::kBand: case Op::kBor: case Op::kBxor: case Op::kBnot: case Op::kInc: case Op::kDec:
    case Op::kItf: case Op::kFti: return true;
    default: return false;
  }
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
