// For every test program: the assembly listing and the image describe the
// same instructions. The image is decoded with the runtime's own decoder.
#include <bit>
#include <charconv>
#include <cstdlib>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "host.h"
#include "image.h"
#include "orbel/orbelc.h"

namespace orbel_integration {
namespace {

struct ListedInstruction {
  std::string mnemonic;
  std::vector<std::string> operands;
  uint32_t address = 0;
};

struct Listing {
  uint32_t registerCount = 0;
  std::vector<ListedInstruction> instructions;
  std::map<uint32_t, int> labels;  // label address -> how many label lines
  std::string problem;              // a line that is not in the listing's format
};

std::vector<std::string> SplitBlanks(const std::string &line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

Listing ParseListing(const std::string &text) {
  Listing listing;
  uint32_t address = 0;
  size_t start = 0;
  bool first = true;
  while (start < text.size()) {
    const size_t end = text.find('\r', start);
    if (end == std::string::npos) {
      listing.problem = "text after the last carriage return";
      break;
    }
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    if (line.find('\n') != std::string::npos) listing.problem = "line feed in: " + line;
    if (first && line.rfind("var {", 0) == 0) {
      listing.registerCount = uint32_t(std::count(line.begin(), line.end(), '['));
      first = false;
      continue;
    }
    first = false;
    if (line.rfind("# ", 0) == 0) continue;
    if (line.rfind("l_", 0) == 0) {
      const size_t colon = line.find(':');
      const uint32_t at = uint32_t(std::stoul(line.substr(2, colon - 2)));
      if (at != address) listing.problem = "label at " + std::to_string(at) + " listed at " + std::to_string(address);
      listing.labels[at]++;
      continue;
    }
    if (line.empty() || line.back() != ' ') listing.problem = "instruction without its trailing blank: " + line;
    std::vector<std::string> words = SplitBlanks(line);
    if (words.empty()) continue;
    ListedInstruction instruction;
    instruction.mnemonic = words[0];
    instruction.operands.assign(words.begin() + 1, words.end());
    instruction.address = address;
    address += uint32_t(4 + 4 * instruction.operands.size());
    listing.instructions.push_back(instruction);
  }
  return listing;
}

enum class OperandKind { URegister, IRegister, FRegister, Label, Immediate, FloatImmediate, NegativeImmediate };

// The kind and 32-bit value an operand text of the listing stands for.
bool ReadOperand(const std::string &text, OperandKind &kind, uint32_t &value) {
  auto number = [&](const std::string &digits) {
    uint64_t v = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    value = uint32_t(v);
    return error == std::errc() && end == digits.data() + digits.size();
  };
  if (text.size() > 4 && text[1] == '[' && text.back() == ']') {
    const std::string inside = text.substr(2, text.size() - 3);
    if (text[0] == 'l') return kind = OperandKind::Label, inside.rfind("l_", 0) == 0 && number(inside.substr(2));
    kind = text[0] == 'u' ? OperandKind::URegister : text[0] == 'i' ? OperandKind::IRegister : OperandKind::FRegister;
    return std::string("uif").find(text[0]) != std::string::npos && inside[0] == 'r' && number(inside.substr(1));
  }
  if (text[0] == '$') {  // a float without a decimal form: its bits
    kind = OperandKind::FloatImmediate;
    auto [end, error] = std::from_chars(text.data() + 1, text.data() + text.size(), value, 16);
    return error == std::errc() && end == text.data() + text.size();
  }
  if (text.find_first_of(".e") != std::string::npos) {
    kind = OperandKind::FloatImmediate;
    float f = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), f);
    // The listing writes infinities as 1e39 / -1e39: beyond the float range.
    if (error == std::errc::result_out_of_range) f = float(std::strtod(text.c_str(), nullptr));
    value = std::bit_cast<uint32_t>(f);
    return (error == std::errc() || error == std::errc::result_out_of_range) && end == text.data() + text.size();
  }
  if (text[0] == '-') {
    kind = OperandKind::NegativeImmediate;
    int32_t v = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), v);
    value = uint32_t(v);
    return error == std::errc() && end == text.data() + text.size();
  }
  kind = OperandKind::Immediate;
  return number(text);
}

// The form codes an instruction with these operand kinds may carry.
std::vector<int> FormsOf(const std::vector<OperandKind> &kinds) {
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
  const int k = type(last) >= 0 ? 0 : last == OperandKind::Label ? 1 : 2;
  if (kinds.size() == 2) return {64 + 3 * k + t};
  if (kinds.size() == 3 && type(kinds[1]) >= 0 && k != 1) return {128 + 3 * (k ? 1 : 0) + t};
  return {};
}

void CompareListingWithImage(const std::string &name) {
  const std::string listingText = BCCompiler_GetAssembly();
  int32_t length = 0;
  const uint8_t *bytes = BCCompiler_CompileToMem(&length);
  ASSERT_NE(bytes, nullptr) << name;
  const orbelrt::LoadedImage image = orbelrt::ReadImage(bytes, size_t(length));
  ASSERT_EQ(image.status, orbelrt::ImageStatus::Ok) << name << ": " << image.message;
  const auto decoded = orbelrt::DecodeStream(image.stream.data(), image.stream.size());
  const Listing listing = ParseListing(listingText);
  ASSERT_EQ(listing.problem, "") << name;
  const uint32_t headerCount = uint32_t(bytes[1] | bytes[2] << 8 | bytes[3] << 16 | uint32_t(bytes[4]) << 24);
  EXPECT_EQ(listing.registerCount, headerCount) << name;
  ASSERT_EQ(listing.instructions.size(), decoded.size()) << name;
  for (size_t i = 0; i < decoded.size(); ++i) {
    const ListedInstruction &listed = listing.instructions[i];
    const orbelrt::DecodedInstruction &instruction = decoded[i];
    SCOPED_TRACE(name + ": instruction " + std::to_string(i) + " " + listed.mnemonic);
    EXPECT_EQ(listed.address, instruction.address);
    EXPECT_EQ(listed.mnemonic, orbelrt::OpcodeMnemonic(instruction.opcode));
    ASSERT_EQ(listed.operands.size(), instruction.count);
    std::vector<OperandKind> kinds;
    for (size_t k = 0; k < listed.operands.size(); ++k) {
      OperandKind kind;
      uint32_t value = 0;
      ASSERT_TRUE(ReadOperand(listed.operands[k], kind, value)) << listed.operands[k];
      EXPECT_EQ(value, instruction.operands[k]) << listed.operands[k];
      if (kind == OperandKind::Label) {
        EXPECT_TRUE(listing.labels.count(value) || value == image.stream.size()) << listed.operands[k];
      }
      kinds.push_back(kind);
    }
    const std::vector<int> forms = FormsOf(kinds);
    EXPECT_NE(std::find(forms.begin(), forms.end(), int(instruction.form)), forms.end())
        << "form " << int(instruction.form);
  }
}

TEST(ListingMatchesImage, EveryTestProgramPlainAndOptimized) {
  const std::vector<std::string> programs = TestPrograms();
  ASSERT_FALSE(programs.empty());
  int compared = 0;
  for (const std::string &path : programs) {
    const std::string source = ReadFile(path);
    if (!BCCompiler_LoadSource(source.c_str())) continue;  // a program that shows a compile error
    CompareListingWithImage(path);
    ASSERT_EQ(BCCompiler_OptimizeCommands(1), 1);
    CompareListingWithImage(path + " (optimized)");
    ++compared;
  }
  EXPECT_GT(compared, 0);
}

}  // namespace
}  // namespace orbel_integration
