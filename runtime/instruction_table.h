// The runtime's view of the instruction set: the Opcode enum and the
// per-opcode table the handlers, the validator and the decoders read, from
// the rows of orbel/instruction_rows.h; the form codec and the operand
// roles are the ones orbel/instruction_codec.h and instruction_rows.h
// define for both libraries.
#pragma once

#include <array>
#include <cstdint>

#include "orbel/instruction_codec.h"
#include "orbel/instruction_rows.h"

namespace orbelrt {

// Value type letters of a form, as a bit mask.
enum TypeMask : uint8_t {
  kTypeU = ORBEL_TYPE_U,
  kTypeI = ORBEL_TYPE_I,
  kTypeF = ORBEL_TYPE_F,
  kTypeUI = ORBEL_TYPES_UI,
  kTypeUIF = ORBEL_TYPES_UIF,
};

// How an instruction with a given operand count uses its operands. The
// shape fixes both the handler template (handler_shapes.h) and the
// validator's role rule (RolesOf), so the two cannot disagree.
using orbelisa::Flow;
using orbelisa::kOpcodeCount;
using orbelisa::OperandKind;
using orbelisa::OperandRoles;
using orbelisa::Role;
using orbelisa::RolesOf;
using orbelisa::Shape;
using orbelisa::ShapeOf;
using orbelisa::TypeListed;
using orbelisa::ValueType;

// X(opcode, Name, "mnemonic", shape with 1 operand, with 2, with 3, types
// with an effect): the columns of the definition the runtime uses.
#define ORBEL_RUNTIME_ROW_(X, code, name, text, row, accepted, effect, uses, s1, k1, s2, k2, s3, k3, ...) \
  X(code, name, text, s1, s2, s3, kType##effect)
#define ORBEL_INSTRUCTIONS(X) ORBEL_INSTRUCTION_ROWS(ORBEL_RUNTIME_ROW_, X)

enum class Opcode : uint8_t {
#define ORBEL_OPCODE_ENUM(code, name, text, s1, s2, s3, types) name = code,
  ORBEL_INSTRUCTIONS(ORBEL_OPCODE_ENUM)
#undef ORBEL_OPCODE_ENUM
};

// What the runtime reads of a row, by opcode.
struct InstructionInfo {
  const char *mnemonic;
  Shape shapes[3];  // by operand count 1, 2, 3
  uint8_t types;    // TypeMask: the types whose forms have an effect
};

inline constexpr std::array<InstructionInfo, kOpcodeCount> kInstructionInfo = [] {
  std::array<InstructionInfo, kOpcodeCount> info{};
  for (int op = 0; op < kOpcodeCount; ++op) {
    const orbelisa::InstructionRow &row = orbelisa::kInstructionRows[op];
    info[op] = {row.mnemonic, {row.shapes[0], row.shapes[1], row.shapes[2]}, row.effect};
  }
  return info;
}();

// A form code read for the handlers and tools: its operand count, type and
// the kind of each operand.
struct FormInfo {
  bool valid = false;
  uint8_t operandCount = 0;
  ValueType type = ValueType::None;
  OperandKind kinds[3] = {OperandKind::Register, OperandKind::Register, OperandKind::Register};
};

constexpr FormInfo DecodeForm(uint8_t form) {
  const orbelisa::Form f = orbelisa::FormOf(form);
  FormInfo info;
  info.valid = f.valid();
  info.operandCount = f.count;
  info.type = f.type;
  for (int i = 0; i < f.count; ++i) info.kinds[i] = f.KindOf(i);
  return info;
}

}  // namespace orbelrt
