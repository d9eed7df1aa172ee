/*
 * Turns a program image into an assembly listing. DisassembleImage has the image read and checked,
 * decodes its instruction stream, and walks the instructions twice: first to collect the addresses
 * that label operands name, then to print. The first walk has to finish before printing starts,
 * because a forward jump names an address that comes later. OperandText writes each operand
 * according to the instruction's form.
 */
#include "disassemble.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

#include "runtime/byte_order.h"
#include "runtime/image.h"
#include "orbel/instruction_codec.h"
#include "value_text.h"

namespace orbeltool {
namespace {

// The type letter of a form, or 0 for the label-only form 35.
char TypeLetter(const orbelisa::Form &form) {
  switch (form.type) {
    case orbelisa::ValueType::U: return 'u';
    case orbelisa::ValueType::I: return 'i';
    case orbelisa::ValueType::F: return 'f';
    case orbelisa::ValueType::None: break;
  }
  return 0;
}

// Adds a plain "s" for any number but 1, so 0 gives "0 bytes"; the noun must have a regular
// plural.
std::string Count(size_t n, const char *noun) {
  return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

}  // namespace

std::string OperandText(uint8_t form, int index, uint32_t value) {
  const orbelisa::Form shape = orbelisa::FormOf(form);
  // A code that is no form (never in a validated stream): a plain number.
  if (index >= shape.count) return ValueText('u', value);
  // The value is the same 32 bits in each case; the form decides whether it is a register number,
  // a stream address or a typed constant.
  switch (shape.KindOf(index)) {
    case orbelisa::OperandKind::Register:
      return std::string(1, TypeLetter(shape)) + "[r" + std::to_string(value) + "]";
    case orbelisa::OperandKind::Label:
      return "l[l_" + std::to_string(value) + "]";
    case orbelisa::OperandKind::Immediate:
      return ValueText(TypeLetter(shape), value);
  }
  return "";
}

// On failure *text is left alone, and on success *error is.
bool DisassembleImage(const std::vector<uint8_t> &image, std::string *text, std::string *error) {
  orbelrt::LoadedImage loaded = orbelrt::ReadImage(image.data(), image.size());
  if (loaded.status != orbelrt::ImageStatus::Ok) {
    *error = loaded.message.empty() ? "invalid image" : loaded.message;
    return false;
  }
  std::vector<orbelrt::DecodedInstruction> instructions =
      orbelrt::DecodeStream(loaded.stream.data(), loaded.stream.size());

  std::set<uint32_t> targets;
  for (const auto &instruction : instructions) {
    const orbelisa::Form shape = orbelisa::FormOf(instruction.form);
    for (int k = 0; k < instruction.count && k < shape.count; ++k)
      if (shape.KindOf(k) == orbelisa::OperandKind::Label) targets.insert(instruction.operands[k]);
  }

  // The header is nine bytes: the register count at 1 to 4 and, for a compressed image, a nonzero
  // unpacked size at 5 to 8. These reads check no size themselves and rely on the Ok status above.
  // A compressed image of 109 bytes is reported as 100.
  uint32_t declared = orbelrt::LoadLittle32(&image[1]);
  uint32_t unpacked = orbelrt::LoadLittle32(&image[5]);
  std::string out = "# " + Count(declared, "register") + ", " + Count(instructions.size(), "instruction") + ", " +
                    Count(loaded.stream.size(), "byte") + " of code";
  out += unpacked != 0 ? " (compressed to " + Count(image.size() - 9, "byte") + ")\n" : "\n";

  char address[16];
  for (const auto &instruction : instructions) {
    if (targets.count(instruction.address)) out += "l_" + std::to_string(instruction.address) + ":\n";
    std::snprintf(address, sizeof address, "%6u  ", instruction.address);
    const char *mnemonic = orbelrt::OpcodeMnemonic(instruction.opcode);
    std::string name = mnemonic ? mnemonic : "op" + std::to_string(instruction.opcode);
    // Pads short names to five characters so operands line up; the maximum keeps resize from
    // cutting longer ones.
    name.resize(std::max<size_t>(name.size(), 5), ' ');
    out += address + name;
    // Not limited by the form's operand count, unlike the first walk: OperandText prints an
    // operand beyond it as a plain number.
    for (int k = 0; k < instruction.count && k < 3; ++k) out += " " + OperandText(instruction.form, k, instruction.operands[k]);
    out += '\n';
  }
  // A label may name the address just past the last instruction, which the loop never reaches, so
  // its line is added here.
  if (targets.count(static_cast<uint32_t>(loaded.stream.size())))
    out += "l_" + std::to_string(loaded.stream.size()) + ":\n";
  *text = std::move(out);
  return true;
}

}  // namespace orbeltool
