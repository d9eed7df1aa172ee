// The InstructionDictionary: opcode and allowed operand forms per mnemonic,
// built once per process from the built-in instruction table text.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "text_hash.h"

namespace orbelc {

struct InstructionInfo {
  uint8_t opcode = 0;
  uint8_t present = 0;
  std::array<uint8_t, 134> allowed{};  // indexed by operand-form code
};

using InstructionDictionary = TextMap<InstructionInfo>;

inline constexpr size_t kInstructionCount = 40;

// A lookup shortcut: the entries of one dictionary by their position in the
// opcode list. It is taken again whenever the dictionary it points into is
// not the one asked about (a moved or copied CompilerState).
struct InstructionIndex {
  const InstructionDictionary *owner = nullptr;
  std::array<const InstructionInfo *, kInstructionCount> entries{};
};

struct CompilerState;

// Fills state.dictionary once per process; 0 when a mnemonic has no row.
int BuildDictionary(CompilerState &state);

// The entry of a mnemonic (exact, lower case), or nullptr.
const InstructionInfo *FindInstruction(const CompilerState &state, std::string_view mnemonic);

// True when the mnemonic is known and accepts the form.
bool IsFormAllowed(const CompilerState &state, std::string_view mnemonic, uint8_t form);

// Operand kinds (0 = absent) to operand-form code (0 = no valid form).
uint8_t ComputeForm(uint8_t kind1, uint8_t kind2, uint8_t kind3);

}  // namespace orbelc
