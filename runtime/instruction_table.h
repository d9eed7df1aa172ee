// The instruction set of the virtual CPU as one table.
//
// ORBEL_INSTRUCTIONS is the single source of truth: the Opcode enum, the
// mnemonic names, the three handler tables (handler_tables.cpp) and the
// validator's operand-role rules (stream_validator.cpp) all derive from it.
// Each row gives, per operand count, the Shape of the instruction with that
// many operands (Shape::None: no handler exists), and the value types for
// which its typed forms have an effect.
#pragma once

#include <array>
#include <cstdint>

namespace orbelrt {

// Value type letters of a form, as a bit mask.
enum TypeMask : uint8_t { kTypeU = 1, kTypeI = 2, kTypeF = 4, kTypeUI = 3, kTypeUIF = 7 };

// How an instruction with a given operand count uses its operands. The shape
// fixes both the handler template (handler_shapes.h) and the validator's
// role rule (RolesOf below), so the two cannot disagree.
enum class Shape : uint8_t {
  None,          // no handler for this operand count
  NoOperand,     // operand ignored (exit, ret)
  RegisterList,  // every operand is a register, whatever the form (pop, in, out, afree)
  Target,        // operand 1 is a jump target, whatever the form (jmp, call)
  InPlace,       // register forms of a listed type: r = op(r) (inc, dec, 1-operand itf/fti)
  Source,        // register or immediate forms of a listed type: the 32 bits (push, cmp, siop)
  Binary,        // register/immediate forms of a listed type: d = d op s, or d = a op b
  Convert,       // register-register forms 64..66: d = op(s) (2-operand itf/fti)
  Branch,        // register-label forms 67..69: compare and jump
  ArrayNew,      // operand 1 a register always; count from form 64 (register) or 70 (immediate)
  ArrayAccess,   // forms 128 and 131: handle, value/destination register, index (aset, aget)
};

// X(opcode, Name, "mnemonic", shape with 1 operand, with 2, with 3, types)
#define ORBEL_INSTRUCTIONS(X)                                                          \
  X(0, Exit, "exit", NoOperand, None, None, kTypeUIF)                                  \
  X(1, Set, "set", None, Binary, None, kTypeUIF)                                       \
  X(2, Add, "add", None, Binary, Binary, kTypeUIF)                                     \
  X(3, Sub, "sub", None, Binary, Binary, kTypeUIF)                                     \
  X(4, Div, "div", None, Binary, Binary, kTypeUIF)                                     \
  X(5, Mul, "mul", None, Binary, Binary, kTypeUIF)                                     \
  X(6, Mod, "mod", None, Binary, Binary, kTypeUI)                                      \
  X(7, And, "and", None, Binary, Binary, kTypeUIF)                                     \
  X(8, Or, "or", None, Binary, Binary, kTypeUIF)                                       \
  X(9, Xor, "xor", None, Binary, Binary, kTypeUIF)                                     \
  X(10, Not, "not", None, Binary, None, kTypeUIF)                                      \
  X(11, Band, "band", None, Binary, Binary, kTypeUI)                                   \
  X(12, Bor, "bor", None, Binary, Binary, kTypeUI)                                     \
  X(13, Bxor, "bxor", None, Binary, Binary, kTypeUI)                                   \
  X(14, Bnot, "bnot", None, Binary, None, kTypeUI)                                     \
  X(15, Shl, "shl", None, Binary, Binary, kTypeUI)                                     \
  X(16, Shr, "shr", None, Binary, Binary, kTypeUI)                                     \
  X(17, Push, "push", Source, None, None, kTypeUIF)                                    \
  X(18, Pop, "pop", RegisterList, None, None, kTypeUIF)                                \
  X(19, Inc, "inc", InPlace, None, None, kTypeUIF)                                     \
  X(20, Dec, "dec", InPlace, None, None, kTypeUIF)                                     \
  X(21, Itf, "itf", InPlace, Convert, None, kTypeUIF)                                  \
  X(22, Fti, "fti", InPlace, Convert, None, kTypeUIF)                                  \
  X(23, Jmp, "jmp", Target, None, None, kTypeUIF)                                      \
  X(24, Je, "je", None, Branch, None, kTypeUIF)                                        \
  X(25, Jne, "jne", None, Branch, None, kTypeUIF)                                      \
  X(26, Jg, "jg", None, Branch, None, kTypeUIF)                                        \
  X(27, Jl, "jl", None, Branch, None, kTypeUIF)                                        \
  X(28, Jng, "jng", None, Branch, None, kTypeUIF)                                      \
  X(29, Jnl, "jnl", None, Branch, None, kTypeUIF)                                      \
  X(30, Call, "call", Target, None, None, kTypeUIF)                                    \
  X(31, Ret, "ret", NoOperand, None, None, kTypeUIF)                                   \
  X(32, Cmp, "cmp", Source, None, None, kTypeUIF)                                      \
  X(33, Siop, "siop", Source, None, None, kTypeUI)                                     \
  X(34, In, "in", RegisterList, RegisterList, RegisterList, kTypeUIF)                  \
  X(35, Out, "out", RegisterList, RegisterList, RegisterList, kTypeUIF)                \
  X(36, Anew, "anew", None, ArrayNew, None, kTypeU)                                    \
  X(37, Aset, "aset", None, None, ArrayAccess, kTypeU)                                 \
  X(38, Aget, "aget", None, None, ArrayAccess, kTypeU)                                 \
  X(39, Afree, "afree", RegisterList, None, None, kTypeUIF)

enum class Opcode : uint8_t {
#define ORBEL_OPCODE_ENUM(code, name, text, s1, s2, s3, types) name = code,
  ORBEL_INSTRUCTIONS(ORBEL_OPCODE_ENUM)
#undef ORBEL_OPCODE_ENUM
};

inline constexpr int kOpcodeCount = 40;

struct InstructionInfo {
  const char *mnemonic;
  Shape shapes[3];  // by operand count 1, 2, 3
  uint8_t types;    // TypeMask
};

inline constexpr std::array<InstructionInfo, kOpcodeCount> kInstructionInfo = {{
#define ORBEL_OPCODE_INFO(code, name, text, s1, s2, s3, types) \
  {text, {Shape::s1, Shape::s2, Shape::s3}, types},
    ORBEL_INSTRUCTIONS(ORBEL_OPCODE_INFO)
#undef ORBEL_OPCODE_INFO
}};

// The opcodes are listed in order, so a row's index is its opcode.
#define ORBEL_OPCODE_ORDER(code, name, text, s1, s2, s3, types) \
  static_assert(static_cast<int>(Opcode::name) == code && code < kOpcodeCount);
ORBEL_INSTRUCTIONS(ORBEL_OPCODE_ORDER)
#undef ORBEL_OPCODE_ORDER

constexpr Shape ShapeOf(uint8_t opcode, int operandCount) {
  return opcode < kOpcodeCount ? kInstructionInfo[opcode].shapes[operandCount - 1] : Shape::None;
}

// ---- Operand-form codes -------------------------------------------------

enum class OperandKind : uint8_t { Register, Label, Immediate };
enum class ValueType : uint8_t { U, I, F, None };  // None: the label form 35

struct FormInfo {
  bool valid = false;
  uint8_t operandCount = 0;
  ValueType type = ValueType::None;
  OperandKind kinds[3] = {OperandKind::Register, OperandKind::Register, OperandKind::Register};
};

// Decodes one of the 22 form codes: 32..38 for one operand (u/i/f register,
// label, u/i/f immediate), 64 + 3k + t for two and 128 + 3k + t for three,
// where t is the type and k the kind of the last operand.
constexpr FormInfo DecodeForm(uint8_t form) {
  FormInfo info;
  if (form >= 32 && form <= 38) {
    info.valid = true;
    info.operandCount = 1;
    if (form == 35) {
      info.kinds[0] = OperandKind::Label;
    } else {
      info.type = static_cast<ValueType>(form < 35 ? form - 32 : form - 36);
      info.kinds[0] = form < 35 ? OperandKind::Register : OperandKind::Immediate;
    }
  } else if (form >= 64 && form <= 72) {
    info.valid = true;
    info.operandCount = 2;
    info.type = static_cast<ValueType>((form - 64) % 3);
    info.kinds[1] = static_cast<OperandKind>((form - 64) / 3);
  } else if (form >= 128 && form <= 133) {
    info.valid = true;
    info.operandCount = 3;
    info.type = static_cast<ValueType>((form - 128) % 3);
    info.kinds[2] = (form - 128) / 3 == 0 ? OperandKind::Register : OperandKind::Immediate;
  }
  return info;
}

constexpr bool TypeListed(ValueType type, uint8_t types) {
  return type != ValueType::None && (types & (1u << static_cast<uint8_t>(type))) != 0;
}

// ---- Operand roles --------------------------------------------------------

// What the handler does with an operand: the validator checks Register
// operands against the register file and Target operands against the
// instruction starts; Immediate and Unused operands may hold any value.
enum class Role : uint8_t { Unused, Register, Target, Immediate };

struct OperandRoles {
  Role roles[3] = {Role::Unused, Role::Unused, Role::Unused};
};

constexpr Role RoleOfKind(OperandKind kind) {
  switch (kind) {
    case OperandKind::Register: return Role::Register;
    case OperandKind::Immediate: return Role::Immediate;
    case OperandKind::Label: return Role::Target;
  }
  return Role::Unused;
}

// Roles of the operands of an instruction of `shape` with form `form` (valid
// for the operand count). These are exactly the operands its handler reads
// or writes as registers or jumps to.
constexpr OperandRoles RolesOf(Shape shape, uint8_t types, uint8_t form) {
  const FormInfo info = DecodeForm(form);
  OperandRoles out;
  auto byForm = [&] {
    for (int i = 0; i < info.operandCount; ++i) out.roles[i] = RoleOfKind(info.kinds[i]);
  };
  const bool hasLabel = info.kinds[0] == OperandKind::Label || info.kinds[1] == OperandKind::Label;
  switch (shape) {
    case Shape::None:
    case Shape::NoOperand:
      break;
    case Shape::RegisterList:
      for (int i = 0; i < info.operandCount; ++i) out.roles[i] = Role::Register;
      break;
    case Shape::Target:
      out.roles[0] = Role::Target;
      break;
    case Shape::InPlace:
      if (TypeListed(info.type, types) && info.kinds[0] == OperandKind::Register) out.roles[0] = Role::Register;
      break;
    case Shape::Source:
    case Shape::Binary:
    case Shape::ArrayAccess:
      if (TypeListed(info.type, types) && !hasLabel) byForm();
      break;
    case Shape::Convert:
      if (form >= 64 && form <= 66) byForm();
      break;
    case Shape::Branch:
      if (form >= 67 && form <= 69) byForm();
      break;
    case Shape::ArrayNew:
      out.roles[0] = Role::Register;
      if (form == 64) out.roles[1] = Role::Register;
      if (form == 70) out.roles[1] = Role::Immediate;
      break;
  }
  return out;
}

}  // namespace orbelrt
