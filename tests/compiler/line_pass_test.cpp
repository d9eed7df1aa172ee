// The line pass: the worked example down to the image bytes, line ends,
// addresses and the error catalogue.
#include <zlib.h>

#include "compiler_fixture.h"

namespace orbelc::testing {
namespace {

// Loads small programs and checks what the line pass leaves in state: the commands with their
// addresses, the maps of names, the source lines and the error message. Label references end up as
// byte addresses, and EncodeStream and BuildImage turn the command list into bytes. A failed load
// empties the command list but keeps the source lines and the variables gathered so far. One state
// serves the successive loads of a test, so the later tests check that nothing of an earlier
// program shows through.
class LinePassTest : public CompilerTest {};

TEST_F(LinePassTest, WorkedExampleGivesItsCommandsAndImage) {
  ASSERT_EQ(Load("var {[a], [b]}\nset u[a] 10\n@@:\nadd u[a] u[a] 1\njl u[a] l[@b]\nexit 0"), 1) << Error();
  EXPECT_EQ(state.variableCount, 2);
  struct Expected {
    int32_t line, address;
    std::string mnemonic;
    uint8_t form, count, size;
    std::vector<std::pair<uint8_t, uint32_t>> operands;
  };
  // A command takes 4 bytes plus 4 for each operand, and a label takes none. So set occupies 0 to
  // 11, the label and add share address 12, jl starts at 12 + 16 = 28 and exit at 40. The second
  // operand of jl is the label's address, 12.
  const std::vector<Expected> expected = {
      {2, 0, "set", 70, 2, 12, {{32, 0}, {36, 10}}},
      {3, 12, "@label@", 0, 0, 0, {}},
      {4, 12, "add", 131, 3, 16, {{32, 0}, {32, 0}, {36, 1}}},
      {5, 28, "jl", 67, 2, 12, {{32, 0}, {35, 12}}},
      {6, 40, "exit", 36, 1, 8, {{36, 0}}},
  };
  const auto commands = Commands();
  ASSERT_EQ(commands.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const Command &c = commands[i];
    const Expected &e = expected[i];
    EXPECT_EQ(c.line, e.line) << i;
    EXPECT_EQ(c.address, e.address) << i;
    EXPECT_EQ(c.mnemonic, e.mnemonic) << i;
    EXPECT_EQ(c.form, e.form) << i;
    EXPECT_EQ(c.count, e.count) << i;
    EXPECT_EQ(c.size, e.size) << i;
    for (size_t k = 0; k < 3; ++k) {
      const auto want = k < e.operands.size() ? e.operands[k] : std::pair<uint8_t, uint32_t>{0, 0};
      EXPECT_EQ(c.operands[k].kind, want.first) << i << "/" << k;
      EXPECT_EQ(c.operands[k].value, want.second) << i << "/" << k;
    }
  }
  // Each command starts with form, opcode, size and a zero byte; the operand values follow in 32
  // bits, low byte first. The label leaves nothing here: 12 + 16 + 12 + 8 = 48.
  const std::vector<uint8_t> stream = {
      70, 1, 12, 0, 0, 0, 0, 0, 10, 0, 0, 0,                        // set u[a] 10
      131, 2, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0,            // add u[a] u[a] 1
      67, 27, 12, 0, 0, 0, 0, 0, 12, 0, 0, 0,                       // jl u[a] l[@b]
      36, 0, 8, 0, 0, 0, 0, 0,                                      // exit 0
  };
  EXPECT_EQ(EncodeStream(state.commands), stream);
  // The 48 bytes shrink under zlib, so the image holds them compressed.
  int32_t size = 0;
  const uint8_t *image = CompileToMem(state, &size);
  ASSERT_GT(size, 9);
  // The nonzero length 48 in bytes 5 to 8 marks the payload as compressed; the 2 before it is the
  // variable count.
  EXPECT_EQ(std::vector<uint8_t>(image, image + 9), (std::vector<uint8_t>{0, 2, 0, 0, 0, 48, 0, 0, 0}));
  std::vector<uint8_t> inflated(48);
  uLongf length = 48;
  ASSERT_EQ(uncompress(inflated.data(), &length, image + 9, uLong(size - 9)), Z_OK);
  EXPECT_EQ(inflated, stream);
}

TEST_F(LinePassTest, EmptyTextIsOneEmptyLine) {
  EXPECT_EQ(Load(""), 1);
  EXPECT_TRUE(state.commands.empty());
  EXPECT_EQ(state.variableCount, 0);
  ASSERT_EQ(state.sourceLines.size(), 1u);
  EXPECT_EQ(state.sourceLines[0], "");
}

TEST_F(LinePassTest, LineEndsOfEveryKind) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  };
  // A CR and an LF side by side make one line end in either order, while two of the same kind make
  // two. Pairs are taken from the left: in LF, CR, LF the first two form one end and the last LF
  // another, which leaves one empty line between them. An end after the last text gives a final
  // empty line.
  const std::vector<Case> cases = {
      {"a\r\nb", {"a", "b"}},       {"a\nb", {"a", "b"}},          {"a\rb", {"a", "b"}},
      {"a\n\rb", {"a", "b"}},       {"a\n\nb", {"a", "", "b"}},    {"a\n", {"a", ""}},
      {"a\r\n\r\nb", {"a", "", "b"}}, {"a\r\rb", {"a", "", "b"}}, {"a\n\r\nb", {"a", "", "b"}},
  };
  for (const Case &c : cases) {
    // The result is ignored, since these texts are here to be split and sourceLines outlives a
    // failed load.
    Load(c.text);
    EXPECT_EQ(state.sourceLines.ToVector(), c.lines) << ::testing::PrintToString(c.text);
  }
  EXPECT_EQ(Load("exit 0\n\nbogus"), 0);
  EXPECT_EQ(Error(), "Unknown command: bogus, line 3");
}

