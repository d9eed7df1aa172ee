/*
 * Feeds expression texts through the tokenizer and the converter and compares the postfix order as
 * text. Operands keep their order, operators follow their operands, and a call follows its
 * arguments with their count. Other tests look at the token lists themselves, because the
 * converter also writes argument counts back into its input and must leave no partial output on
 * failure.
 */
#include "expressions/postfix_conversion.h"

#include <gtest/gtest.h>

#include "expression_test_support.h"

namespace orbelc {
namespace {

using testing::PostfixOf;

// In "u[a] - u[b] + u[c]" both operators share a level and group from the left, so "-" comes out
// before "+". The chained "=" groups from the right, so both signs come out at the end.
TEST(ConvertToPostfix, PrecedenceGroupingAndCalls) {
  const std::pair<const char *, const char *> cases[] = {
      {"u[x] = u[a] - u[b] + 2 * f(u[c], 3)", "u[x] u[a] u[b] - 2 u[c] 3 f/2 * + ="},
      {"u[y] = -u[a] * (u[b] + 1)", "u[y] u[a] u- u[b] 1 + * ="},
      {"i[k] = i[j]++ + ++i[m]", "i[k] i[j] p++ i[m] s++ + ="},
      {"[z] = g() % 2", "[z] g/0 2 % ="},
      {"u[a] - u[b] + u[c]", "u[a] u[b] - u[c] +"},
      {"u[a] - u[b] - u[c]", "u[a] u[b] - u[c] -"},
      {"u[a] = u[b] = u[c]", "u[a] u[b] u[c] = ="},
      {"f(u[a]) + u[b]", "u[a] f/1 u[b] +"},
      {"g(f(u[a] + 1), 2)", "u[a] 1 + f/1 2 g/2"},
      {"f((u[a]), 2)", "u[a] 2 f/2"},
      {"u[a] | u[b] & u[c] ^ u[d]", "u[a] u[b] u[c] & u[d] ^ |"},  // "&" and "^" share a level
      {"u[a] || u[b] ^^ u[c] && u[d]", "u[a] u[b] u[c] u[d] && ^^ ||"},
      {"u[a] < u[b] == u[c] > u[d]", "u[a] u[b] < u[c] u[d] > =="},
      {"u[a] << 1 + 2", "u[a] 1 2 + <<"},
      {"-u[a] * 2", "u[a] u- 2 *"},
      {"u[a] += u[b] *= 2", "u[a] u[b] 2 *= +="},
      {"u[a] +== u[b]", "u[a] u[b] +=="},  // no table entry: moves nothing, is moved by nothing
      {"h(u[a], u[b], u[c], u[d])", "u[a] u[b] u[c] u[d] h/4"},
  };
  for (const auto &[text, postfix] : cases) EXPECT_EQ(PostfixOf(text), postfix) << text;
}

// A comma counts only directly inside a call's parentheses, which is why "(u[a], 1)" fails while
// "f((u[a]), 2)" converts.
TEST(ConvertToPostfix, Failures) {
  for (const char *text : {"u[a], u[b]", "(u[a] + 1", "u[a] + 1)", "f(u[a]", ")(", "(u[a], 1)"})
    EXPECT_EQ(PostfixOf(text), "FAIL") << text;
}

// The tokenizer gives a call with a non-empty list the count 1; conversion raises it to 2 for f.
// The commas inside g count for g alone. The junk entry shows that old output is dropped.
TEST(ConvertToPostfix, CountsArgumentsInTheTokenList) {
  ExprTokenList tokens, postfix{{"junk", ExprTokenKind::Value, 0}};
  ASSERT_TRUE(TokenizeExpression("f(u[a], g(1, 2, 3))", tokens));
  ASSERT_TRUE(ConvertToPostfix(tokens, postfix));
  EXPECT_EQ(tokens[0].argCount, 2u);
  EXPECT_EQ(testing::PostfixText(postfix), "u[a] 1 2 3 g/3 f/2");
}

TEST(ConvertToPostfix, FailureLeavesAnEmptyList) {
  ExprTokenList tokens, postfix;
  // The missing ")" can be noticed only at the end of the input, after operands have been read.
  ASSERT_TRUE(TokenizeExpression("u[a] + (u[b] * 2", tokens));
  EXPECT_FALSE(ConvertToPostfix(tokens, postfix));
  EXPECT_TRUE(postfix.empty());
}

// Nesting uses explicit stacks: depth costs neither native stack nor more
// than linear time.
TEST(ConvertToPostfix, DeepNesting) {
  const int depth = 20000;
  std::string text = std::string(depth, '(') + "u[a] + 1" + std::string(depth, ')');
  EXPECT_EQ(PostfixOf(text), "u[a] 1 +");
  std::string calls;
  for (int i = 0; i < depth; ++i) calls += "f(";
  calls += "u[a]" + std::string(depth, ')');
  ExprTokenList tokens, postfix;
  ASSERT_TRUE(TokenizeExpression(calls, tokens));
  ASSERT_TRUE(ConvertToPostfix(tokens, postfix));
  // One operand plus 20000 calls; parentheses leave no token in the postfix list.
  EXPECT_EQ(postfix.size(), static_cast<size_t>(depth) + 1);
  EXPECT_EQ(PostfixOf(std::string(depth, '(') + "u[a]" + std::string(depth - 1, ')')), "FAIL");
}

}  // namespace
}  // namespace orbelc
