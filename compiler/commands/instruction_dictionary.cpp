// The InstructionDictionary, its text and ComputeForm.
#include "instruction_dictionary.h"

#include "command.h"

namespace orbelc {
namespace {

constexpr std::array<DictionaryEntry, kOpcodeCount> BuildEntries() {
  std::array<DictionaryEntry, kOpcodeCount> entries{};
  for (size_t op = 0; op < kOpcodeCount; ++op) {
    entries[op].opcode = uint8_t(op);
    for (size_t form = 0; form < kFormCount; ++form)
      entries[op].allowed[form] = IsFormAccepted(Opcode(op), uint8_t(form)) ? 1 : 0;
  }
  return entries;
}

constexpr std::array<DictionaryEntry, kOpcodeCount> kEntries = BuildEntries();

}  // namespace

const DictionaryEntry *FindInstruction(std::string_view mnemonic) {
  const Opcode op = OpcodeOfMnemonic(mnemonic);
  return IsInstruction(op) ? &kEntries[size_t(op)] : nullptr;
}

const DictionaryEntry &InstructionOf(Opcode op) { return kEntries[size_t(op)]; }

std::string InstructionTableText() {
  std::string text;
  for (size_t row = 1; row <= kOpcodeCount; ++row) {
    for (size_t op = 0; op < kOpcodeCount; ++op) {
      if (kOpcodeFacts[op].dictionaryRow != row) continue;
      if (!text.empty()) text += "\r\n";
      for (const char *c = kOpcodeFacts[op].mnemonic; *c; ++c) text += char(*c >= 'a' && *c <= 'z' ? *c - 'a' + 'A' : *c);
      for (uint8_t form : orbelisa::kFormCodes) text += kEntries[op].allowed[form] ? ";X" : ";O";
    }
  }
  return text;
}

uint8_t ComputeForm(uint8_t k1, uint8_t k2, uint8_t k3) {
  // An operand kind is written as the one-operand form of its kind and type.
  const uint8_t kinds[3] = {k1, k2, k3};
  const int count = k1 == 0 ? 0 : k2 == 0 ? 1 : k3 == 0 ? 2 : 3;
  if (count == 0 || (count == 1 && k3 != 0)) return 0;
  const orbelisa::Form first = orbelisa::FormOf(k1);
  if (first.count != 1) return 0;
  if (count == 1) return k1;
  // Every operand but the last is a register of the type of the first; the
  // last is one too, an immediate of that type, or a label.
  if (first.last != orbelisa::OperandKind::Register) return 0;
  for (int i = 1; i < count - 1; ++i)
    if (kinds[i] != k1) return 0;
  const orbelisa::Form last = orbelisa::FormOf(kinds[count - 1]);
  if (last.count != 1 || (last.last != orbelisa::OperandKind::Label && last.type != first.type)) return 0;
  return orbelisa::FormCode(count, first.type, last.last);
}

}  // namespace orbelc
