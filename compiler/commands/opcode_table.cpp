// Mnemonic to opcode: a perfect hash over the mnemonics of the instruction
// set, found at compile time, so the line pass looks a mnemonic up with one
// multiplication and one comparison.
#include "opcode_table.h"

namespace orbelc {
namespace {

// Mnemonics are at most 8 bytes: packed into one integer, first byte lowest.
constexpr size_t kMaxMnemonicLength = 8;

constexpr uint64_t Pack(std::string_view text) {
  uint64_t packed = 0;
  for (size_t i = 0; i < text.size() && i < kMaxMnemonicLength; ++i) packed |= uint64_t(uint8_t(text[i])) << (8 * i);
  return packed;
}

constexpr size_t kSlotBits = 8;
constexpr size_t kSlotCount = size_t(1) << kSlotBits;
static_assert(kOpcodeCount < kSlotCount / 2, "too many mnemonics for the slot table");

struct SlotTable {
  uint64_t multiplier = 0;
  uint8_t opcode[kSlotCount] = {};  // 0xFF: no mnemonic
};

constexpr size_t SlotOf(uint64_t packed, uint64_t multiplier) {
  return size_t((packed * multiplier) >> (64 - kSlotBits));
}

// Tries odd multipliers until the mnemonics fall into distinct slots.
constexpr SlotTable BuildSlots() {
  for (uint64_t attempt = 0; attempt < 100000; ++attempt) {
    SlotTable table;
    table.multiplier = (0x9E3779B97F4A7C15ull * (2 * attempt + 1)) | 1;
    for (uint8_t &e : table.opcode) e = 0xFF;
    bool distinct = true;
    for (size_t op = 0; op < kOpcodeCount && distinct; ++op) {
      const std::string_view text = kOpcodeFacts[op].mnemonic;
      if (text.empty() || text.size() > kMaxMnemonicLength) throw "a mnemonic is empty or longer than 8 bytes";
      uint8_t &e = table.opcode[SlotOf(Pack(text), table.multiplier)];
      if (e != 0xFF) distinct = false;
      else e = uint8_t(op);
    }
    if (distinct) return table;
  }
  throw "no multiplier separates the mnemonics";
}

constexpr SlotTable kSlots = BuildSlots();

}  // namespace

Opcode OpcodeOfMnemonic(std::string_view mnemonic) {
  if (mnemonic.empty() || mnemonic.size() > kMaxMnemonicLength) return Opcode::None;
  const uint8_t op = kSlots.opcode[SlotOf(Pack(mnemonic), kSlots.multiplier)];
  if (op == 0xFF || mnemonic != kOpcodeFacts[op].mnemonic) return Opcode::None;
  return static_cast<Opcode>(op);
}

}  // namespace orbelc
