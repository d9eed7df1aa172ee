// Brace groups through the whole front end: the generated lines become
// Commands, temporaries are declared, and bad expressions end the load with
// the line's message.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <map>
#include <string>
#include <vector>

#include "compiler_api.h"
#include "compiler_state.h"

namespace orbelc {
namespace {

class ExpressionStatements : public ::testing::Test {
 protected:
  int Load(const std::string &text) { return LoadSource(state, text); }

  // Each instruction as "mnemonic operand ...": registers by variable name
  // (temporaries as T<n>), labels as "@" + address, immediates as $, % or &
  // followed by their value.
  std::vector<std::string> Program() const {
    // Operands hold variable numbers, so the name-to-number map is turned round here.
    std::map<int32_t, std::string> names;
    for (const auto &[name, number] : state.variableMap) {
      std::string shown = name;
      // The prefix is swapped for T, which keeps the expected lines independent of how temporaries
      // are really named.
      if (shown.starts_with(state.expression.tempPrefix)) shown = "T" + shown.substr(state.expression.tempPrefix.size());
      names[number] = shown;
    }
    std::vector<std::string> out;
    for (const Command &command : state.commands) {
      if (command.IsLabel()) {
        out.push_back("@" + std::to_string(command.address) + ":");
        continue;
      }
      std::string text(command.mnemonic);
      for (int k = 0; k < command.count; ++k) {
        const Operand &operand = command.operands[k];
        text += ' ';
        switch (operand.kind) {
          case kURegister: text += "u[" + names[operand.value] + "]"; break;
          case kIRegister: text += "i[" + names[operand.value] + "]"; break;
          case kFRegister: text += "f[" + names[operand.value] + "]"; break;
          case kLabel: text += "@" + std::to_string(operand.value); break;
          case kUImmediate: text += "$" + std::to_string(operand.value); break;
          // The value is stored as unsigned bits, so 4294967295 must be cast to print as %-1.
          case kIImmediate: text += "%" + std::to_string(static_cast<int32_t>(operand.value)); break;
          case kFImmediate: {
            char buffer[32];
            // Without a format, to_chars writes the shortest text that reads back as the same
            // float, such as 2.5 or 2, and adds no terminating null, so the string is cut at end.
            auto end = std::to_chars(buffer, buffer + sizeof buffer, std::bit_cast<float>(operand.value)).ptr;
            text += "&" + std::string(buffer, end);
            break;
          }
          default: text += "?"; break;
        }
      }
      out.push_back(text);
    }
    return out;
  }

