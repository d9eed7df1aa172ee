// The runtime's view of the instruction set, derived from the one definition
// in include/orbel/instruction_set.h: the Opcode enum, the mnemonic names,
// the handler shape per operand count and the value types whose forms have an
// effect. The dispatch loop's handler tables (dispatch_loop.cpp) and the
// validator's operand-role rules (stream_validator.cpp) derive from these.
#pragma once

#include <array>
#include <cstdint>
#include <iterator>

#include "orbel/instruction_set.h"

namespace orbelrt {

// Value type letters of a form, as a bit mask.
enum TypeMask : uint8_t {
  kTypeU = ORBEL_TYPE_U,
  kTypeI = ORBEL_TYPE_I,
  kTypeF = ORBEL_TYPE_F,
  kTypeUI = ORBEL_TYPES_UI,
  kTypeUIF = ORBEL_TYPES_UIF,
};

// How an instruction with a given operand count uses its operands (the
// shapes are described with their constants in instruction_set.h). The
// shape fixes both the handler template (handler_shapes.h) and the
// validator's role rule (RolesOf below), so the two cannot disagree.
enum class Shape : uint8_t {
  None = ORBEL_SHAPE_None,
  NoOperand = ORBEL_SHAPE_NoOperand,
  RegisterList = ORBEL_SHAPE_RegisterList,
  Target = ORBEL_SHAPE_Target,
  InPlace = ORBEL_SHAPE_InPlace,
  Source = ORBEL_SHAPE_Source,
  Binary = ORBEL_SHAPE_Binary,
  Convert = ORBEL_SHAPE_Convert,
  Branch = ORBEL_SHAPE_Branch,
  ArrayNew = ORBEL_SHAPE_ArrayNew,
  ArrayAccess = ORBEL_SHAPE_ArrayAccess,
};

// X(opcode, Name, "mnemonic", shape with 1 operand, with 2, with 3, types
// with an effect): the columns of the definition the runtime uses.
#define ORBEL_RUNTIME_ROW_(X, code, name, text, row, accepted, effect, uses, s1, k1, s2, k2, s3, k3) \
  X(code, name, text, s1, s2, s3, kType##effect)
#define ORBEL_INSTRUCTIONS(X) ORBEL_INSTRUCTION_ROWS(ORBEL_RUNTIME_ROW_, X)

enum class Opcode : uint8_t {
#define ORBEL_OPCODE_ENUM(code, name, text, s1, s2, s3, types) name = code,
  ORBEL_INSTRUCTIONS(ORBEL_OPCODE_ENUM)
#undef ORBEL_OPCODE_ENUM
};

inline constexpr int kOpcodeCount = ORBEL_OPCODE_COUNT;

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
constexpr bool RowsInOpcodeOrder() {
#define ORBEL_OPCODE_CODE(code, ...) code,
  constexpr int codes[] = {ORBEL_INSTRUCTIONS(ORBEL_OPCODE_CODE)};
#undef ORBEL_OPCODE_CODE
  for (size_t i = 0; i < std::size(codes); ++i)
    if (codes[i] != int(i)) return false;
  return true;
}
static_assert(RowsInOpcodeOrder(), "the instruction set's rows must come in opcode order");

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
