// The assembly listing: header, comments, labels, operands and float texts.
#include <bit>
#include <cmath>
#include <limits>

#include "compiler_fixture.h"
#include "emit/float_text.h"
#include "frontend/literals.h"

namespace orbelc::testing {
namespace {

// Checks the text that GetAssembly builds from the command list, and the float literals inside it.
// A listing declares the variables as r0, r1 and so on, then puts source lines as # comments next
// to their commands; its lines end in CR. Labels are named after their byte address. The float
// tests call AppendFloatLiteral directly and feed the text back through ClassifyLiteral and
// FloatLiteralBits to see that the bits survive.
class ListingTest : public CompilerTest {
 protected:
  std::string Listing(const std::string &source) {
    EXPECT_EQ(Load(source), 1) << source << ": " << Error();
    return GetAssembly(state);
  }
};

TEST_F(ListingTest, EmptyWithoutRegistersAndCommands) {
  EXPECT_EQ(std::string(GetAssembly(state)), "");
  EXPECT_EQ(Listing("# nothing\n"), "");
  EXPECT_EQ(Listing("var {[a],[b],[c]}"), "var {[r0],[r1],[r2]}\r");
}

TEST_F(ListingTest, CommentsLabelsAndOperands) {
  const std::string source =
      "var {[a], [b], [c]}\n"
      "\t set u[a] 5   \t\n"
      "loop:\n"
      "add i[b] i[b] \"-5\"\n"
      "set u[c] $FFFFFFFF\n"
      "jl u[a] l[loop]\n"
      "@@:\n"
      "set f[b] 2\n"
      "jmp l[@b]";
  // The label names follow from the sizes: set takes 12 bytes, so loop becomes l_12; add takes 16
  // and the next set and jl 12 each, so @@ is at 12 + 16 + 12 + 12 = 52. Immediates follow the
  // operand type: $FFFFFFFF is printed unsigned, and 2 becomes 2.0 for f.
  EXPECT_EQ(Listing(source),
            "var {[r0],[r1],[r2]}\r"
            "# set u[a] 5\r"
            "set u[r0] 5 \r"
            "l_12:  # loop:\r"
            "# add i[b] i[b] \"-5\"\r"
            "add i[r1] i[r1] -5 \r"
            "# set u[c] $FFFFFFFF\r"
            "set u[r2] 4294967295 \r"
            "# jl u[a] l[loop]\r"
            "jl u[r0] l[l_12] \r"
            "l_52:  # @@:\r"
            "# set f[b] 2\r"
            "set f[r1] 2.0 \r"
            "# jmp l[@b]\r"
            "jmp l[l_52] \r");
}

TEST_F(ListingTest, OneCommentPerSourceLine) {
  // A label from the same source line as the instruction before it gets no
  // comment, and its comment covers the instructions that follow it.
  EXPECT_EQ(Listing("var {[a]}\nproc f {[x], [y]}\nret u[x]"),
            "var {[r0],[r1],[r2]}\r"
            "l_0:  # proc f {[x], [y]}\r"
            "pop u[r1] \r"
            "pop u[r2] \r"
            "# ret u[x]\r"
            "ret u[r1] \r");
  Load("var {[a]}\nset u[a] 1\nx:");
  state.commands.front().line = 2;
  state.commands.back().line = 2;
  state.commands.front().address = 0;
  // An instruction and then a label of the same line: the label has no comment.
  EXPECT_EQ(std::string(GetAssembly(state)), "var {[r0]}\r# set u[a] 1\rset u[r0] 1 \rl_12: \r");
  // A command whose line is below the last one (moved code) gets no comment line.
  state.commands.back().line = 1;
  state.commands.back().opcode = Opcode::Inc;
  state.commands.back().count = 1;
  state.commands.back().operands[0] = {32, 0};
  EXPECT_EQ(std::string(GetAssembly(state)), "var {[r0]}\r# set u[a] 1\rset u[r0] 1 \rinc u[r0] \r");
}

std::string FloatText(float value) {
  std::string out;
  AppendFloatLiteral(out, std::bit_cast<uint32_t>(value));
  return out;
}

TEST(FloatText, ShortestTextThatReadsBackAsAFloatLiteral) {
  struct Case {
    float value;
    const char *text;
  };
  const Case cases[] = {
      {2.0f, "2.0"},     {0.5f, "0.5"},        {0.1f, "0.1"},         {-1.5f, "-1.5"},
      {100.0f, "100.0"}, {1e20f, "1e20"},      {1e-5f, "1e-5"},       {-0.0f, "-0.0"},
      {3.14f, "3.14"},   {16777216.0f, "16777216.0"}, {1.5e-7f, "1.5e-7"},
      {std::numeric_limits<float>::max(), "3.4028235e38"},
      {std::numeric_limits<float>::denorm_min(), "1e-45"},
  };
  for (const Case &c : cases) EXPECT_EQ(FloatText(c.value), c.text);
  // 1e39 lies above the largest float, about 3.4e38, so reading it back gives infinity again.
  EXPECT_EQ(FloatText(std::numeric_limits<float>::infinity()), "1e39");
  EXPECT_EQ(FloatText(-std::numeric_limits<float>::infinity()), "-1e39");
  std::string nan;
  AppendFloatLiteral(nan, 0x7FC00001u);
  // Decimal text cannot carry the payload of a NaN, so its bits are written in hex after a $.
  EXPECT_EQ(nan, "$7FC00001");
}

TEST(FloatText, EveryTextReadsBackToTheSameBits) {
  // A spread of bit patterns over every exponent, plus the special values.
  std::vector<uint64_t> patterns = {0x7F800000u, 0xFF800000u, 0x7FC00000u, 0x7F7FFFFFu, 0x00000001u, 0x80000000u};
  // The counter has 64 bits because the bound is the largest 32-bit value: a 32-bit counter would
  // wrap round and the loop would not end.
  for (uint64_t bits = 0; bits <= 0xFFFFFFFFull; bits += 0x00F0F0F1ull) patterns.push_back(bits);
  for (uint64_t bits : patterns) {
    std::string text;
    AppendFloatLiteral(text, uint32_t(bits));
    ASSERT_EQ(ClassifyLiteral(text, true, true), kFImmediate) << text;
    ASSERT_EQ(FloatLiteralBits(text), uint32_t(bits)) << text;
    if (!std::isnan(std::bit_cast<float>(uint32_t(bits)))) {
      ASSERT_EQ(ClassifyLiteral(text, false, false), kFImmediate) << text;
      // Without a point or an exponent the text would look like an integer.
      ASSERT_TRUE(text.find('.') != std::string::npos || text.find('e') != std::string::npos) << text;
      ASSERT_EQ(text.find('+'), std::string::npos) << text;
    }
  }
}

}  // namespace
}  // namespace orbelc::testing
