// The compiler's intermediate form, which the front end builds and the
// optimizer and the emitter work on: Operand, Command and CommandList.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <string_view>

#include "opcode_table.h"

namespace orbelc {

// Operand kinds: the character codes of ' ', '!', '"', '#', '$', '%', '&'.
enum OperandKind : uint8_t {
  kNoOperand = 0,
  kURegister = 32,
  kIRegister = 33,
  kFRegister = 34,
  kLabel = 35,
  kUImmediate = 36,  // "$" immediate
  kIImmediate = 37,  // "%" immediate
  kFImmediate = 38,  // "&" immediate (single-precision bits)
};

struct Operand {
  uint8_t kind = kNoOperand;
  uint32_t value = 0;
};

inline constexpr const char *kLabelMnemonic = "@label@";

struct Command {
  int32_t line = 0;      // 1-based source line that produced the command
  int32_t address = 0;   // byte offset in the instruction stream
  // As written while the line is parsed (the front end's messages quote
  // it); once validated, the instruction's own mnemonic, and "@label@" for a
  // label command: never text of a line that a load may drop.
  std::string_view mnemonic;
  Opcode opcode = Opcode::None;  // set when the line is validated; Label for a label command
  uint8_t form = 0;      // operand-form code, 0 for a label command
  uint8_t count = 0;     // number of operands, 0..3
  uint8_t size = 0;      // 8, 12, 16; 0 for a label command
  Operand operands[3];

  bool IsLabel() const { return opcode == Opcode::Label; }
};

// A std::list keeps its elements in place, so a label fixup may hold a
// pointer to an Operand while Commands are inserted around it.
using CommandList = std::list<Command>;

}  // namespace orbelc