TEST_F(LinePassTest, AddressesSkipLabels) {
  ASSERT_EQ(Load("var {[a]}\ninc u[a]\nhere:\nset u[a] 1\nthere:\nthere2:"), 1);
  const auto commands = Commands();
  ASSERT_EQ(commands.size(), 5u);
  EXPECT_EQ(commands[0].address, 0);
  EXPECT_EQ(commands[1].address, 8);  // label
  // inc with one operand takes 8 bytes, so the label and the set after it share address 8; the set
  // then ends at 8 + 12 = 20.
  EXPECT_EQ(commands[2].address, 8);
  EXPECT_EQ(commands[3].address, 20);  // labels at the end: the end address
  EXPECT_EQ(commands[4].address, 20);
}

TEST_F(LinePassTest, FailureEmptiesTheListAndKeepsTheGatheredNames) {
  EXPECT_EQ(Load("var {[a]}\nset u[a] 1\nset u[a] 2\nfoo u[a]"), 0);
  EXPECT_EQ(Error(), "Unknown command: foo, line 4");
  EXPECT_TRUE(state.commands.empty());
  EXPECT_EQ(state.variableMap.count("a"), 1u);
  EXPECT_TRUE(state.labelFixups.empty());
}

// Every message of the catalogue that a load can give.
TEST_F(LinePassTest, ErrorCatalogue) {
  struct Case {
    const char *source;
    const char *message;
  };
  // A bare -5 is a syntax error, and a quoted one does not go with a u operand. 2147483648 is one
  // more than a signed 32-bit value holds. A label has to stand alone on its line. def checks its
  // name before its number, so a bare def complains about the name.
  const Case cases[] = {
      {"var {[a]}\nfoo u[a]", "Unknown command: foo, line 2"},
      {"var {[a]}\njmp u[a]", "Invalid parameter combination for this command: jmp, line 2"},
      {"var {[a]}\nset u[a] u[a] u[a] u[a]", "Garbage at end of line: line 2"},
      {"set i[a] -5", "Syntax error: line 1 parameter 0"},
      {"var {[a]}\nset u[a] x[a]", "Syntax error: line 2 parameter 2"},
      {"var {[a]}\nset u[a] u[a", "Syntax error: line 2 parameter 2"},
      {"var {[a]}\nset u[a] a]", "Syntax error: line 2 parameter 2"},
      {"var {[a]}\nset u[a] {u[a] u[a]}\n", "Syntax error: line 2 parameter 1"},
      {"var {[a]}\nset u[a] 12x", "Invalid numeric format: line 2 parameter 2"},
      {"var {[a]}\nset i[a] 2147483648", "Invalid numeric format: line 2 parameter 2"},
      {"var {[a]}\nset u[a] u[1a]", "Invalid variable name: line 2 parameter 2"},
      {"var {[1a]}", "Invalid variable name: line 1 parameter 0"},
      {"1x:", "Invalid variable name: line 1 parameter 0"},
      {"var {[a]}\nset u[a] u[b]", "Unknown variable: line 2 parameter 2"},
      {"x:\nx:", "Label already declared: line 2"},
      {"var {[a],[b]}\nset u[a] i[b]", "Invalid type combination: line 2"},
      {"var {[a]}\nset u[a] \"-5\"", "Invalid type combination: line 2"},
      {"jmp l[@b]", "Couldn't resolve anonym label: line: 1"},
      {"@@:\njmp l[@f]", "Couldn't resolve anonym label: line: 2"},
      {"exit 0\njmp l[nowhere]", "Missing label: nowhere, line: 2"},
      {"Loop:\njmp l[Loop]", "Missing label: loop, line: 2"},
      {"def", "Invalid variable name: line 1 parameter 0"},
      {"def x", "Invalid numeric format: line 1 parameter 0"},
      {"proc", "Syntax error: line 1 parameter 0"},
      {"var [a]", "Syntax error: line 1 parameter 0"},
      {"var {[a]} {[b]}", "Garbage at end of line: line 1"},
      {"loop: add u[a] 1", "Garbage at end of line: line 1"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(Load(c.source), 0) << c.source;
    EXPECT_EQ(Error(), c.message) << c.source;
    EXPECT_TRUE(state.commands.empty()) << c.source;
  }
}

TEST_F(LinePassTest, RepeatedDefKeepsTheFirstValueAndLeavesNoCommand) {
  ASSERT_EQ(Load("var {[a]}\ndef max 100\ndef max 200\nset u[a] max"), 1) << Error();
  const auto commands = Commands();
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].mnemonic, "set");
  // The second def is accepted without an error, yet 100 stays in force; neither def adds a
  // command.
  EXPECT_EQ(commands[0].operands[1].value, 100u);
}

