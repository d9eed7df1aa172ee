// The compiler's view of the instruction set, derived from the one
// definition in include/orbel/instruction_set.h through its C++ rows
// (orbel/instruction_rows.h): the Opcode of a Command, its mnemonic, the
// forms the dictionary accepts, the runtime shape per operand count, the
// types whose forms have an effect, and the register uses the optimizer's
// analysis records.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

#include "orbel/instruction_codec.h"
#include "orbel/instruction_rows.h"

namespace orbelc {

enum class Opcode : uint8_t {
#define ORBELC_OPCODE_ENUM(code, name, ...) name = code,
  ORBEL_INSTRUCTION_SET(ORBELC_OPCODE_ENUM)
#undef ORBELC_OPCODE_ENUM
  Label = 0xFE,  // a label command: no instruction
  None = 0xFF,   // a command not (yet) validated
};

inline constexpr size_t kOpcodeCount = ORBEL_OPCODE_COUNT;
inline constexpr size_t kFormCount = orbelisa::kFormCodes.back() + 1;  // form codes below this

// The instruction set's rows (orbel/instruction_rows.h), by opcode.
using orbelisa::InstructionRow;
using orbelisa::UsesClass;
inline constexpr const std::array<InstructionRow, kOpcodeCount> &kOpcodeFacts = orbelisa::kInstructionRows;

constexpr bool IsInstruction(Opcode op) { return static_cast<size_t>(op) < kOpcodeCount; }
constexpr const InstructionRow &FactsOf(Opcode op) { return kOpcodeFacts[static_cast<size_t>(op)]; }

// The mnemonic text of an instruction's opcode ("" for Label and None).
constexpr const char *MnemonicOf(Opcode op) { return IsInstruction(op) ? FactsOf(op).mnemonic : ""; }

// The same as a view, its length known without a scan.
inline constexpr auto kMnemonicViews = [] {
  std::array<std::string_view, 256> views{};
  for (size_t op = 0; op < kOpcodeCount; ++op) views[op] = kOpcodeFacts[op].mnemonic;
  return views;
}();
constexpr std::string_view MnemonicView(Opcode op) { return kMnemonicViews[static_cast<uint8_t>(op)]; }

// How many operands of a form are registers.
constexpr int RegisterOperandsOfForm(uint8_t form) { return orbelisa::FormOf(form).RegisterOperands(); }

// The dictionary's rule: the form's last-operand kind is accepted with its
// operand count, and its type is accepted (the label form 35 has none).
constexpr bool IsFormAccepted(Opcode op, uint8_t form) {
  if (!IsInstruction(op)) return false;
  const orbelisa::Form shape = orbelisa::FormOf(form);
  if (!shape.valid()) return false;
  const InstructionRow &facts = FactsOf(op);
  if ((facts.kinds[shape.count - 1] & orbelisa::KindBit(shape.last)) == 0) return false;
  return shape.type == orbelisa::ValueType::None || orbelisa::TypeListed(shape.type, facts.accepted);
}

// True when the form is one of a type whose forms of this instruction do
// nothing at run time (the f forms of mod, band, bor, bxor, bnot).
constexpr bool FormDoesNothing(Opcode op, uint8_t form) {
  const orbelisa::Form shape = orbelisa::FormOf(form);
  return IsInstruction(op) && shape.valid() && shape.type != orbelisa::ValueType::None &&
         !orbelisa::TypeListed(shape.type, FactsOf(op).effect);
}

// The runtime shape of the instruction with `count` operands (1..3).
using orbelisa::Shape;
constexpr Shape ShapeWith(Opcode op, int count) {
  return IsInstruction(op) ? FactsOf(op).ShapeWith(count) : Shape::None;
}

// The opcode of a mnemonic (exact, lower case), or Opcode::None.
Opcode OpcodeOfMnemonic(std::string_view mnemonic);

}  // namespace orbelc
