// ParseStatement: proc, labels, anonymous labels, generated lines and
// their insertion before the statement's own Command.
#include "compiler_fixture.h"
#include "frontend/statement_parser.h"

namespace orbelc::testing {
namespace {

class StatementTest : public CompilerTest {};

// Sizes behind the addresses: the jmp takes 8 bytes, so f stands at 8; two pops of 8 bytes each
// and the 8-byte ret bring main to 32. The proc line itself has no bytes beyond its pops.
TEST_F(StatementTest, ProcDefinesALabelDeclaresAndPopsItsParameters) {
  ASSERT_EQ(Load("jmp l[main]\nproc f {[x], [y]}\nret u[x]\nmain:\nexit 0"), 1) << Error();
  // The label at 8, then one pop per parameter (x first), all of line 2.
  EXPECT_EQ(Listing(),
            "var {[r0],[r1]}\n"
            "# jmp l[main]\njmp l[l_32] \n"
            "l_8:  # proc f {[x], [y]}\npop u[r0] \npop u[r1] \n"
            "# ret u[x]\nret u[r0] \n"
            "l_32:  # main:\n# exit 0\nexit 0 \n");
  // The label holds the address of the first pop, not the one after it, so a jump to f takes its
  // parameters from the stack before the body runs.
  EXPECT_EQ(state.labelMap.at("f"), 8);
}

TEST_F(StatementTest, ProcErrors) {
  struct Case {
    const char *line, *message;
  };
  // Errors of the proc line itself carry parameter 0. The rows with a capital parameter name end
  // in "Unknown variable" at parameter 1, even where that name stands second in the braces, so the
  // number is not a position in the list. A proc name already used as a label or proc is a syntax
  // error here.
  const Case cases[] = {
      {"proc f", "Syntax error: line 1 parameter 0"},
      {"proc {[x]} f", "Syntax error: line 1 parameter 0"},
      {"proc f {[x]} {[y]}", "Garbage at end of line: line 1"},
      {"proc 1f {[x]}", "Syntax error: line 1 parameter 0"},
      {"proc f {[x], 5}", "Syntax error: line 1 parameter 0"},
      {"f:\nproc f {[x]}", "Syntax error: line 2 parameter 0"},
      {"proc f {[x]}\nproc f {[y]}", "Syntax error: line 2 parameter 0"},
      {"proc f {[X]}", "Unknown variable: line 1 parameter 1"},
      {"proc f {[x],,[y]}", "Syntax error: line 1 parameter 0"},
      {"proc f {[x],}", "Syntax error: line 1 parameter 0"},
      {"proc f {[x], [y]}\nproc g {[y], [Q]}", "Unknown variable: line 2 parameter 1"},
  };
  // The rows share one fixture, so Load has to drop the labels of the load before: several rows
  // declare f, and a leftover f would turn the later "Unknown variable" rows into syntax errors.
  for (const Case &c : cases) {
    EXPECT_EQ(Load(c.line), 0) << c.line;
    EXPECT_EQ(Error(), c.message) << c.line;
  }
}

// With inc and both jmps at 8 bytes each, back is 0 and ahead is 24. The last line refers to ahead
// in capitals and must still reach 24, so label lookup ignores case.
TEST_F(StatementTest, LabelsForwardAndBackward) {
  ASSERT_EQ(Load("var {[a]}\nback:\ninc u[a]\njmp l[back]\njmp l[ahead]\nahead:\nje u[a] l[AHEAD]"), 1) << Error();
  EXPECT_EQ(Listing(),
            "var {[r0]}\nl_0:  # back:\n# inc u[a]\ninc u[r0] \n# jmp l[back]\njmp l[l_0] \n"
            "# jmp l[ahead]\njmp l[l_24] \nl_24:  # ahead:\n# je u[a] l[AHEAD]\nje u[r0] l[l_24] \n");
  // A forward reference waits in labelFixups until its label is known; an entry left here would
  // mean an operand that was never filled in.
  EXPECT_TRUE(state.labelFixups.empty());
}

TEST_F(StatementTest, ForwardReferencesSurviveInsertionsBeforeThem) {
  // Each proc line inserts Commands before the one it belongs to, long after
  // the jumps that wait for "end" were recorded.
  std::string source = "var {[a]}\njmp l[end]\nje u[a] l[end]\n";
  // Names differ per line because a second proc of the same name is an error. Each proc has one
  // parameter and so adds one pop.
  for (int i = 0; i < 200; ++i) source += "proc p" + std::to_string(i) + " {[x" + std::to_string(i) + "]}\n";
  source += "end:\nexit 0";
  ASSERT_EQ(Load(source), 1) << Error();
  const auto instructions = Instructions();
  // jmp, je, 200 pops and exit; the var line and the labels yield no instruction.
  ASSERT_EQ(instructions.size(), 203u);
  // 8 bytes of jmp, 12 of je and 200 pops of 8 give 1620, the address of the exit after "end:".
  const uint32_t end = 8 + 12 + 200 * 8;
  EXPECT_EQ(instructions[0].operands[0].value, end);
  EXPECT_EQ(instructions[1].operands[1].value, end);
  EXPECT_EQ(instructions.back().address, int32_t(end));
}

TEST_F(StatementTest, AnonymousLabels) {
  // @f before the first @@ is label 1, between them label 2; @b after the
  // second is label 2.
  ASSERT_EQ(Load("jmp l[@f]\n@@:\njmp l[@f]\njmp l[@b]\n@@:\njmp l[@b]\njmp l[@B]"), 1) << Error();
  // The marks stand at 8 and 24. From 8, @f gives 24; from 16, @b gives 8; the jumps at 24 and 32
  // both go back to 24, the last one written with a capital B.
  EXPECT_EQ(Listing(),
            "# jmp l[@f]\njmp l[l_8] \nl_8:  # @@:\n# jmp l[@f]\njmp l[l_24] \n# jmp l[@b]\njmp l[l_8] \n"
            "l_24:  # @@:\n# jmp l[@b]\njmp l[l_24] \n# jmp l[@B]\njmp l[l_24] \n");
  // Anonymous labels live in the same map as named ones, under generated names numbered from 1.
  EXPECT_EQ(state.labelMap.at("___annon__label__num_1"), 8);
  EXPECT_EQ(state.labelMap.at("___annon__label__num_2"), 24);
}

TEST_F(StatementTest, LabelNames) {
  EXPECT_EQ(Load("a.b:"), 0);
  EXPECT_EQ(Error(), "Invalid variable name: line 1 parameter 0");
  EXPECT_EQ(Load("jmp l[a.b]"), 0);
  EXPECT_EQ(Error(), "Invalid variable name: line 1 parameter 1");
  EXPECT_EQ(Load("jmp l[@x]"), 0);
  EXPECT_EQ(Error(), "Invalid variable name: line 1 parameter 1");
  EXPECT_EQ(Load("@@:\n@@:\n___annon__label__num_2:"), 0);
  EXPECT_EQ(Error(), "Label already declared: line 3");
}

// Generated lines as the expression compiler returns them, parsed in front
// of the statement's own Command.
class GeneratedLinesTest : public CompilerTest {
 protected:
  // Loads `source`, then expands `lines` in front of a fresh Command on line 9.
  bool Expand(const std::string &source, const std::string &lines) {
    EXPECT_EQ(Load(source), 1) << Error();
    state.commands.emplace_back();
    own = std::prev(state.commands.end());
    own->mnemonic = "own";
    error = ErrorRecord{};
    LineContext context{.state = state, .error = error, .line = 9, .address = 100};
    const bool ok = ExpandGeneratedLines(context, lines, own, 1);
    address = context.address;
    return ok;
  }
  CommandList::iterator own;
  ErrorRecord error;
  int32_t address = 100;
};

TEST_F(GeneratedLinesTest, NegativeLiteralInSignedContext) {
  ASSERT_TRUE(Expand("var {[p]}", "var {[t]}\rmul i[t] i[p] -1\rlbl:\rset i[p] i[t]")) << Error();
  // Starting at 100, mul takes 16 bytes and set 12, so the end is 128. The label command has no
  // size and shares 116 with the set after it; the var line leaves no command.
  const auto commands = Commands();
  ASSERT_EQ(commands.size(), 4u);
  EXPECT_EQ(commands[0].mnemonic, "mul");
  EXPECT_EQ(commands[0].address, 100);
  EXPECT_EQ(commands[0].operands[2].value, uint32_t(-1));
  EXPECT_EQ(commands[0].line, 9);
  EXPECT_EQ(commands[1].mnemonic, "@label@");
  EXPECT_EQ(commands[1].address, 116);
  EXPECT_EQ(state.labelMap.at("lbl"), 116);
  EXPECT_EQ(commands[2].address, 116);
  EXPECT_EQ(commands[3].mnemonic, "own");
  EXPECT_EQ(address, 128);
  EXPECT_EQ(state.variableMap.at("t"), 1);
}

TEST_F(GeneratedLinesTest, FailuresNameTheGeneratedCommand) {
  struct Case {
    const char *lines;
    ErrorCode code;
    int32_t operand;
    Reason reason;
  };
  // Operands count from 1 within the failing generated line: in the first row the first set passes
  // and `nope` is operand 2 of the second.
  const Case cases[] = {
      {"set i[p] i[p]\rset i[p] i[nope]", ErrorCode::UnknownVariable, 2, Reason::UnknownName},
      {"jmp u[p]", ErrorCode::Syntax, 1, Reason::None},              // form not allowed for the mnemonic
      {"mul u[p] u[p] -1", ErrorCode::Syntax, 3, Reason::TypeMix},   // type combination: reported as a syntax error
      {"add u[p] u[p] i[p]", ErrorCode::Syntax, 3, Reason::TypeMix},
      {"bogus u[p]", ErrorCode::Syntax, 1, Reason::None},
      {"set i[p] x[p]", ErrorCode::Syntax, 2, Reason::BadCharacter},
      {"set i[p] 1x", ErrorCode::Syntax, 2, Reason::None},
  };
  for (const Case &c : cases) {
    // Clears the previous case's commands and names; `own` points into the old list until Expand
    // sets it again.
    state = CompilerState{};
    EXPECT_FALSE(Expand("var {[p]}", c.lines)) << c.lines;
    EXPECT_EQ(error.code, c.code) << c.lines;
    EXPECT_EQ(error.operand, c.operand) << c.lines;
    EXPECT_EQ(error.reason, c.reason) << c.lines;
  }
}

}  // namespace
}  // namespace orbelc::testing
