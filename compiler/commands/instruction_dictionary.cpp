// The InstructionDictionary, its text and ComputeForm.
#include "instruction_dictionary.h"

#include "command.h"

namespace orbelc {
namespace {

constexpr std::array<InstructionInfo, kOpcodeCount> BuildEntries() {
  std::array<InstructionInfo, kOpcodeCount> entries{};
  for (size_t op = 0; op < kOpcodeCount; ++op) {
    entries[op].opcode = uint8_t(op);
    for (size_t form = 0; form < kFormCount; ++form)
      entries[op].allowed[form] = IsFormAccepted(Opcode(op), uint8_t(form)) ? 1 : 0;
  }
  return entries;
}

constexpr std::array<InstructionInfo, kOpcodeCount> kEntries = BuildEntries();

// The forms a row of the dictionary text stands for, in its field order.
constexpr uint8_t kRowForms[22] = {32, 33, 34, 35, 36, 37, 38, 64, 65, 66, 67,
                                   68, 69, 70, 71, 72, 128, 129, 130, 131, 132, 133};

}  // namespace

const InstructionInfo *FindInstruction(std::string_view mnemonic) {
  const Opcode op = OpcodeOfMnemonic(mnemonic);
  return IsInstruction(op) ? &kEntries[size_t(op)] : nullptr;
}

const InstructionInfo &InstructionOf(Opcode op) { return kEntries[size_t(op)]; }

std::string InstructionTableText() {
  std::string text;
  for (size_t row = 1; row <= kOpcodeCount; ++row) {
    for (size_t op = 0; op < kOpcodeCount; ++op) {
      if (kOpcodeFacts[op].row != row) continue;
      if (!text.empty()) text += "\r\n";
      for (const char *c = kOpcodeFacts[op].mnemonic; *c; ++c) text += char(*c >= 'a' && *c <= 'z' ? *c - 'a' + 'A' : *c);
      for (uint8_t form : kRowForms) text += kEntries[op].allowed[form] ? ";X" : ";O";
    }
  }
  return text;
}

uint8_t ComputeForm(uint8_t k1, uint8_t k2, uint8_t k3) {
  if (k2 == 0 && k3 == 0) return k1 >= 32 && k1 <= 38 ? k1 : 0;
  if (k1 < 32 || k1 > 34) return 0;
  // t: the type of operand 1 (u 0, i 1, f 2); the register, immediate and
  // label kinds that belong to it.
  const uint8_t t = k1 - 32;
  const uint8_t reg = k1, imm = uint8_t(36 + t);
  if (k2 == reg) {
    if (k3 == 0) return uint8_t(64 + t);
    if (k3 == reg) return uint8_t(128 + t);
    if (k3 == imm) return uint8_t(131 + t);
    return 0;
  }
  if (k3 != 0) return 0;
  if (k2 == imm) return uint8_t(70 + t);
  if (k2 == kLabel) return uint8_t(67 + t);
  return 0;
}

}  // namespace orbelc
