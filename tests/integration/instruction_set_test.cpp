// The instruction set definition as both libraries read it: every mnemonic
// in every form the definition allows is compiled from source, the image is
// checked by the runtime's validator and decoded back, and every other form
// is refused by the compiler.
#include <gtest/gtest.h>

#include <bit>
#include <map>
#include <string>

#include "orbel/instruction_set.h"
#include "program_build.h"
#include "runtime/image.h"

// instruction_set_c.c: the same header compiled as C.
extern "C" int OrbelCRowCount(void);
extern "C" int OrbelCOpcodeCount(void);
extern "C" const char *OrbelCMnemonic(int row);

namespace orbel_integration {
namespace {

// The definition's rows as plain values, read with the header's own macros.
struct Row {
  int opcode;
  const char *mnemonic;
  int accepted;   // ORBEL_TYPES_*
  int kinds[3];   // ORBEL_KINDS_* by operand count
};

const Row kRows[] = {
#define ORBEL_TEST_ROW(code, name, text, row, accepted, effect, uses, s1, k1, s2, k2, s3, k3, ...) \
  {code, text, ORBEL_TYPES_##accepted, {ORBEL_KINDS_##k1, ORBEL_KINDS_##k2, ORBEL_KINDS_##k3}},
    ORBEL_INSTRUCTION_SET(ORBEL_TEST_ROW)
#undef ORBEL_TEST_ROW
};

// A source operand list for each form, and the operand values it encodes to
// (a, b, c are registers 0, 1, 2; the label x stands at address 0).
struct FormSource {
  const char *operands;
  uint32_t values[3];
};
const uint32_t kFloat = std::bit_cast<uint32_t>(1.5f);
const std::map<int, FormSource> kForms = {
    {32, {"u[a]", {0}}},         {33, {"i[a]", {0}}},         {34, {"f[a]", {0}}},
    {35, {"l[x]", {0}}},         {36, {"7", {7}}},            {37, {"\"-5\"", {uint32_t(-5)}}},
    {38, {"1.5", {kFloat}}},     {64, {"u[a] u[b]", {0, 1}}}, {65, {"i[a] i[b]", {0, 1}}},
    {66, {"f[a] f[b]", {0, 1}}}, {67, {"u[a] l[x]", {0, 0}}}, {68, {"i[a] l[x]", {0, 0}}},
    {69, {"f[a] l[x]", {0, 0}}}, {70, {"u[a] 7", {0, 7}}},    {71, {"i[a] 7", {0, 7}}},
    {72, {"f[a] 1.5", {0, kFloat}}},
    {128, {"u[a] u[b] u[c]", {0, 1, 2}}}, {129, {"i[a] i[b] i[c]", {0, 1, 2}}},
    {130, {"f[a] f[b] f[c]", {0, 1, 2}}}, {131, {"u[a] u[b] 7", {0, 1, 7}}},
    {132, {"i[a] i[b] 7", {0, 1, 7}}},    {133, {"f[a] f[b] 1.5", {0, 1, kFloat}}},
};

// The header's reading of a form: allowed when the kind of its last operand
// is listed for its operand count and its type (none for form 35) accepted.
bool Allowed(const Row &row, int form) {
  int count, type, kind;
  if (form < 64) count = 1, type = form < 35 ? form - 32 : form - 36, kind = form < 35 ? 1 : form == 35 ? 2 : 4;
  else if (form < 128) count = 2, type = (form - 64) % 3, kind = 1 << ((form - 64) / 3);
  else count = 3, type = (form - 128) % 3, kind = form < 131 ? 1 : 4;
  if (form == 35) type = -1;
  return (row.kinds[count - 1] & kind) != 0 && (type < 0 || (row.accepted & (1 << type)) != 0);
}

TEST(InstructionSet, RowsComeInOpcodeOrderAndReadTheSameInC) {
  ASSERT_EQ(std::size(kRows), size_t(ORBEL_OPCODE_COUNT));
  ASSERT_EQ(OrbelCRowCount(), int(std::size(kRows)));
  EXPECT_EQ(OrbelCOpcodeCount(), ORBEL_OPCODE_COUNT);
  for (size_t i = 0; i < std::size(kRows); ++i) {
    EXPECT_EQ(kRows[i].opcode, int(i));
    EXPECT_STREQ(OrbelCMnemonic(int(i)), kRows[i].mnemonic);
  }
}

TEST(InstructionSet, EveryAllowedFormCompilesValidatesAndDecodesBack) {
  for (const Row &row : kRows) {
    for (const auto &[form, source] : kForms) {
      const std::string line = std::string(row.mnemonic) + " " + source.operands;
      SCOPED_TRACE(line);
      const orbeltest::CompiledProgram program = orbeltest::Compile("var {[a],[b],[c]}\nx:\n" + line + "\n", false);
      if (!Allowed(row, form)) {
        EXPECT_FALSE(program.ok);
        EXPECT_EQ(program.error, "Invalid parameter combination for this command: " + std::string(row.mnemonic) +
                                     ", line 3");
        continue;
      }
      ASSERT_TRUE(program.ok) << program.error;
      const orbelrt::LoadedImage loaded = orbelrt::ReadImage(program.image.data(), program.image.size());
      ASSERT_EQ(loaded.status, orbelrt::ImageStatus::Ok) << loaded.message;
      const auto decoded = orbelrt::DecodeStream(loaded.stream.data(), loaded.stream.size());
      ASSERT_EQ(decoded.size(), 1u);
      const orbelrt::DecodedInstruction &instruction = decoded[0];
      EXPECT_EQ(instruction.opcode, row.opcode);
      EXPECT_EQ(instruction.form, form);
      EXPECT_EQ(instruction.size, 4 + 4 * instruction.count);
      ASSERT_NE(orbelrt::OpcodeMnemonic(instruction.opcode), nullptr);
      EXPECT_STREQ(orbelrt::OpcodeMnemonic(instruction.opcode), row.mnemonic);
      for (int k = 0; k < instruction.count; ++k) EXPECT_EQ(instruction.operands[k], source.values[k]) << k;
    }
  }
}

}  // namespace
}  // namespace orbel_integration