  CompilerState state;
};

using Lines = std::vector<std::string>;

TEST_F(ExpressionStatements, WorkedProgram) {
  ASSERT_EQ(Load("var {[x], [a], [b], [p], [v], [r]}\n"
                 "{u[x] = u[a] + u[b] * 3}\n"
                 "out {u[p] + 1} {u[v] * 2}\n"
                 "{u[r] = f(u[a]) + 1}\n"
                 "f:\n"
                 "ret 0"),
            1)
      << state.lastError;
  // Label addresses fit a count of 4 per instruction plus 4 per operand: the three statements take
  // 44 + 44 + 52, which puts f at 140. Changing the generated code moves these numbers.
  EXPECT_EQ(Program(), (Lines{"mul u[T0] u[b] $3", "add u[T0] u[a] u[T0]", "set u[x] u[T0]",  //
                              "add u[T0] u[p] $1", "mul u[T1] u[v] $2", "out u[T0] u[T1]",      //
                              "push u[a]", "call @140", "pop u[T0]", "add u[T0] u[T0] $1", "set u[r] u[T0]",
                              "@140:", "ret $0"}));
  // Six declared variables plus T0 and T1.
  EXPECT_EQ(state.variableCount, 8);
  // The generated instructions carry the line of their statement.
  std::vector<int32_t> lines;
  for (const Command &command : state.commands) lines.push_back(command.line);
  EXPECT_EQ(lines, (std::vector<int32_t>{2, 2, 2, 3, 3, 3, 4, 4, 4, 4, 4, 5, 6}));
}

// An expression met again is answered from what it compiled to the first
// time; it must give what compiling it again gives: the same code without a
// second declaration, a new generated label for each comparison, and the
// reservations of a second group on its line.
TEST_F(ExpressionStatements, RepeatedExpressionsCompileAsTheFirstTime) {
  ASSERT_EQ(Load("var {[x], [a], [b]}\n"
                 "{u[x] = u[a] * 2 + u[b]}\n"
                 "{u[x] = u[a] * 2 + u[b]}\n"
                 "out {u[a] < u[b]} {u[a] * 2}\n"
                 "out {u[a] < u[b]} {u[a] * 2}\n"
                 "out {u[a] * 2} {u[a] * 2}\n"),
            1)
      << state.lastError;
  const Lines sum = {"mul u[T0] u[a] $2", "add u[T0] u[T0] u[b]", "set u[x] u[T0]"};
  // T0 is set to 1 first, and jl skips the reset to 0 when u[a] is below u[b].
  const Lines compare = {"cmp u[b]", "set u[T0] $1", "jl u[a] @", "set u[T0] $0", "@", "mul u[T1] u[a] $2",
                         "out u[T0] u[T1]"};
  Lines expected = sum;
  expected.insert(expected.end(), sum.begin(), sum.end());
  // Each comparison jumps to a label of its own.
  Lines program = Program();
  // Addresses differ between the two rounds, so each line is cut after its @; the labels are
  // compared separately at the end of the test.
  for (std::string &line : program)
    if (line.find('@') != std::string::npos) line = line.substr(0, line.find('@') + 1);
  for (int round = 0; round < 2; ++round) expected.insert(expected.end(), compare.begin(), compare.end());
  // The same expression twice on one line must not give the same code twice: T0 is reserved by the
  // first group, so the second has to write T1.
  for (const char *line : {"mul u[T0] u[a] $2", "mul u[T1] u[a] $2", "out u[T0] u[T1]"}) expected.push_back(line);
  EXPECT_EQ(program, expected);
  EXPECT_EQ(state.variableCount, 5);
  std::vector<int32_t> labels;
  for (const Command &command : state.commands)
    if (command.IsLabel()) labels.push_back(command.address);
  ASSERT_EQ(labels.size(), 2u);
  EXPECT_NE(labels[0], labels[1]);
}

TEST_F(ExpressionStatements, NegativeLiteralsOfTemplatesAndUnaryMinus) {
  ASSERT_EQ(Load("var {[x], [y], [a]}\n"
                 "def k 7\n"
                 "{i[x] = -5}\n"
                 "{f[y] = -2.5}\n"
                 "{i[x] = -k}\n"
                 "{i[y] = -i[a]}"),
            1)
      << state.lastError;
  // Unary minus becomes a multiplication by -1. A literal or template is first put in a temporary,
  // while i[a] is already a register and is multiplied directly.
  EXPECT_EQ(Program(), (Lines{"set i[T0] %5", "mul i[T0] i[T0] %-1", "set i[x] i[T0]",    //
                              "set f[T0] &2.5", "mul f[T0] f[T0] &-1", "set f[y] f[T0]",  //
                              "set i[T0] %7", "mul i[T0] i[T0] %-1", "set i[x] i[T0]",    //
                              "mul i[T0] i[a] %-1", "set i[y] i[T0]"}));
}

TEST_F(ExpressionStatements, ComparisonLiteralIsAFloatForFloatRegisters) {
  ASSERT_EQ(Load("var {[r], [a]}\n{u[r] = f[a] < 2}"), 1) << state.lastError;
  // The comparison must come before u[T0] is set, since f[T0] and u[T0] name the same variable and
  // the literal 2 would be overwritten.
  EXPECT_EQ(Program(), (Lines{"set f[T0] &2", "cmp f[T0]", "set u[T0] $1", "jl f[a] @56", "set u[T0] $0", "@56:",
                              "set u[r] u[T0]"}));
}

TEST_F(ExpressionStatements, ReservationLastsForTheWholeLine) {
  // The first group's value must survive the second group and its call.
  ASSERT_EQ(Load("var {[a], [b]}\n"
                 "out {u[a] * 2} {g(u[b])}\n"
                 "{u[a] = u[b] + 1}\n"
                 "g:\n"
                 "ret 0"),
            1)
      << state.lastError;
  // The last add writes T0 again, which shows that the reservation ended with its line.
  EXPECT_EQ(Program(), (Lines{"mul u[T0] u[a] $2", "push u[T0]", "push u[b]", "call @96", "pop u[T1]", "pop u[T0]",
                              "out u[T0] u[T1]", "add u[T0] u[b] $1", "set u[a] u[T0]", "@96:", "ret $0"}));
}

TEST_F(ExpressionStatements, BadExpressionsEndTheLoad) {
  // Errors in the expression itself report the position of the brace group, counted from 0. Errors
  // in generated instructions count operands from 1: u[zz] + 1 becomes add u[T0] u[zz] 1, so the
  // unknown variable is parameter 2.
  const std::pair<const char *, const char *> cases[] = {
      {"{u[x] = u[a] : u[b]}", "Syntax error: line 2 parameter 0"},
      {"{u[x] = (u[a] + 1}", "Syntax error: line 2 parameter 0"},
      {"{u[x] = u[a] u[b]}", "Syntax error: line 2 parameter 0"},
      {"out u[x] {u[a] +}", "Syntax error: line 2 parameter 1"},
      {"{u[x] = u[zz] + 1}", "Unknown variable: line 2 parameter 2"},
      {"{u[x] = u[a] + i[a]}", "Syntax error: line 2 parameter 3"},
      {"{u[x] = -u[a]}", "Syntax error: line 2 parameter 3"},  // the signed -1 in a u "mul"
      {"{f[x] = f[a] << 1}", "Syntax error: line 2 parameter 3"},
      {"set i[a] -5", "Syntax error: line 2 parameter 0"},
  };
  for (const auto &[line, message] : cases) {
    EXPECT_EQ(Load(std::string("var {[x], [a]}\n") + line), 0) << line;
    EXPECT_EQ(state.lastError, message) << line;
    EXPECT_TRUE(state.commands.empty()) << line;
  }
}

TEST_F(ExpressionStatements, DeepNestingLoads) {
  const int depth = 10000;
  ASSERT_EQ(Load("var {[x], [a]}\n{u[x] = " + std::string(depth, '(') + "u[a] + 1" + std::string(depth, ')') + "}"), 1)
      << state.lastError;
  // Parentheses add no instructions, even at this depth.
  EXPECT_EQ(Program(), (Lines{"add u[T0] u[a] $1", "set u[x] u[T0]"}));
  // With the closing parentheses left out, the same depth must end in an ordinary error.
  EXPECT_EQ(Load("var {[x], [a]}\n{u[x] = " + std::string(depth, '(') + "u[a]}"), 0);
  EXPECT_EQ(state.lastError, "Syntax error: line 2 parameter 0");
}

}  // namespace
}  // namespace orbelc
