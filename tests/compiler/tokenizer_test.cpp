// Tokenize: token boundaries, groups, comments and the character classes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "expressions/operator_tables.h"
#include "frontend/tokenizer.h"

namespace orbelc::testing {
namespace {

// Runs Tokenize on single lines and checks whether the line is accepted, how many tokens it has,
// and the text and group of those kept. Split turns the TokenList into a Tokens value that can be
// compared and printed. Group 0 is plain text, 1 a brace group and 2 a quoted one, with the
// delimiters removed. A rejected line must report no tokens at all.
struct Tokens {
  bool ok;
  size_t count;
  std::vector<std::pair<std::string, int>> kept;
};

Tokens Split(std::string_view line, bool generated = false) {
  TokenList list;
  // The order matters: a braced list is evaluated left to right, so Tokenize fills the list before
  // its count is read.
  Tokens out{Tokenize(line, generated, list), list.count, {}};
  // Both limits are needed, since count can exceed the number of tokens stored.
  for (size_t i = 0; i < list.count && i < TokenList::kKeptTokens; ++i)
    out.kept.emplace_back(std::string(list.tokens[i].text), list.tokens[i].group);
  return out;
}

using Kept = std::vector<std::pair<std::string, int>>;

TEST(Tokenize, AcceptedLines) {
  struct Case {
    std::string line;
    Kept tokens;
  };
  // Blanks and control characters such as \x01 separate tokens, and an empty group adds none.
  const std::vector<Case> cases = {
      {"", {}},
      {"   \t  ", {}},
      {"# only a comment", {}},
      {"add u[a] u[b] # sum", {{"add", 0}, {"u[a]", 0}, {"u[b]", 0}}},
      {"add\tu[a]\x01u[b]", {{"add", 0}, {"u[a]", 0}, {"u[b]", 0}}},
      {"out {u[a]\t+ 1} x",  // a tab in a group is stored as a space
       {{"out", 0}, {"u[a] + 1", 1}, {"x", 0}}},
      {"set i[a] \"-5\"", {{"set", 0}, {"i[a]", 0}, {"-5", 2}}},
      {"{u[x] = u[a] * 3}", {{"u[x] = u[a] * 3", 1}}},
      {"out {} u[a]", {{"out", 0}, {"u[a]", 0}}},
      {"loop:", {{"loop:", 0}}},
      {"x {a}", {{"x", 0}, {"a", 1}}},
  };
  for (const Case &c : cases) {
    const Tokens t = Split(c.line);
    EXPECT_TRUE(t.ok) << c.line;
    EXPECT_EQ(t.kept, c.tokens) << c.line;
  }
}

TEST(Tokenize, RejectedLines) {
  for (const char *line : {"set i[a] -5", "set u[a] +5", "a{b}", "{a}b", "{a}{b}", "{a}\"b\"", "out {u[a]",
                           "out \"x", "set u[a] 5;", "out {a # b}", "x \xC3\xA9", "out {a\"b}", "out \"a}b\"",
                           "x = 5", "x 'a'"}) {
    const Tokens t = Split(line);
    EXPECT_FALSE(t.ok) << line;
    // Tokens found before the bad character are dropped too: "set i[a] -5" gives 0, not 2.
    EXPECT_EQ(t.count, 0u) << line;
  }
}

// A brace group holds every operator the expression compiler's table knows.
TEST(Tokenize, GroupsHoldEveryOperatorOfTheExpressionTable) {
  for (std::string_view row : PrecedenceTextRows()) {
    // Removing the letter below would leave this row with no operator to test.
    if (row == "x") continue;
    std::string op(row.substr(0, row.find(';')));
    if (op[0] >= 'a' && op[0] <= 'z') op.erase(0, 1);  // "s++", "u-": written "++", "-"
    for (char c : op) EXPECT_TRUE(IsGroupChar(c)) << op;
    const std::string line = "out {u[a] " + op + " u[b]}";
    const Tokens t = Split(line);
    EXPECT_TRUE(t.ok) << line;
    // The mnemonic and the whole group; blanks around the operator do not split it.
    EXPECT_EQ(t.count, 2u) << line;
  }
}

TEST(Tokenize, CountsTokensBeyondTheFourKept) {
  const Tokens t = Split("a b c d e f");
  EXPECT_TRUE(t.ok);
  // The full count is still reported, so a caller can tell that a line has too many tokens.
  EXPECT_EQ(t.count, 6u);
  EXPECT_EQ(t.kept.size(), 4u);
}

TEST(Tokenize, GeneratedLinesMayStartATokenWithMinus) {
  // The minus stays part of a plain token, group 0, unlike the quoted form in group 2.
  EXPECT_EQ(Split("mul u[t] u[p] -1", true).kept, (Kept{{"mul", 0}, {"u[t]", 0}, {"u[p]", 0}, {"-1", 0}}));
  EXPECT_FALSE(Split("mul u[t] u[p] -1").ok);
  EXPECT_FALSE(Split("mul u[t] u[p] 1-1", true).ok);  // only where a token starts
}

}  // namespace
}  // namespace orbelc::testing
