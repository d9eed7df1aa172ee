#include "expressions/expression_tokenizer.h"

#include <gtest/gtest.h>

#include <string>

#include "expressions/operator_tables.h"

namespace orbelc {
namespace {

// Tokens as kind letter + ":" + text (calls with "/" + argCount).
std::string TokensOf(const std::string &text) {
  ExprTokenList tokens;
  if (!TokenizeExpression(text, tokens)) {
    EXPECT_TRUE(tokens.empty());
    return "FAIL";
  }
  std::string out;
  for (const ExprToken &token : tokens) {
    if (!out.empty()) out += ' ';
    switch (token.kind) {
      case ExprTokenKind::Operator: out += "O:"; break;
      case ExprTokenKind::Value: out += "V:"; break;
      case ExprTokenKind::Reference: out += "R:"; break;
      case ExprTokenKind::Open: out += "("; continue;
      case ExprTokenKind::Close: out += ")"; continue;
      case ExprTokenKind::Comma: out += ","; continue;
      case ExprTokenKind::Call: out += "C:" + token.text + "/" + std::to_string(token.argCount); continue;
    }
    out += token.text;
  }
  return out;
}

// The tokenizer reads its operators from the precedence table: every row's
// operator, written between two operands (or before or after one for the
// unary rows), is one operator token that the table knows.
TEST(TokenizeExpression, EveryOperatorOfThePrecedenceTable) {
  for (std::string_view row : PrecedenceTextRows()) {
    if (row == "x") continue;
    const std::string op(row.substr(0, row.find(';')));
    std::string text;
    if (op[0] == 's') text = op.substr(1) + " u[a]";        // prefix "++"/"--"
    else if (op[0] == 'p') text = "u[a] " + op.substr(1);   // postfix
    else if (op[0] == 'u') text = "1 * " + op.substr(1) + "u[a]";  // unary after an operator
    else text = "u[a] " + op + " u[b]";
    ExprTokenList tokens;
    ASSERT_TRUE(TokenizeExpression(text, tokens)) << text;
    size_t operators = 0, matching = 0;
    for (const ExprToken &token : tokens) {
      if (token.kind != ExprTokenKind::Operator) continue;
      ++operators;
      if (token.text == op) ++matching;
      EXPECT_NE(LookupOperator(token.text).arity, 0) << text;
    }
    EXPECT_EQ(matching, 1u) << text;
    EXPECT_EQ(operators, op[0] == 'u' ? 2u : 1u) << text;
  }
}

struct TokenCase {
  const char *text;
  const char *tokens;
};

TEST(TokenizeExpression, Cases) {
  const TokenCase cases[] = {
      {"u[x] = u[a] - u[b] + 2 * f(u[c], 3)",
       "R:u[x] O:= R:u[a] O:- R:u[b] O:+ V:2 O:* C:f/1 ( R:u[c] , V:3 )"},
      {"u[y] = -u[a] * (u[b] + 1)", "R:u[y] O:= O:u- R:u[a] O:* ( R:u[b] O:+ V:1 )"},
      {"i[k] = i[j]++ + ++i[m]", "R:i[k] O:= R:i[j] O:p++ O:+ O:s++ R:i[m]"},
      {"[z] = g() % 2", "R:[z] O:= C:g/0 ( ) O:% V:2"},
      {"a * -f(b)", "V:a O:* O:u- C:f/1 ( V:b )"},  // the call still counts as a Value for the "-"
      {"(-u[a])", "( O:- R:u[a] )"},                // after "(" a "-" stays two-operand
      {"+5", "O:u+ V:5"},
      {"- -u[a]", "O:u- O:u- R:u[a]"},
      {"u[a]--", "R:u[a] O:p--"},
      {"--[a]", "O:s-- R:[a]"},
      {"10 % 3", "V:10 O:% V:3"},
      {"%101 + $fF", "V:%101 O:+ V:$fF"},
      {"u[a] %= 3", "R:u[a] O:%= V:3"},
      {"1e5 * 0.5", "V:1e5 O:* V:0.5"},
      {"l[x] i[y] f[z] [w] k", "R:l[x] R:i[y] R:f[z] R:[w] V:k"},
      {"\tu[a]\x01+\x1fu[b] ", "R:u[a] O:+ R:u[b]"},
      // Longest match of operator texts, including texts that no table holds.
      {"[a] <<= [b] >>= [c] <= [d] >> [e]", "R:[a] O:<<= R:[b] O:>>= R:[c] O:<= R:[d] O:>> R:[e]"},
      {"[a] &&= [b] ||= [c] ^^= [d]", "R:[a] O:&&= R:[b] O:||= R:[c] O:^^= R:[d]"},
      {"[a] +== [b] === [c] != [d] !! [e]", "R:[a] O:+== R:[b] O:== O:= R:[c] O:!= R:[d] O:! O:! R:[e]"},
      {"u[a] ++=", "R:u[a] O:++="},
      {"12g", "V:12 V:g"},  // a number run ends at the first byte outside it
      {"[a]~[b]", "R:[a] O:~ R:[b]"},
  };
  for (const TokenCase &c : cases) EXPECT_EQ(TokensOf(c.text), c.tokens) << c.text;
}

TEST(TokenizeExpression, Failures) {
  for (const char *text : {
           "u[x] = 10%3",    // "%" inside a number run
           "u[x] = .5",      // "." cannot start a token
           "1e-5",           // "1e" is not a number
           "++x",            // only bracketed operands can be incremented
           "[x] ++ [y]",     // a Reference on both sides
           "++",             // on neither side
           "U[x] + 1",       // type letter must be lower case
           "u[x] = u[a] : u[b]",
           "u[a] @ u[b]",
           "u[a][b]",
           "x[a]",
           "u[1a]",
           "u[a] + 1.2.3",
           "\xc3\xa9",       // bytes 128 to 255
       }) {
    EXPECT_EQ(TokensOf(text), "FAIL") << text;
  }
}

TEST(TokenizeExpression, EmptiesTheListFirst) {
  ExprTokenList tokens{{"junk", ExprTokenKind::Value, 0}};
  ASSERT_TRUE(TokenizeExpression("u[a]", tokens));
  ASSERT_EQ(tokens.size(), 1u);
  EXPECT_EQ(tokens[0].text, "u[a]");
}

TEST(ClassifyNumberText, Classes) {
  const std::pair<const char *, NumberClass> cases[] = {
      {"", kNotANumber},        {"0", kUnsignedInteger},   {"123", kUnsignedInteger},
      {"-5", kSignedInteger},   {"-", kSignedInteger},     {"$", kUnsignedInteger},
      {"%", kUnsignedInteger},  {"$fF09", kUnsignedInteger}, {"-$10", kSignedInteger},
      {"$g", kNotANumber},      {"%1012", kNotANumber},    {"%0110", kUnsignedInteger},
      {"1.5", kFloatNumber},    {"-1.5", kFloatNumber},    {"1e5", kFloatNumber},
      {"1e-5", kFloatNumber},   {"1e", kNotANumber},       {"1e-", kNotANumber},
      {"1e5e", kNotANumber},    {"1.2.3", kNotANumber},    {"1e5.0", kNotANumber},
      {"1.5e3", kFloatNumber},  {"1E5", kNotANumber},      {"10%3", kNotANumber},
      {"12a", kNotANumber},     {"1e--5", kNotANumber},
  };
  for (const auto &[text, expected] : cases) EXPECT_EQ(ClassifyNumberText(text), expected) << text;
}

TEST(IsOperandName, Names) {
  const std::pair<const char *, bool> cases[] = {
      {"", false},      {"x", true},        {"_x9", true},     {"9x", false},  {"u[x]", true},
      {"[x]", true},    {"l[loop]", true},  {"i[ x ]", true},  {"f[x]", true}, {"U[x]", false},
      {"q[x]", false},  {"uu[x]", false},   {"u[x]y", false},  {"u[]", false}, {"u[x", false},
      {"x]", false},    {"u[x][y]", false}, {"u[a b]", false},
  };
  for (const auto &[text, expected] : cases) EXPECT_EQ(IsOperandName(text), expected) << text;
}

}  // namespace
}  // namespace orbelc
