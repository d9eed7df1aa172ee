/*
 * Compares an assembly listing with a compiled image by turning both into instruction lists and
 * walking them side by side. ParseListing reads the text into instructions, label addresses and at
 * most one recorded problem, deriving each address from operand counts alone. The image goes
 * through ReadImage and DecodeStream, while ReadOperand gives every listed operand a kind and a
 * value, and FormsOf maps the kinds to the form codes that fit. Checking stops at the first
 * mismatch, so later steps rely on the earlier ones having passed.
 */
#include "listing_check.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <set>
#include <sstream>

#include "image.h"

namespace orbeltest {
namespace {

struct ListedInstruction {
  std::string line;
  std::string mnemonic;
  std::vector<std::string> operands;
  // Summed from the sizes of the preceding instructions, not read from the text.
  uint32_t address = 0;
};

struct Listing {
  uint32_t registerCount = 0;
  std::vector<ListedInstruction> instructions;
  std::set<uint32_t> labels;  // addresses with a label line
  std::string problem;        // the first line that is not in the listing's format
};

std::vector<std::string> SplitBlanks(const std::string &line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// from_chars stops at the first character that does not fit, so the end check is what rejects
// "12x". An empty range fails too, as does a minus sign when T is unsigned.
template <typename T>
bool ReadWhole(const char *first, const char *last, T &value, int base = 10) {
  auto [end, error] = std::from_chars(first, last, value, base);
  return error == std::errc() && end == last;
}

Listing ParseListing(const std::string &text) {
  Listing listing;
  uint32_t address = 0;
  size_t start = 0;
  bool first = true;
  while (start < text.size() && listing.problem.empty()) {
    const size_t end = text.find('\r', start);
    if (end == std::string::npos) {
      listing.problem = "text after the last carriage return";
      break;
    }
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    if (line.find('\n') != std::string::npos) {
      listing.problem = "line feed in: " + line;
      break;
    }
    // Only the first line may declare the registers.
    if (first && line.rfind("var {", 0) == 0) {
      // The count is the number of '[' in the line; a listing without this line keeps 0.
      listing.registerCount = uint32_t(std::count(line.begin(), line.end(), '['));
      first = false;
      continue;
    }
    first = false;
    if (line.rfind("# ", 0) == 0) continue;
    if (line.rfind("l_", 0) == 0) {
      const size_t colon = line.find(':');
      uint32_t at = 0;
      // A label carries its own byte address, "l_12:" meaning 12, and must equal the running
      // address of the instruction that follows it.
      if (colon == std::string::npos || !ReadWhole(line.data() + 2, line.data() + colon, at)) {
        listing.problem = "unreadable label line: " + line;
      } else if (at != address) {
        listing.problem = "label " + line + " listed at " + std::to_string(address);
      }
      listing.labels.insert(at);
      continue;
    }
    if (line.empty() || line.back() != ' ') {
      listing.problem = "instruction without its trailing blank: " + line;
      break;
    }
    const std::vector<std::string> words = SplitBlanks(line);
    if (words.empty()) {
      listing.problem = "blank listing line";
      break;
    }
    ListedInstruction instruction;
    instruction.line = line;
    instruction.mnemonic = words[0];
    instruction.operands.assign(words.begin() + 1, words.end());
    instruction.address = address;
    // Four bytes of head plus four per operand: after a two-operand instruction at 8 the next one
    // is at 20.
    address += uint32_t(4 + 4 * instruction.operands.size());
    listing.instructions.push_back(instruction);
  }
  return listing;
}

enum class OperandKind { URegister, IRegister, FRegister, Label, Immediate, FloatImmediate, NegativeImmediate };

// The kind and 32-bit value an operand text of the listing stands for:
// registers and labels by number, integers in decimal, floats in decimal or
// as "$" and their bits in hex (a NaN).
bool ReadOperand(const std::string &text, OperandKind &kind, uint32_t &value) {
  const char *first = text.data(), *last = text.data() + text.size();
  if (text.empty()) return false;
  // The shortest operand accepted here, such as "u[r0]", has 5 characters, so `inside` holds at
  // least two and inside[0] exists.
  if (text.size() > 4 && text[1] == '[' && text.back() == ']') {
    const std::string inside = text.substr(2, text.size() - 3);
    if (text[0] == 'l') {
      kind = OperandKind::Label;
      return inside.rfind("l_", 0) == 0 && ReadWhole(inside.data() + 2, inside.data() + inside.size(), value);
    }
    if (text[0] != 'u' && text[0] != 'i' && text[0] != 'f') return false;
    kind = text[0] == 'u' ? OperandKind::URegister : text[0] == 'i' ? OperandKind::IRegister : OperandKind::FRegister;
    return inside[0] == 'r' && ReadWhole(inside.data() + 1, inside.data() + inside.size(), value);
  }
  if (text[0] == '$') {
    kind = OperandKind::FloatImmediate;
    return ReadWhole(first + 1, last, value, 16);
  }
  // This has to come after the "$" branch, because hex digits may contain an e.
  if (text.find_first_of(".e") != std::string::npos) {
    kind = OperandKind::FloatImmediate;
    float f = 0;
    auto [end, error] = std::from_chars(first, last, f);
    if (end != last || (error != std::errc() && error != std::errc::result_out_of_range)) return false;
    // from_chars reports overflow and underflow alike and leaves f untouched, so the value is read
    // again as a double: beyond FLT_MAX it becomes an infinity, otherwise it is a tiny number that
    // narrows to float.
    if (error == std::errc::result_out_of_range) {
      // The listing writes infinities as 1e39 / -1e39: beyond the float range.
      const double wide = std::strtod(text.c_str(), nullptr);
      f = std::fabs(wide) > FLT_MAX ? (wide > 0 ? INFINITY : -INFINITY) : float(wide);
    }
    // The caller compares bits, so 0.0 and -0.0 count as different operands.
    value = std::bit_cast<uint32_t>(f);
    return true;
  }
  if (text[0] == '-') {
    kind = OperandKind::NegativeImmediate;
    int32_t negative = 0;
    if (!ReadWhole(first, last, negative)) return false;
    // Wraps to the two's complement word, -1 giving 4294967295.
    value = uint32_t(negative);
    return true;
  }
  kind = OperandKind::Immediate;
  return ReadWhole(first, last, value);
}

// The form codes an instruction with these operand kinds may carry.
std::vector<int> FormsOf(const std::vector<OperandKind> &kinds) {
  // Position of a register kind within a group of three form codes, or -1 for a kind that is not a
  // register.
  auto type = [](OperandKind k) {
    return k == OperandKind::URegister ? 0 : k == OperandKind::IRegister ? 1 : k == OperandKind::FRegister ? 2 : -1;
  };
  if (kinds.size() == 1) {
    switch (kinds[0]) {
      case OperandKind::Label: return {35};
      case OperandKind::Immediate: return {36, 37};  // "$" and "%" immediates look alike
      case OperandKind::NegativeImmediate: return {37};
      case OperandKind::FloatImmediate: return {38};
      default: return {32 + type(kinds[0])};
    }
  }
  const int t = type(kinds[0]);
  if (t < 0) return {};
  const OperandKind last = kinds.back();
  // Class of the last operand: 0 for a register, 1 for a label, 2 for any immediate.
  const int k = type(last) >= 0 ? 0 : last == OperandKind::Label ? 1 : 2;
  // A u register with a label gives 64 + 3 + 0 = 67; an i register with an immediate gives 64 + 6
  // + 1 = 71.
  if (kinds.size() == 2) return {64 + 3 * k + t};
  // Three operands need registers in the first two places and no label at the end; u, u, immediate
  // gives 128 + 3 + 0 = 131.
  if (kinds.size() == 3 && type(kinds[1]) >= 0 && k != 1) return {128 + 3 * (k ? 1 : 0) + t};
  return {};
}

}  // namespace

int64_t StreamSize(const std::vector<uint8_t> &image) {
  const orbelrt::LoadedImage loaded = orbelrt::ReadImage(image.data(), image.size());
  return loaded.status == orbelrt::ImageStatus::Ok ? int64_t(loaded.stream.size()) : -1;
}

std::string CompareListingWithImage(const std::string &listingText, const std::vector<uint8_t> &image) {
  const orbelrt::LoadedImage loaded = orbelrt::ReadImage(image.data(), image.size());
  if (loaded.status != orbelrt::ImageStatus::Ok) return "invalid image: " + loaded.message;
  const auto decoded = orbelrt::DecodeStream(loaded.stream.data(), loaded.stream.size());
  const Listing listing = ParseListing(listingText);
  if (!listing.problem.empty()) return listing.problem;
  // Little-endian count in bytes 1 to 4, read only once ReadImage has accepted the image. The top
  // byte is widened to unsigned first, since shifting 128 or more by 24 would not fit an int.
  const uint32_t headerCount = uint32_t(image[1] | image[2] << 8 | image[3] << 16 | uint32_t(image[4]) << 24);
  if (listing.registerCount != headerCount)
    return "listing declares " + std::to_string(listing.registerCount) + " registers, the header " +
           std::to_string(headerCount);
  // Equal sizes are required before the loop, which indexes both lists with the same i.
  if (listing.instructions.size() != decoded.size())
    return "listing has " + std::to_string(listing.instructions.size()) + " instructions, the image " +
           std::to_string(decoded.size());
  for (size_t i = 0; i < decoded.size(); ++i) {
    const ListedInstruction &listed = listing.instructions[i];
    const orbelrt::DecodedInstruction &instruction = decoded[i];
    const std::string where = "instruction " + std::to_string(i) + " (" + listed.line + "): ";
    const char *mnemonic = orbelrt::OpcodeMnemonic(instruction.opcode);
    if (!mnemonic || listed.mnemonic != mnemonic) return where + "image has " + (mnemonic ? mnemonic : "?");
    if (listed.address != instruction.address) return where + "image address " + std::to_string(instruction.address);
    // Must precede the operand loop, which uses the listed count to index the decoded operands.
    if (listed.operands.size() != instruction.count) return where + "operand count differs";
    std::vector<OperandKind> kinds;
    for (size_t k = 0; k < listed.operands.size(); ++k) {
      const std::string &operand = listed.operands[k];
      OperandKind kind;
      uint32_t value = 0;
      if (!ReadOperand(operand, kind, value)) return where + "unreadable operand " + operand;
      if (value != instruction.operands[k]) return where + "operand " + operand + " differs from the image";
      // A jump to the very end of the stream is accepted without a label line.
      if (kind == OperandKind::Label && !listing.labels.count(value) && value != loaded.stream.size())
        return where + "label operand " + operand + " names no label line";
      kinds.push_back(kind);
    }
    const std::vector<int> forms = FormsOf(kinds);
    // Values can agree while kinds differ, as with u[r1] and i[r1]; the form code tells these
    // apart.
    if (std::find(forms.begin(), forms.end(), int(instruction.form)) == forms.end())
      return where + "form " + std::to_string(int(instruction.form)) + " does not fit the operands";
  }
  return "";
}

}  // namespace orbeltest
