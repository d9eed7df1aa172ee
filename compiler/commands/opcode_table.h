// The compiler's view of the instruction set, derived from the one
// definition in include/orbel/instruction_set.h: the Opcode of a Command,
// its mnemonic, the forms the dictionary accepts, the runtime shape per
// operand count, the types whose forms have an effect, and the register
// uses the optimizer's analysis records.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

#include "orbel/instruction_set.h"

namespace orbelc {

enum class Opcode : uint8_t {
#define ORBELC_OPCODE_ENUM(code, name, ...) name = code,
  ORBEL_INSTRUCTION_SET(ORBELC_OPCODE_ENUM)
#undef ORBELC_OPCODE_ENUM
  Label = 0xFE,  // a label command: no instruction
  None = 0xFF,   // a command not (yet) validated
};

inline constexpr size_t kOpcodeCount = ORBEL_OPCODE_COUNT;
inline constexpr size_t kFormCount = 134;  // form codes 0..133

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

struct OpcodeFacts {
  const char *mnemonic;
  uint8_t row;       // 1-based row in the dictionary text
  uint8_t accepted;  // ORBEL_TYPES_* of the accepted forms
  uint8_t effect;    // ORBEL_TYPES_* whose forms do something
  uint8_t shapes[3];  // ORBEL_SHAPE_* with 1, 2, 3 operands
  uint8_t kinds[3];   // ORBEL_KINDS_* accepted with 1, 2, 3 operands
  UsesClass uses;
};

inline constexpr std::array<OpcodeFacts, kOpcodeCount> kOpcodeFacts = {{
#define ORBELC_OPCODE_FACTS(code, name, text, row, accepted, effect, uses, s1, k1, s2, k2, s3, k3)              \
  {text,                                                                                                  \
   row,                                                                                                   \
   ORBEL_TYPES_##accepted,                                                                                \
   ORBEL_TYPES_##effect,                                                                                  \
   {ORBEL_SHAPE_##s1, ORBEL_SHAPE_##s2, ORBEL_SHAPE_##s3},                                                \
   {ORBEL_KINDS_##k1, ORBEL_KINDS_##k2, ORBEL_KINDS_##k3},                                                \
   {ORBEL_USES_##uses}},
    ORBEL_INSTRUCTION_SET(ORBELC_OPCODE_FACTS)
#undef ORBELC_OPCODE_FACTS
}};

// Rows come in opcode order, so a row's position is its opcode.
constexpr bool RowsInOpcodeOrder() {
#define ORBELC_OPCODE_CODE(code, ...) code,
  constexpr int codes[] = {ORBEL_INSTRUCTION_SET(ORBELC_OPCODE_CODE)};
#undef ORBELC_OPCODE_CODE
  for (size_t i = 0; i < std::size(codes); ++i)
    if (codes[i] != int(i)) return false;
  return true;
}
static_assert(RowsInOpcodeOrder(), "the instruction set's rows must come in opcode order");

constexpr bool IsInstruction(Opcode op) { return static_cast<size_t>(op) < kOpcodeCount; }
constexpr const OpcodeFacts &FactsOf(Opcode op) { return kOpcodeFacts[static_cast<size_t>(op)]; }

// The mnemonic text of an instruction's opcode ("" for Label and None).
constexpr const char *MnemonicOf(Opcode op) { return IsInstruction(op) ? FactsOf(op).mnemonic : ""; }

// The same as a view, its length known without a scan.
inline constexpr auto kMnemonicViews = [] {
  std::array<std::string_view, 256> views{};
  for (size_t op = 0; op < kOpcodeCount; ++op) views[op] = kOpcodeFacts[op].mnemonic;
  return views;
}();
constexpr std::string_view MnemonicView(Opcode op) { return kMnemonicViews[static_cast<uint8_t>(op)]; }

// The operand count (1..3) and value type (0 u, 1 i, 2 f; 3 for the label
// form 35) of a form code, and the kind of its last operand
// (ORBEL_KIND_*); count 0 for a code that is no form.
struct FormShape {
  uint8_t count = 0;
  uint8_t type = 3;
  uint8_t lastKind = 0;
};
constexpr FormShape ShapeOfForm(uint8_t form) {
  if (form >= 32 && form <= 38) {
    if (form == 35) return {1, 3, ORBEL_KIND_LABEL};
    return {1, uint8_t(form < 35 ? form - 32 : form - 36), uint8_t(form < 35 ? ORBEL_KIND_REGISTER : ORBEL_KIND_IMMEDIATE)};
  }
  constexpr uint8_t kTwoKinds[3] = {ORBEL_KIND_REGISTER, ORBEL_KIND_LABEL, ORBEL_KIND_IMMEDIATE};
  if (form >= 64 && form <= 72) return {2, uint8_t((form - 64) % 3), kTwoKinds[(form - 64) / 3]};
  if (form >= 128 && form <= 133)
    return {3, uint8_t((form - 128) % 3), uint8_t(form < 131 ? ORBEL_KIND_REGISTER : ORBEL_KIND_IMMEDIATE)};
  return {};
}

// How many operands of a form are registers.
constexpr int RegisterOperandsOfForm(uint8_t form) {
  const FormShape shape = ShapeOfForm(form);
  return shape.lastKind == ORBEL_KIND_REGISTER ? shape.count : shape.count - 1;
}

// The dictionary's rule: the form's last-operand kind is accepted with its
// operand count, and its type is accepted (the label form 35 has none).
constexpr bool IsFormAccepted(Opcode op, uint8_t form) {
  if (!IsInstruction(op)) return false;
  const FormShape shape = ShapeOfForm(form);
  if (shape.count == 0) return false;
  const OpcodeFacts &facts = FactsOf(op);
  if ((facts.kinds[shape.count - 1] & shape.lastKind) == 0) return false;
  return shape.type == 3 || (facts.accepted & (1u << shape.type)) != 0;
}

// True when the form is one of a type whose forms of this instruction do
// nothing at run time (the f forms of mod, band, bor, bxor, bnot).
constexpr bool FormDoesNothing(Opcode op, uint8_t form) {
  const FormShape shape = ShapeOfForm(form);
  return IsInstruction(op) && shape.count != 0 && shape.type != 3 && (FactsOf(op).effect & (1u << shape.type)) == 0;
}

// The runtime shape of the instruction with `count` operands (1..3).
constexpr uint8_t ShapeWith(Opcode op, int count) {
  return IsInstruction(op) && count >= 1 && count <= 3 ? FactsOf(op).shapes[count - 1] : uint8_t(ORBEL_SHAPE_None);
}

// The opcode of a mnemonic (exact, lower case), or Opcode::None.
Opcode OpcodeOfMnemonic(std::string_view mnemonic);

}  // namespace orbelc