TEST_F(LinePassTest, SecondLoadLeavesNothingOfTheFirst) {
  ASSERT_EQ(Load("var {[a],[b]}\ndef k 3\n@@:\nfirst:\nset u[b] k"), 1);
  ASSERT_EQ(Load("var {[z]}\n@@:\njmp l[@b]"), 1) << Error();
  EXPECT_EQ(state.variableCount, 1);
  EXPECT_EQ(state.variableMap.count("a"), 0u);
  EXPECT_EQ(state.variableMap.at("z"), 0);
  EXPECT_TRUE(state.constantMap.empty());
  EXPECT_EQ(state.labelMap.count("first"), 0u);
  // The numbering of anonymous labels restarts at 1 with each load. Without that, the label of the
  // first program would push this one to 2 and the counter to 3.
  EXPECT_EQ(state.labelMap.count("___annon__label__num_1"), 1u);
  EXPECT_EQ(state.anonymousLabelCounter, 2);
}

// A load reuses the nodes of the program before it: whatever came before
// (a larger program, a smaller one, a failed load, an optimized one), the
// listing and image are those of a load on a fresh state.
TEST_F(LinePassTest, LoadsAfterOtherProgramsGiveWhatAFreshLoadGives) {
  std::string large = "var {[a], [b]}\n";
  for (int i = 0; i < 300; ++i)
    large += "l" + std::to_string(i) + ":\n{u[a] = u[b] * " + std::to_string(i) + " + 1}\njl u[a] l[l" +
             std::to_string(i) + "]\n";
  const std::string small = "var {[x]}\ninc u[x]\nout u[x]";
  const std::string failing = "var {[x]}\ninc u[x]\nfrob u[x]";
  // Each reference result comes from a state that has seen no other program.
  auto fresh = [](const std::string &source) {
    CompilerState other;
    EXPECT_EQ(LoadSource(other, source), 1);
    return std::make_pair(BuildListing(other.commands, other.sourceLines, other.variableCount), BuildImage(other.commands, other.variableCount));
  };
  const auto largeCopy = fresh(large), smallCopy = fresh(small);
  // The order covers a smaller program after a larger one, a large one after a failed load and the
  // same program twice in a row. The entries are pointers, so the checks below compare addresses
  // and not texts.
  const std::string *sequence[] = {&large, &small, &failing, &large, &large, &small, &large};
  for (const std::string *source : sequence) {
    const int loaded = Load(*source);
    if (source == &failing) {
      EXPECT_EQ(loaded, 0);
      EXPECT_TRUE(state.commands.empty());
      continue;
    }
    ASSERT_EQ(loaded, 1) << Error();
    const auto &copy = source == &large ? largeCopy : smallCopy;
    EXPECT_EQ(BuildListing(state.commands, state.sourceLines, state.variableCount), copy.first);
    EXPECT_EQ(BuildImage(state.commands, state.variableCount), copy.second);
    EXPECT_TRUE(state.spareCommands.empty());  // what a load did not reuse is given back
    OptimizeCommands(state, 1);                 // the next load starts from an optimized program
  }
}

}  // namespace
}  // namespace orbelc::testing
