// The InstructionDictionary: opcode and accepted operand forms per mnemonic,
// derived at compile time from the instruction set (opcode_table.h), and
// ComputeForm, which turns operand kinds into a form code.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "opcode_table.h"

namespace orbelc {

// A mnemonic's entry in the dictionary.
struct DictionaryEntry {
  uint8_t opcode = 0;
  std::array<uint8_t, kFormCount> allowed{};  // indexed by operand-form code; 1 = accepted
};

// The entry of a mnemonic (exact, lower case), or nullptr.
const DictionaryEntry *FindInstruction(std::string_view mnemonic);

// The entry of an instruction's opcode.
const DictionaryEntry &InstructionOf(Opcode op);

// The dictionary as the text the image format fixes: one row per mnemonic
// in the format's order, the mnemonic in upper case and "X" or "O" for each
// of the 22 forms, rows joined by CR LF.
std::string InstructionTableText();

// Operand kinds (0 = absent) to operand-form code (0 = no valid form).
uint8_t ComputeForm(uint8_t kind1, uint8_t kind2, uint8_t kind3);

}  // namespace orbelc
