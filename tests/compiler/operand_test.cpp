// Operands in their instruction lines: registers, typed contexts, literals,
// constants and variable declarations.
#include <bit>

#include "compiler_fixture.h"

namespace orbelc::testing {
namespace {

// Loads short sources through the whole compiler and checks the operands stored in the resulting
// Command, or the error text when the load must fail. Operands are compared as "kind:value"
// strings, where the value is a register number for variables and the 32-bit pattern for
// immediates. The expected register numbers rest on the declaration line that OperandsOf puts
// first, which makes a, b and c registers 0, 1 and 2.
class OperandTest : public CompilerTest {
 protected:
  // Loads `line` after declaring a, b and c; the operands of its instruction.
  // Written as "kind:value" for readable failures.
  std::vector<std::string> OperandsOf(const std::string &line, const std::string &prefix = "") {
    // The prefix goes between the declarations and the tested line, so a "def" in it is known by
    // the time the line is parsed.
    EXPECT_EQ(Load("var {[a], [b], [c]}\n" + prefix + line), 1) << line << ": " << Error();
    const Command command = Only();
    return Texts(std::vector<Operand>(command.operands, command.operands + command.count));
  }
  static std::vector<std::string> Texts(const std::vector<Operand> &operands) {
    std::vector<std::string> out;
    for (const Operand &o : operands) out.push_back(std::to_string(o.kind) + ":" + std::to_string(o.value));
    return out;
  }
};


// Lets a case state a float operand as a number while the comparison stays exact to the bit.
uint32_t Bits(float value) { return std::bit_cast<uint32_t>(value); }

TEST_F(OperandTest, OperandKindsAndValues) {
  struct Case {
    const char *line;
    std::vector<Operand> operands;
  };
  // Kinds 32, 33 and 34 are u, i and f registers; 36, 37 and 38 are the matching immediates. The
  // register before an operand sets its context: "[b]" after f[a] becomes 34, and 2 becomes the
  // bits of 2.0f. With no register before it, as in "push [b]", the operand is unsigned. Negative
  // numbers are quoted because a bare minus does not pass the tokenizer.
  const std::vector<Case> cases = {
      {"set u[a] u[b]", {{32, 0}, {32, 1}}},
      {"set U[a] u[B]", {{32, 0}, {32, 1}}},          // letters and names in either case
      {"set uxyz[c]tail u[a]", {{32, 2}, {32, 0}}},    // text around the brackets is not looked at
      {"set u[a] [b]", {{32, 0}, {32, 1}}},
      {"set f[a] [b]", {{34, 0}, {34, 1}}},
      {"set i[a] [b]", {{33, 0}, {33, 1}}},
      {"push [b]", {{32, 1}}},
      {"set u[a] 5", {{32, 0}, {36, 5}}},
      {"set i[a] 5", {{33, 0}, {37, 5}}},
      {"set i[a] \"-5\"", {{33, 0}, {37, uint32_t(-5)}}},
      {"set i[a] $FFFFFFFF", {{33, 0}, {37, 0xFFFFFFFFu}}},
      {"set u[a] $FFFFFFFF", {{32, 0}, {36, 0xFFFFFFFFu}}},
      {"set u[a] 3000000000", {{32, 0}, {36, 3000000000u}}},
      {"set u[a] 4294967297", {{32, 0}, {36, 1}}},
      {"set f[a] 2", {{34, 0}, {38, Bits(2.0f)}}},
      {"set f[a] \"-2\"", {{34, 0}, {38, Bits(-2.0f)}}},
      {"set f[a] 1e5", {{34, 0}, {38, Bits(1e5f)}}},
      {"set f[a] $3F800000", {{34, 0}, {38, 0x3F800000u}}},
      {"add f[a] f[b] 0.5", {{34, 0}, {34, 1}, {38, Bits(0.5f)}}},
      {"add i[a] i[b] \"-2147483648\"", {{33, 0}, {33, 1}, {37, 0x80000000u}}},
      {"push 1.5", {{38, Bits(1.5f)}}},
      {"push 7", {{36, 7}}},
      {"siop %101", {{36, 5}}},
  };
  for (const Case &c : cases) EXPECT_EQ(OperandsOf(c.line), Texts(c.operands)) << c.line;
}

// The text of a constant is classified where it is used, not where it is defined. So 3000000000 is
// accepted by "def" but fails after i[a], being above 2147483647. An undefined name such as mxa is
// reported as a bad number, and parameters count from the mnemonic as 0.
TEST_F(OperandTest, ConstantsStandForTheirLiteralText) {
  EXPECT_EQ(OperandsOf("set u[a] max", "def max 100\n"), Texts({{32, 0}, {36, 100}}));
  EXPECT_EQ(OperandsOf("set f[a] pi", "def pi 3.14\n"), Texts({{34, 0}, {38, Bits(3.14f)}}));
  EXPECT_EQ(OperandsOf("set i[a] neg", "def neg \"-7\"\n"), Texts({{33, 0}, {37, uint32_t(-7)}}));
  EXPECT_EQ(Load("var {[a]}\ndef big 3000000000\nset i[a] big"), 0);
  EXPECT_EQ(Error(), "Invalid numeric format: line 3 parameter 2");
  EXPECT_EQ(Load("var {[a]}\ndef max 100\nset u[a] mxa"), 0);
  EXPECT_EQ(Error(), "Invalid numeric format: line 3 parameter 2");
  EXPECT_EQ(Load("def 1x 5"), 0);
  EXPECT_EQ(Error(), "Invalid variable name: line 1 parameter 0");
  EXPECT_EQ(Load("def x 5 6"), 0);
  EXPECT_EQ(Error(), "Garbage at end of line: line 1");
}

TEST_F(OperandTest, WrongTypesForTheRegisters) {
  const char *lines[] = {"set u[a] \"-5\"", "set u[a] 1.5", "set i[a] 1.5", "add u[a] u[b] i[c]", "set 5 u[a]",
                         "add u[a] 5 u[b]", "set l[a] u[a]"};
  for (const char *line : lines) {
    // The label a lets l[a] resolve, so that line fails for its type and not for an unknown label.
    // It also puts the tested line third, as the expected message says.
    EXPECT_EQ(Load(std::string("var {[a],[b],[c]}\na:\n") + line), 0) << line;
    EXPECT_EQ(Error(), "Invalid type combination: line 3") << line;
  }
}

TEST_F(OperandTest, VariablesAreNumberedInDeclarationOrder) {
  ASSERT_EQ(Load("var {[a], [b]}\nvar { [b] ,[c]}\nset u[c] u[a]"), 1) << Error();
  EXPECT_EQ(state.variableCount, 3);
  // Declaring b again keeps its register 1, and c takes the next free one, 2.
  EXPECT_EQ(state.variableMap.at("b"), 1);
  EXPECT_EQ(Only().operands[0].value, 2u);
  // A declaration is visible from its line on, and names are matched after lower-casing.
  EXPECT_EQ(Load("set u[a] 1\nvar {[a]}"), 0);
  // The load before this one declared a, so the failure also shows that variables do not carry
  // over between loads.
  EXPECT_EQ(Error(), "Unknown variable: line 1 parameter 1");
  EXPECT_EQ(Load("var {[Count]}\nset u[Count] 1"), 0);
  // The reference is lower-cased to "count" while the declaration keeps "Count", so the two do not
  // match.
  EXPECT_EQ(Error(), "Unknown variable: line 2 parameter 1");
}

TEST_F(OperandTest, BadDeclarations) {
  // In turn: no brackets, text after a bracket, no comma between entries, an empty name, a
  // character no identifier may hold, and a bad entry after a good one.
  for (const char *line : {"var {a}", "var {[a]x}", "var {[a][b]}", "var {[]}", "var {[a.b]}", "var {[a], b}"}) {
    EXPECT_EQ(Load(line), 0) << line;
    EXPECT_EQ(Error(), "Invalid variable name: line 1 parameter 0") << line;
  }
  // Names before the bad entry stay declared; an empty entry ends the list.
  Load("var {[a], 9}");
  EXPECT_EQ(state.variableMap.count("a"), 1u);
  ASSERT_EQ(Load("var {[a],,[b]}"), 1);
  EXPECT_EQ(state.variableCount, 1);
}

}  // namespace
}  // namespace orbelc::testing
