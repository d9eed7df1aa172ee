/*
 * Checks the exact lines that CompileExpression returns for brace groups, along with the state it
 * leaves in the ExpressionContext. The context links the calls: reserved temporaries last until
 * the statement ends, while declared temporaries, the label counter and the table of compiled
 * expressions carry on across statements. Expected lines therefore depend on what the same test
 * compiled before, and the order of groups and statement ends within a test matters.
 */
#include "expressions/expression_context.h"

#include <gtest/gtest.h>

#include "expression_test_support.h"

namespace orbelc {
namespace {

using testing::L;
using testing::T;
using Lines = std::vector<std::string>;

std::string U(int n) { return "u[" + T(n) + "]"; }

// Compiles the brace groups of one statement in order, as the statement
// parser does, and ends the statement.
class Statements : public ::testing::Test {
 protected:
  Lines Group(const std::string &text) { return testing::Lines(CompileExpression(context, text)); }
  // Frees the temporaries for reuse but leaves tempsDeclared alone, so the next statement gets
  // T(0) again without another var line.
  void EndStatement() { context.reservedNames.clear(); }
  ExpressionContext context;
};

TEST_F(Statements, WorkedProgram) {
  EXPECT_EQ(Group("u[x] = u[a] + u[b] * 3"),
            (Lines{"var {[" + T(0) + "]}", "mul " + U(0) + " u[b] 3", "add " + U(0) + " u[a] " + U(0),
                   "set u[x] " + U(0)}));
  EndStatement();

  // out {u[p] + 1} {u[v] * 2}
  EXPECT_EQ(Group("u[p] + 1"), Lines{"add " + U(0) + " u[p] 1"});
  EXPECT_EQ(context.result, U(0));
  EXPECT_EQ(context.reservedNames.at(T(0)), 1);
  // T(0) still holds the first group's result, so this group moves on to T(1) and declares just
  // that one.
  EXPECT_EQ(Group("u[v] * 2"), (Lines{"var {[" + T(1) + "]}", "mul " + U(1) + " u[v] 2"}));
  EXPECT_EQ(context.result, U(1));
  EndStatement();

  EXPECT_EQ(Group("u[r] = f(u[a]) + 1"),
            (Lines{"push u[a]", "call l[f]", "pop " + U(0), "add " + U(0) + " " + U(0) + " 1", "set u[r] " + U(0)}));
  EXPECT_EQ(context.tempsDeclared, 2);
}

TEST_F(Statements, TemporariesAreDeclaredOncePerProgram) {
  EXPECT_EQ(Group("u[r] = u[a] * 2 + u[b] * 3").front(), "var {[" + T(0) + "],[" + T(1) + "]}");
  EndStatement();
  EXPECT_EQ(Group("u[r] = u[a] * 2").front(), "mul " + U(0) + " u[a] 2");
  EndStatement();
  EXPECT_EQ(Group("u[a] = 5"), Lines{"set u[a] 5"});
  EXPECT_EQ(context.tempsDeclared, 2);
}

TEST_F(Statements, LaterGroupSavesTheEarlierResultAroundACall) {
  EXPECT_EQ(Group("u[a] * 2"), (Lines{"var {[" + T(0) + "]}", "mul " + U(0) + " u[a] 2"}));
  // The saved T(0) goes below the argument on the stack, so the call's result is popped first and
  // T(0) last.
  EXPECT_EQ(Group("f(u[b])"), (Lines{"var {[" + T(1) + "]}", "push [" + T(0) + "]", "push u[b]", "call l[f]",
                                      "pop " + U(1), "pop [" + T(0) + "]"}));
}

TEST_F(Statements, LabelsCountAcrossStatements) {
  ASSERT_EQ(Group("u[r] = u[a] < u[b]").size(), 7u);
  EndStatement();
  Lines second = Group("u[r] = u[a] > u[b]");
  // One line fewer than before because T(0) is already declared: compare, set, jump, set, label,
  // set puts the label at index 4.
  ASSERT_EQ(second.size(), 6u);
  EXPECT_EQ(second[4], L(1) + ":");
}

TEST_F(Statements, LiteralResultReservesTheEmptyName) {
  EXPECT_EQ(Group("5"), Lines{});
  EXPECT_TRUE(context.ok);
  EXPECT_EQ(context.result, "5");
  EXPECT_EQ(context.reservedNames.count(""), 1u);
}

TEST_F(Statements, FailuresReturnNothing) {
  // These inputs share one context, so a failure that left a reservation or declaration behind
  // would show in the checks after the loop.
  for (const char *text : {"", " ", "u[x] = u[a] : u[b]", "u[a] u[b]", "(u[a]", "u[a] @ 1"}) {
    EXPECT_EQ(CompileExpression(context, text), "") << '"' << text << '"';
    EXPECT_FALSE(context.ok) << text;
    EXPECT_EQ(context.result, "") << text;
  }
  EXPECT_TRUE(context.reservedNames.empty());
  EXPECT_EQ(context.tempsDeclared, 0);
}

TEST_F(Statements, ResetStartsAFreshProgram) {
  Group("u[r] = u[a] < u[b] + 1");
  ResetExpressionContext(context);
  EXPECT_EQ(context.labelCounter, 0);
  EXPECT_EQ(context.tempsDeclared, 0);
  EXPECT_TRUE(context.reservedNames.empty());
  EXPECT_EQ(context.defaultType, "u");
  EXPECT_EQ(Group("u[a] + 1").front(), "var {[" + T(0) + "]}");
}

// A program of ever new expressions fills the table of compiled ones up to
// its bound and no further; kept, left out or no longer looked up, an
// expression compiles to the same lines.
TEST_F(Statements, EverNewExpressionsKeepABoundedTable) {
  const auto sum = [](size_t n) {
    return Lines{"add " + U(0) + " u[a] " + std::to_string(n), "set u[x] " + U(0)};
  };
  // Compiling n = 0 here takes the var line out of the way, so each pass of the loop expects just
  // the two lines of sum.
  EXPECT_EQ(Group("u[x] = u[a] + 0"), (Lines{"var {[" + T(0) + "]}", sum(0)[0], sum(0)[1]}));
  EndStatement();
  for (size_t n = 0; n < kMaxCompiledExpressions + 1000; ++n) {
    const Lines lines = Group("u[x] = u[a] + " + std::to_string(n));
    EndStatement();
    ASSERT_EQ(lines, sum(n)) << n;
  }
  EXPECT_EQ(context.compiled.size(), kMaxCompiledExpressions);
  for (size_t n : {size_t{0}, size_t{7}, kMaxCompiledExpressions + 5}) {
    EXPECT_EQ(Group("u[x] = u[a] + " + std::to_string(n)), sum(n)) << n;
    EndStatement();
  }
}

}  // namespace
}  // namespace orbelc
