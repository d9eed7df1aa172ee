// The rows of the instruction set (orbel/instruction_set.h) as C++
// constants, and what follows from a row and a form: the operand roles, the
// control flow, the jump target, the conditional jumps' numbering and the
// register operands written. Header-only, for both libraries and the tools.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "orbel/instruction_codec.h"
#include "orbel/instruction_set.h"

namespace orbelisa {

// How the runtime's handler uses the operands (ORBEL_SHAPE_*).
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

// Where the run goes after the instruction (ORBEL_FLOW_*).
enum class Flow : uint8_t {
  Next = ORBEL_FLOW_Next,
  Jump = ORBEL_FLOW_Jump,
  Branch = ORBEL_FLOW_Branch,
  Call = ORBEL_FLOW_Call,
  Return = ORBEL_FLOW_Return,
  Stop = ORBEL_FLOW_Stop,
};

// The register uses of one data-flow class (ORBEL_USES_*).
struct UsesClass {
  // The entries for 1, 2 and 3 register operands.
  const char *oneRegister, *twoRegisters, *threeRegisters;
  bool pure;  // its only effect is writing its destination
  bool kept;  // its writes stay even when never read

  constexpr const char *WithRegisters(int registers) const {
    return registers == 1 ? oneRegister : registers == 2 ? twoRegisters : registers == 3 ? threeRegisters : "";
  }
};

struct InstructionRow {
  const char *mnemonic;
  uint8_t dictionaryRow;  // 1-based row in the compiler's dictionary text
  uint8_t accepted;       // ORBEL_TYPES_* of the forms the compiler accepts
  uint8_t effect;         // ORBEL_TYPES_* whose forms do something
  Shape shapes[3];        // with 1, 2, 3 operands
  uint8_t kinds[3];       // ORBEL_KINDS_* accepted with 1, 2, 3 operands
  UsesClass uses;
  Flow flow;
  bool commutes;   // the two sources of its arithmetic may be swapped
  bool callsHost;  // runs a port handler of the host

