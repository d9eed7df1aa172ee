#include "disassemble.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <set>

#include "runtime/image.h"

namespace orbeltool {
namespace {

enum class OperandClass { Register, Label, Immediate };

struct FormShape {
  char type;  // 'u', 'i', 'f', or 0 for the label-only form
  OperandClass classes[3];
  int count;
};

// The operand-form codes: 32..38 one operand, 64 + 3k + t two operands,
// 128 + 3k + t three operands (t: type u/i/f; k: kind of the last operand).
FormShape ShapeOf(uint8_t form) {
  constexpr char kTypes[] = {'u', 'i', 'f'};
  using C = OperandClass;
  if (form >= 32 && form <= 34) return {kTypes[form - 32], {C::Register}, 1};
  if (form == 35) return {0, {C::Label}, 1};
  if (form >= 36 && form <= 38) return {kTypes[form - 36], {C::Immediate}, 1};
  if (form >= 64 && form <= 72) {
    constexpr C kSecond[] = {C::Register, C::Label, C::Immediate};
    return {kTypes[(form - 64) % 3], {C::Register, kSecond[(form - 64) / 3]}, 2};
  }
  if (form >= 128 && form <= 133) {
    constexpr C kThird[] = {C::Register, C::Immediate};
    return {kTypes[(form - 128) % 3], {C::Register, C::Register, kThird[(form - 128) / 3]}, 3};
  }
  return {'u', {C::Immediate, C::Immediate, C::Immediate}, 3};
}

std::string Number(char type, uint32_t bits) {
  char buffer[32];
  std::to_chars_result result{};
  if (type == 'i') {
    result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<int32_t>(bits));
  } else if (type == 'f') {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    result = std::to_chars(buffer, buffer + sizeof buffer, value);
  } else {
    result = std::to_chars(buffer, buffer + sizeof buffer, bits);
  }
  return std::string(buffer, result.ptr);
}

std::string Count(size_t n, const char *noun) {
  return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

uint32_t ReadLittleEndian32(const uint8_t *p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

std::string OperandText(uint8_t form, int index, uint32_t value) {
  FormShape shape = ShapeOf(form);
  switch (shape.classes[index]) {
    case OperandClass::Register:
      return std::string(1, shape.type) + "[r" + std::to_string(value) + "]";
    case OperandClass::Label:
      return "l[l_" + std::to_string(value) + "]";
    case OperandClass::Immediate:
      return Number(shape.type, value);
  }
  return "";
}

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
    FormShape shape = ShapeOf(instruction.form);
    for (int k = 0; k < instruction.count && k < shape.count; ++k)
      if (shape.classes[k] == OperandClass::Label) targets.insert(instruction.operands[k]);
  }

  uint32_t declared = ReadLittleEndian32(&image[1]);
  uint32_t unpacked = ReadLittleEndian32(&image[5]);
  std::string out = "# " + Count(declared, "register") + ", " + Count(instructions.size(), "instruction") + ", " +
                    Count(loaded.stream.size(), "byte") + " of code";
  out += unpacked != 0 ? " (compressed to " + Count(image.size() - 9, "byte") + ")\n" : "\n";

  char address[16];
  for (const auto &instruction : instructions) {
    if (targets.count(instruction.address)) out += "l_" + std::to_string(instruction.address) + ":\n";
    std::snprintf(address, sizeof address, "%6u  ", instruction.address);
    const char *mnemonic = orbelrt::OpcodeMnemonic(instruction.opcode);
    std::string name = mnemonic ? mnemonic : "op" + std::to_string(instruction.opcode);
    name.resize(std::max<size_t>(name.size(), 5), ' ');
    out += address + name;
    for (int k = 0; k < instruction.count && k < 3; ++k) out += " " + OperandText(instruction.form, k, instruction.operands[k]);
    out += '\n';
  }
  if (targets.count(static_cast<uint32_t>(loaded.stream.size())))
    out += "l_" + std::to_string(loaded.stream.size()) + ":\n";
  *text = std::move(out);
  return true;
}

}  // namespace orbeltool
