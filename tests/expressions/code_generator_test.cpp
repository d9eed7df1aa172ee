#include "expressions/code_generator.h"

#include <gtest/gtest.h>

#include "expression_test_support.h"
#include "expressions/template_expansion.h"

namespace orbelc {
namespace {

using testing::GenerateLines;
using testing::L;
using testing::T;
using Lines = std::vector<std::string>;

std::string U(int n) { return "u[" + T(n) + "]"; }
std::string I(int n) { return "i[" + T(n) + "]"; }
std::string F(int n) { return "f[" + T(n) + "]"; }

class CodeGenerator : public ::testing::Test {
 protected:
  Lines Generate(const std::string &expression) { return GenerateLines(context, expression); }
  ExpressionContext context;
};

TEST_F(CodeGenerator, WorkedExamples) {
  struct Case {
    std::string expression;
    Lines lines;
    std::string result;
  };
  const Case cases[] = {
      {"u[x] = u[a] + u[b] * 3",
       {"mul " + U(0) + " u[b] 3", "add " + U(0) + " u[a] " + U(0), "set u[x] " + U(0)},
       "u[x]"},
      {"5 - u[x]", {"set " + U(0) + " 5", "sub " + U(0) + " " + U(0) + " u[x]"}, U(0)},
      {"u[y] = u[x]++", {"set " + U(0) + " u[x] ", "inc u[x]", "set u[y] " + U(0)}, "u[y]"},
      {"u[r] = max(u[a], 5)", {"push 5", "push u[a]", "call l[max]", "pop " + U(0), "set u[r] " + U(0)}, "u[r]"},
      {"u[r] = u[a] * 2 + f(u[b])",
       {"mul " + U(0) + " u[a] 2", "push [" + T(0) + "]", "push u[b]", "call l[f]", "pop " + U(1),
        "pop [" + T(0) + "]", "add " + U(1) + " " + U(0) + " " + U(1), "set u[r] " + U(1)},
       "u[r]"},
      {"f[z] = f[w] * 0.5 - 1",
       {"mul " + F(0) + " f[w] 0.5", "sub " + F(0) + " " + F(0) + " 1", "set f[z] " + F(0)},
       "f[z]"},
      {"u[a] - u[b] + u[c]", {"sub " + U(0) + " u[a] u[b]", "add " + U(0) + " " + U(0) + " u[c]"}, U(0)},
      {"u[a]", {}, "u[a]"},
      {"g()", {"call l[g]", "pop " + U(0)}, U(0)},
      {"u[a] = 5", {"set u[a] 5"}, "u[a]"},
      {"i[k] = i[j]++ + ++i[m]",
       {"set " + I(0) + " i[j] ", "inc i[j]", "inc i[m]", "add " + I(0) + " " + I(0) + " i[m]", "set i[k] " + I(0)},
       "i[k]"},
      {"u[a] += u[b] * 2", {"mul " + U(0) + " u[b] 2", "add u[a] " + U(0)}, "u[a]"},
      {"[a] ^^= [b]", {"xor [a] [b]"}, "[a]"},
      {"u[x] = !5 | ~u[y]", {"not " + U(0) + " 5", "bnot " + U(1) + " u[y]", "bor " + U(1) + " " + U(0) + " " + U(1),
                             "set u[x] " + U(1)}, "u[x]"},
  };
  for (const Case &c : cases) {
    context = ExpressionContext{};
    EXPECT_EQ(Generate(c.expression), c.lines) << c.expression;
    EXPECT_TRUE(context.ok) << c.expression;
    EXPECT_EQ(context.result, c.result) << c.expression;
  }
}

TEST_F(CodeGenerator, ComparisonUsesAGeneratedLabel) {
  EXPECT_EQ(Generate("u[f] = u[a] < u[b]"),
            (Lines{"cmp u[b]", "set " + U(0) + " 1", "jl u[a] l[" + L(0) + "]", "set " + U(0) + " 0", L(0) + ":",
                   "set u[f] " + U(0)}));
  EXPECT_EQ(context.labelCounter, 1);
  EXPECT_EQ(context.result, "u[f]");
  // Labels count across expressions (and so across statements).
  Lines second = Generate("u[g] = u[a] != u[b]");
  ASSERT_EQ(second.size(), 6u);
  EXPECT_EQ(second[2], "jne u[a] l[" + L(1) + "]");
  EXPECT_EQ(second[4], L(1) + ":");
  EXPECT_EQ(context.labelCounter, 2);
}

TEST_F(CodeGenerator, PrefixIncrementStillCreatesItsTemporary) {
  EXPECT_EQ(Generate("++u[n]"), Lines{"inc u[n]"});
  EXPECT_EQ(context.result, "u[n]");
  EXPECT_EQ(context.tempsUsed, 1);
}

TEST_F(CodeGenerator, ReservedResultIsSkipped) {
  context.reservedNames[T(0)] = 1;
  EXPECT_EQ(Generate("u[a] + 1"), Lines{"add " + U(1) + " u[a] 1"});
  EXPECT_EQ(context.tempsUsed, 2);
  // A temporary of an earlier expression of the statement (mark 0) is reused.
  context.reservedNames[T(1)] = 0;
  EXPECT_EQ(Generate("u[b] + 2"), Lines{"add " + U(1) + " u[b] 2"});
}

// The register that receives a comparison's 1 or 0 is set before the jump
// reads the left operand, so it is never the left operand's register.
TEST_F(CodeGenerator, ComparisonResultIsNotTheLeftOperand) {
  EXPECT_EQ(Generate("u[r] = u[a] + 1 < u[b]"),
            (Lines{"add " + U(0) + " u[a] 1", "cmp u[b]", "set " + U(1) + " 1", "jl " + U(0) + " l[" + L(0) + "]",
                   "set " + U(1) + " 0", L(0) + ":", "set u[r] " + U(1)}));
  EXPECT_EQ(Generate("u[r] = 5 < u[b]"),
            (Lines{"set " + U(0) + " 5", "cmp u[b]", "set " + U(1) + " 1", "jl " + U(0) + " l[" + L(1) + "]",
                   "set " + U(1) + " 0", L(1) + ":", "set u[r] " + U(1)}));
  // The right operand is read by "cmp" first, so its register may take the result.
  EXPECT_EQ(Generate("u[a] + 1 >= u[b] * 2"),
            (Lines{"add " + U(0) + " u[a] 1", "mul " + U(1) + " u[b] 2", "cmp " + U(1), "set " + U(1) + " 1",
                   "jnl " + U(0) + " l[" + L(2) + "]", "set " + U(1) + " 0", L(2) + ":"}));
  EXPECT_EQ(context.result, U(1));
}

// "cmp" gives its operand no type: a literal is loaded in the type in which
// the jump reads it.
TEST_F(CodeGenerator, ComparisonLiteralTakesTheTypeOfTheJump) {
  EXPECT_EQ(Generate("u[r] = f[a] < 2"),
            (Lines{"set " + F(0) + " 2", "cmp " + F(0), "set " + U(0) + " 1", "jl f[a] l[" + L(0) + "]",
                   "set " + U(0) + " 0", L(0) + ":", "set u[r] " + U(0)}));
  Lines constant = Generate("f[r] = f[a] >= k");
  ASSERT_GE(constant.size(), 2u);
  EXPECT_EQ(constant[0], "set " + F(0) + " k");
  EXPECT_EQ(constant[1], "cmp " + F(0));
  EXPECT_EQ(Generate("f[r] = f[a] < 2.5")[0], "cmp 2.5");  // a float already
  EXPECT_EQ(Generate("u[r] = u[a] < 2")[0], "cmp 2");     // integers load the same bits
  EXPECT_EQ(Generate("i[r] = i[a] < n")[0], "cmp n");
  // A float against an integer register is copied, and so meets the type rule.
  EXPECT_EQ(Generate("i[r] = i[a] < 2.5")[0], "set " + I(0) + " 2.5");
}

// The saved names are popped back after the call's result, so the result
// goes to a temporary that is not among them.
TEST_F(CodeGenerator, CallResultSurvivesTheRestoredNames) {
  EXPECT_EQ(Generate("u[r] = f(u[a] + 1)"),
            (Lines{"add " + U(0) + " u[a] 1", "push [" + T(0) + "]", "push " + U(0), "call l[f]", "pop " + U(1),
                   "pop [" + T(0) + "]", "set u[r] " + U(1)}));
  EXPECT_EQ(Generate("u[r] = g(u[a] + 1, u[b] * 2) + 1"),
            (Lines{"add " + U(0) + " u[a] 1", "mul " + U(1) + " u[b] 2", "push [" + T(1) + "]", "push [" + T(0) + "]",
                   "push " + U(1), "push " + U(0), "call l[g]", "pop " + U(2), "pop [" + T(0) + "]",
                   "pop [" + T(1) + "]", "add " + U(2) + " " + U(2) + " 1", "set u[r] " + U(2)}));
}

TEST_F(CodeGenerator, NestedCallsSaveLiveTemporaries) {
  EXPECT_EQ(Generate("u[r] = u[a] * 2 + f(g(u[b]) + u[c] * 3)"),
            (Lines{"mul " + U(0) + " u[a] 2", "push [" + T(0) + "]", "push u[b]", "call l[g]", "pop " + U(1),
                   "pop [" + T(0) + "]", "mul " + U(2) + " u[c] 3", "add " + U(2) + " " + U(1) + " " + U(2),
                   "push [" + T(2) + "]", "push [" + T(1) + "]", "push [" + T(0) + "]", "push " + U(2), "call l[f]",
                   "pop " + U(3), "pop [" + T(0) + "]", "pop [" + T(1) + "]", "pop [" + T(2) + "]",
                   "add " + U(3) + " " + U(0) + " " + U(3), "set u[r] " + U(3)}));
}

TEST_F(CodeGenerator, CallSavesReservedResults) {
  context.reservedNames[T(0)] = 1;
  context.reservedNames["x"] = 1;  // left by an earlier group whose value is u[x]
  EXPECT_EQ(Generate("h()"), (Lines{"push [x]", "push [" + T(0) + "]", "call l[h]", "pop " + U(1),
                                    "pop [" + T(0) + "]", "pop [x]"}));
}

// "u-" is a three-operand "mul" whose second operand must be a register.
TEST_F(CodeGenerator, UnaryMinusCopiesANumberOrConstantFirst) {
  EXPECT_EQ(Generate("i[x] = -5"), (Lines{"set " + I(0) + " 5", "mul " + I(0) + " " + I(0) + " -1", "set i[x] " + I(0)}));
  EXPECT_EQ(Generate("f[x] = -2.5"),
            (Lines{"set " + F(0) + " 2.5", "mul " + F(0) + " " + F(0) + " -1", "set f[x] " + F(0)}));
  EXPECT_EQ(Generate("i[x] = -k"), (Lines{"set " + I(0) + " k", "mul " + I(0) + " " + I(0) + " -1", "set i[x] " + I(0)}));
  EXPECT_EQ(Generate("i[y] = -i[a]"), (Lines{"mul " + I(0) + " i[a] -1", "set i[y] " + I(0)}));
  EXPECT_EQ(Generate("-(u[a] + 1)"), (Lines{"add " + U(0) + " u[a] 1", "mul " + U(0) + " " + U(0) + " -1"}));
}

TEST_F(CodeGenerator, TypeComesFromTheFirstOperand) {
  const std::pair<const char *, const char *> cases[] = {
      {"i[a] + 1", "i"}, {"f[a] + 1", "f"}, {"[a] + 1", "u"}, {"2.5 * f[a]", "f"},
      {"7 * i[a]", "u"}, {"k + i[a]", "u"},  // a bare name leaves the default
      {"l[x] + i[a]", "u"},
  };
  for (const auto &[expression, type] : cases) {
    context = ExpressionContext{};
    Generate(expression);
    EXPECT_EQ(context.type, type) << expression;
  }
  context = ExpressionContext{};
  context.defaultType = "i";
  Generate("k + 1");
  EXPECT_EQ(context.type, "i");
}

TEST_F(CodeGenerator, FailuresLeaveNothing) {
  for (const char *expression : {"u[a] u[b]", "(-u[a])", "u[a] +== u[b]", "-", "u[a] =", "f(u[a], )"}) {
    EXPECT_EQ(Generate(expression), Lines{}) << expression;
    EXPECT_FALSE(context.ok) << expression;
    EXPECT_EQ(context.result, "") << expression;
  }
  // Counters keep what a failed expression took.
  EXPECT_EQ(Generate("u[a] < u[b] u[c]"), Lines{});
  EXPECT_EQ(context.labelCounter, 1);
}

TEST_F(CodeGenerator, DeepAndLongExpressions) {
  const int depth = 10000;
  EXPECT_EQ(Generate(std::string(depth, '(') + "u[a] + 1" + std::string(depth, ')')), Lines{"add " + U(0) + " u[a] 1"});
  std::string chain;  // right to left: the value stack grows to the whole depth
  for (int i = 0; i < depth; ++i) chain += "u[a" + std::to_string(i) + "] = ";
  Lines assignments = Generate(chain + "5");
  ASSERT_EQ(assignments.size(), static_cast<size_t>(depth));
  EXPECT_EQ(assignments.front(), "set u[a" + std::to_string(depth - 1) + "] 5");
  EXPECT_EQ(assignments.back(), "set u[a0] u[a1]");
  std::string sum = "u[s] = 1";
  for (int i = 0; i < 20000; ++i) sum += " + u[a]";
  EXPECT_EQ(Generate(sum).size(), 20002u);
  std::string nested = "u[r] = ";
  for (int i = 0; i < 100; ++i) nested += "1 + f(";
  nested += "u[a]" + std::string(100, ')');
  EXPECT_FALSE(Generate(nested).empty());
  EXPECT_TRUE(context.ok);
}

// Each call saves every temporary of the statement, so nesting thousands of
// calls would grow the code with the square of the depth: it stops at a bound.
TEST_F(CodeGenerator, CodeSizeIsBounded) {
  std::string nested;
  for (int i = 0; i < 10000; ++i) nested += "f(";
  nested += "u[a]" + std::string(10000, ')');
  EXPECT_EQ(Generate(nested), Lines{});
  EXPECT_FALSE(context.ok);
}

TEST(ExpandTemplate, SubstitutesInOrder) {
  ExpressionContext context;
  context.type = "f";
  context.labelCounter = 7;
  EXPECT_EQ(ExpandTemplate(context, "<=", "u[r]", "u[a]", "u[b]"),
            "cmp u[b]\rset u[r] 1\rjng u[a] l[" + L(7) + "]\rset u[r] 0\r" + L(7) + ":\r");
  EXPECT_EQ(context.labelCounter, 8);
  EXPECT_FALSE(context.inPlace);
  EXPECT_EQ(ExpandTemplate(context, "s--", "u[r]", "u[n]", ""), "dec u[n]\r");
  EXPECT_TRUE(context.inPlace);
  EXPECT_EQ(ExpandTemplate(context, "p--", "u[r]", "u[n]", ""), "set u[r] u[n] \rdec u[n]\r");
  EXPECT_EQ(ExpandTemplate(context, "no such operator", "u[r]", "u[n]", ""), "\r");
  EXPECT_EQ(context.labelCounter, 8);
}

}  // namespace
}  // namespace orbelc
