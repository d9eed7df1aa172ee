/*
 * Compares operator lookups with values written out by hand: precedence, grouping and arity for
 * parsing, and for the templates how their code uses its placeholders. One test holds the rows of
 * both texts against each other, so an operator added to only one of them shows up. The lookups
 * hand out references, and another test checks that a repeated build leaves an entry at its
 * address.
 */
#include "expressions/operator_tables.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace orbelc {
namespace {

// The op text includes the letter that the tokenizer puts before it: "s++" stands before its
// operand, "p++" after it, and "u-" is the one-operand minus.
struct OperatorRow {
  const char *op;
  int precedence;
  int grouping;
  int arity;
};

// A higher number binds tighter, from 232 for "s++" down to 220 for the assignments.
TEST(OperatorTable, GroupsGetDescendingPrecedences) {
  const OperatorRow rows[] = {
      {"s++", 232, kLeftToRight, 1}, {"s--", 232, kLeftToRight, 1}, {"p++", 231, kRightToLeft, 1},
      {"u-", 231, kRightToLeft, 1},  {"~", 231, kRightToLeft, 1},   {"%", 230, kLeftToRight, 2},
      {"-", 229, kLeftToRight, 2},   {"<<", 228, kLeftToRight, 2},  {">=", 227, kLeftToRight, 2},
      {"!=", 226, kLeftToRight, 2},  {"&", 225, kLeftToRight, 2},   {"^", 225, kLeftToRight, 2},
      {"|", 224, kLeftToRight, 2},   {"&&", 223, kLeftToRight, 2},  {"^^", 222, kLeftToRight, 2},
      {"||", 221, kLeftToRight, 2},  {"=", 220, kRightToLeft, 2},   {"||=", 220, kRightToLeft, 2},
  };
  for (const OperatorRow &row : rows) {
    const OperatorInfo &info = LookupOperator(row.op);
    EXPECT_EQ(info.precedence, row.precedence) << row.op;
    EXPECT_EQ(info.grouping, row.grouping) << row.op;
    EXPECT_EQ(info.arity, row.arity) << row.op;
  }
  for (const char *op : {"+=", "-=", "*=", "/=", "%=", "<<=", ">>=", "&=", "|=", "^=", "&&=", "^^="})
    EXPECT_EQ(LookupOperator(op).precedence, 220) << op;
}

TEST(OperatorTable, UnknownTextHasNoEntries) {
  // The tokenizer can deliver "+==" as one operator token, so a lookup must cope with it; arity 0
  // marks it as unknown.
  const OperatorInfo &info = LookupOperator("+==");
  EXPECT_EQ(info.precedence, 0);
  EXPECT_EQ(info.grouping, 0);
  EXPECT_EQ(info.arity, 0);
  EXPECT_EQ(LookupTemplate("+==").text, "");
}

TEST(OperatorTable, RebuildingChangesNothing) {
  BuildOperatorTable();
  BuildTemplateTable();
  // Taken after a first explicit build, so the second one is certain to meet a filled table.
  const OperatorInfo *before = &LookupOperator("*");
  BuildOperatorTable();
  BuildTemplateTable();
  EXPECT_EQ(&LookupOperator("*"), before);
  EXPECT_EQ(LookupOperator("*").precedence, 230);
  EXPECT_EQ(LookupTemplate("*").text, "mul %res %p1 %p2");
}

// The two texts must name the same operators, or an operator would parse
// but have no code (or the other way round).
TEST(TemplateTable, EveryOperatorHasExactlyOneTemplate) {
  std::set<std::string> fromPrecedence, fromTemplates;
  for (std::string_view row : PrecedenceTextRows())
    if (row != "x") fromPrecedence.insert(std::string(row.substr(0, row.find(';'))));
  for (std::string_view row : TemplateTextRows()) fromTemplates.insert(std::string(row.substr(0, row.find(';'))));
  EXPECT_EQ(fromPrecedence, fromTemplates);
  // A set drops duplicates, so equal sizes mean that no operator has two template rows.
  EXPECT_EQ(fromTemplates.size(), TemplateTextRows().size());
  EXPECT_EQ(PrecedenceTextRows().size(), 53u);
  EXPECT_EQ(TemplateTextRows().size(), 41u);
}

TEST(TemplateTable, PlaceholderUses) {
  const OperatorTemplate &less = LookupTemplate("<");
  // With the result in the register of %p1, the "set" would overwrite the operand before the jump
  // reads it.
  EXPECT_TRUE(less.p1.readAfterResultWrite);  // "set %res 1" comes before "jl %p1 ..."
  EXPECT_TRUE(less.p1.needsRegister);
  EXPECT_TRUE(less.p2.standsAlone);  // "cmp %p2"
  EXPECT_FALSE(less.p2.readAfterResultWrite);
  EXPECT_TRUE(LookupTemplate("u-").p1.needsRegister);  // "mul %res %p1 -1"
  EXPECT_FALSE(LookupTemplate("u-").p1.readAfterResultWrite);
  EXPECT_FALSE(LookupTemplate("!").p1.needsRegister);  // "not %res %p1" takes an immediate
  EXPECT_FALSE(LookupTemplate("+").p2.standsAlone);
  EXPECT_FALSE(LookupTemplate("+").p2.needsRegister);
}

}  // namespace
}  // namespace orbelc