  constexpr Shape ShapeWith(int count) const { return count >= 1 && count <= 3 ? shapes[count - 1] : Shape::None; }
};

inline constexpr int kOpcodeCount = ORBEL_OPCODE_COUNT;

inline constexpr std::array<InstructionRow, kOpcodeCount> kInstructionRows = {{
#define ORBEL_ISA_ROW(code, name, text, row, accepted, effect, uses, s1, k1, s2, k2, s3, k3, flow, commutes, host) \
  {text,                                                                                                            \
   row,                                                                                                             \
   ORBEL_TYPES_##accepted,                                                                                          \
   ORBEL_TYPES_##effect,                                                                                            \
   {Shape::s1, Shape::s2, Shape::s3},                                                                               \
   {ORBEL_KINDS_##k1, ORBEL_KINDS_##k2, ORBEL_KINDS_##k3},                                                          \
   {ORBEL_USES_##uses},                                                                                             \
   Flow::flow,                                                                                                      \
   commutes != 0,                                                                                                   \
   host != 0},
    ORBEL_INSTRUCTION_SET(ORBEL_ISA_ROW)
#undef ORBEL_ISA_ROW
}};

// The rows come in opcode order, so a row's index is its opcode.
constexpr bool RowsInOpcodeOrder() {
#define ORBEL_ISA_CODE(code, ...) code,
  constexpr int codes[] = {ORBEL_INSTRUCTION_SET(ORBEL_ISA_CODE)};
#undef ORBEL_ISA_CODE
  for (size_t i = 0; i < std::size(codes); ++i)
    if (codes[i] != int(i)) return false;
  return true;
}
static_assert(RowsInOpcodeOrder(), "the instruction set's rows must come in opcode order");

constexpr bool IsOpcode(int opcode) { return opcode >= 0 && opcode < kOpcodeCount; }
constexpr Shape ShapeOf(uint8_t opcode, int count) {
  return IsOpcode(opcode) ? kInstructionRows[opcode].ShapeWith(count) : Shape::None;
}
constexpr Flow FlowOf(uint8_t opcode) { return IsOpcode(opcode) ? kInstructionRows[opcode].flow : Flow::Next; }

// A type's bit in an ORBEL_TYPES_* mask, a kind's in an ORBEL_KINDS_* mask.
constexpr uint8_t TypeBit(ValueType type) {
  return type == ValueType::U ? ORBEL_TYPE_U : type == ValueType::I ? ORBEL_TYPE_I : type == ValueType::F ? ORBEL_TYPE_F : 0;
}
constexpr uint8_t KindBit(OperandKind kind) {
  return kind == OperandKind::Register ? ORBEL_KIND_REGISTER : kind == OperandKind::Label ? ORBEL_KIND_LABEL : ORBEL_KIND_IMMEDIATE;
}
constexpr bool TypeListed(ValueType type, uint8_t types) { return (types & TypeBit(type)) != 0; }

// ---- Operand roles -------------------------------------------------------------

// What the handler does with an operand: the validator checks Register
// operands against the register file and Target operands against the
// instruction starts; Immediate and Unused operands may hold any value.
enum class Role : uint8_t { Unused, Register, Target, Immediate };

struct OperandRoles {
  Role roles[3] = {Role::Unused, Role::Unused, Role::Unused};

  // The operand the instruction may jump to, or -1.
  constexpr int TargetIndex() const {
    for (int i = 0; i < 3; ++i)
      if (roles[i] == Role::Target) return i;
    return -1;
  }
};

constexpr Role RoleOfKind(OperandKind kind) {
  switch (kind) {
    case OperandKind::Register: return Role::Register;
    case OperandKind::Immediate: return Role::Immediate;
    case OperandKind::Label: return Role::Target;
  }
  return Role::Unused;
}

// Roles of the operands of an instruction of `shape` whose forms of the
// types `effect` do something, in form `form` (valid for the operand
// count). These are exactly the operands its handler reads or writes as
// registers or jumps to; a form of another type, or one whose kinds the
// shape has no use for, uses none.
constexpr OperandRoles RolesOf(Shape shape, uint8_t effect, uint8_t form) {
  const Form f = FormOf(form);
  OperandRoles out;
  const bool effective = TypeListed(f.type, effect);
  auto byForm = [&] {
    for (int i = 0; i < f.count; ++i) out.roles[i] = RoleOfKind(f.KindOf(i));
  };
  switch (shape) {
    case Shape::None:
    case Shape::NoOperand:
      break;
    case Shape::RegisterList:
      for (int i = 0; i < f.count; ++i) out.roles[i] = Role::Register;
      break;
    case Shape::Target:
      out.roles[0] = Role::Target;
      break;
    case Shape::InPlace:
      if (effective && f.KindOf(0) == OperandKind::Register) out.roles[0] = Role::Register;
      break;
    case Shape::Source:
    case Shape::Binary:
    case Shape::ArrayAccess:
      if (effective && f.last != OperandKind::Label) byForm();
      break;
    case Shape::Convert:
      if (f.count == 2 && f.last == OperandKind::Register) byForm();
      break;
    case Shape::Branch:
      if (f.count == 2 && f.last == OperandKind::Label) byForm();
      break;
    case Shape::ArrayNew:
      out.roles[0] = Role::Register;
      if (f.count == 2 && f.type == ValueType::U && f.last != OperandKind::Label) out.roles[1] = RoleOfKind(f.last);
      break;
  }
  return out;
}

// The same for an instruction by opcode, its operand count from the form.
constexpr OperandRoles RolesOf(uint8_t opcode, uint8_t form) {
  if (!IsOpcode(opcode)) return {};
  return RolesOf(ShapeOf(opcode, FormOf(form).count), kInstructionRows[opcode].effect, form);
}

// ---- Conditional jumps -----------------------------------------------------------

// The conditional jumps, numbered from 0 in opcode order (tables of fused
// handlers are indexed by this number).
inline constexpr int kBranchCount = [] {
  int n = 0;
  for (const InstructionRow &row : kInstructionRows) n += row.flow == Flow::Branch ? 1 : 0;
  return n;
}();
inline constexpr auto kBranchOpcodes = [] {
  std::array<uint8_t, kBranchCount> opcodes{};
  int n = 0;
  for (int op = 0; op < kOpcodeCount; ++op)
    if (kInstructionRows[op].flow == Flow::Branch) opcodes[n++] = static_cast<uint8_t>(op);
  return opcodes;
}();
constexpr int BranchNumber(uint8_t opcode) {
  for (int n = 0; n < kBranchCount; ++n)
    if (kBranchOpcodes[n] == opcode) return n;
  return -1;
}

// ---- Register writes -----------------------------------------------------------

// Whether the instruction writes its operand `operand` (0-based) as a
// register in form `form`, by the row's register uses.
constexpr bool WritesOperand(uint8_t opcode, uint8_t form, int operand) {
  if (!IsOpcode(opcode)) return false;
  const Form f = FormOf(form);
  if (!f.valid() || operand >= f.count || f.KindOf(operand) != OperandKind::Register) return false;
  for (const char *use = kInstructionRows[opcode].uses.WithRegisters(f.RegisterOperands()); use[0] && use[1]; use += 2)
    if (use[0] == 'W' && use[1] - '0' == operand) return true;
  return false;
}

}  // namespace orbelisa
