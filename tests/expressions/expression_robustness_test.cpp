// Random expressions through CompileExpression: whatever the input, the result
// is consistent (nothing on failure; declared temporaries and unique labels
// on success), and nothing reads or writes out of bounds (run under ASan).
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>

#include "expression_test_support.h"

namespace orbelc {
namespace {

const char *const kPieces[] = {
    "u[a]", "i[b]", "f[c]", "[d]", "l[e]", "u[ a ]", "1", "0", "2.5", "1e5", "$ff", "%101", "%", "k", "f(", "g(",
    ",", "(", "(", ")", ")", "+", "-", "*", "/", "%", "<<", ">>", "<", ">", "<=", ">=", "==", "!=", "&", "^", "|",
    "&&", "^^", "||", "!", "~", "++", "--", "=", "+=", "-=", "*=", "/=", "%=", "<<=", ">>=", "&=", "|=", "^=",
    "&&=", "^^=", "||=", "+==", " ", " ", ".", "@", ":", "[", "]", "u[", "e", "_x", "\x01", "\xff",
};

const char *const kOperands[] = {"u[a]", "u[b]", "i[c]", "f[d]", "[e]", "1", "7", "2.5", "k", "g()"};
const char *const kBinary[] = {"+", "-", "*", "/", "%", "<<", ">>", "<", ">=", "==", "!=", "&", "|", "^",
                               "&&", "||", "^^", "=", "+=", "<<=", "||="};

// Mostly well-formed expressions (operands and operators alternating, with
// parentheses, calls and unary operators), some of them with a random piece
// inserted.
std::string RandomExpression(std::mt19937 &random) {
  auto pick = [&](auto &array) { return array[std::uniform_int_distribution<size_t>(0, std::size(array) - 1)(random)]; };
  auto chance = [&](int percent) { return std::uniform_int_distribution<int>(0, 99)(random) < percent; };
  std::string text;
  int open = 0;
  for (int terms = std::uniform_int_distribution<int>(1, 8)(random); terms > 0; --terms) {
    if (chance(20)) { text += "("; ++open; }
    if (chance(10)) { text += "h("; ++open; }
    if (chance(15)) text += chance(50) ? "-" : "!";
    std::string operand = pick(kOperands);
    if (operand.find('[') != std::string::npos && chance(15)) operand = (chance(50) ? "++" : "") + operand + (chance(50) ? "--" : "");
    text += operand;
    while (open > 0 && chance(30)) { text += ")"; --open; }
    if (terms > 1) text += std::string(" ") + pick(kBinary) + " ";
  }
  text += std::string(open, ')');
  if (chance(30)) {
    size_t at = std::uniform_int_distribution<size_t>(0, text.size())(random);
    text.insert(at, pick(kPieces));
  }
  return text;
}

TEST(ExpressionRobustness, RandomExpressions) {
  std::mt19937 random(20261218);
  ExpressionContext context;
  std::set<std::string> labelsDefined;
  int compiled = 0;
  for (int round = 0; round < 20000; ++round) {
    if (round % 3 == 0) context.reservedNames.clear();  // a statement ends
    std::string text = RandomExpression(random);
    std::string code = CompileExpression(context, text);
    if (!context.ok) {
      ASSERT_EQ(code, "") << text;
      ASSERT_EQ(context.result, "") << text;
      continue;
    }
    ++compiled;
    ASSERT_FALSE(context.result.empty()) << text;
    ASSERT_TRUE(code.empty() || code.back() == '\r') << text;
    ASSERT_LE(context.tempsUsed, context.tempsDeclared) << text;
    for (const std::string &line : testing::Lines(code)) {
      size_t number = line.find(testing::T(0).substr(0, testing::T(0).size() - 1));
      if (number != std::string::npos && !line.starts_with("var ")) {
        int used = std::stoi(line.substr(number + testing::T(0).size() - 1));
        ASSERT_LT(used, context.tempsDeclared) << text << " | " << line;
      }
      if (line.ends_with(":")) {
        ASSERT_TRUE(labelsDefined.insert(line).second) << text << " | " << line;
      }
    }
  }
  EXPECT_GT(compiled, 5000);  // the inputs must reach the code generator often enough to mean something
}

}  // namespace
}  // namespace orbelc
