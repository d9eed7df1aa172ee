#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "optimizer.h"
#include "rule_table.h"

namespace orbelc {
namespace {

struct MnemonicRules {
  const char *mnemonic;
  std::vector<RewriteRule> rules;
};

TEST(RuleTable, EveryMnemonicRunsItsRulesInTheFixedOrder) {
  BuildRuleTable();
  BuildRuleTable();  // a second build adds nothing
  const std::vector<RewriteRule> shift = {FoldSameDestination, ZeroOperandIdentity, ReuseRepeatedResult,
                                          DropRepeatedCommand};
  const std::vector<RewriteRule> logic = {FoldSameDestination, FoldCommutedDestination, OneOperandIdentity,
                                          ZeroOperandIdentity, ReuseRepeatedResult, DropRepeatedCommand};
  const std::vector<RewriteRule> bitwise = {FoldSameDestination, FoldCommutedDestination, ZeroOperandIdentity,
                                            ReuseRepeatedResult, DropRepeatedCommand};
  const std::vector<MnemonicRules> expected = {
      {"add", {CombineAddSub, FoldSameDestination, FoldCommutedDestination, OneOperandIdentity, ZeroOperandIdentity,
               ReuseRepeatedResult, DropRepeatedCommand}},
      {"sub", {CombineAddSub, FoldSameDestination, OneOperandIdentity, ZeroOperandIdentity, ReuseRepeatedResult,
               DropRepeatedCommand}},
      {"mul", {CombineMulDiv, FoldSameDestination, FoldCommutedDestination, OneOperandIdentity, ZeroOperandIdentity,
               ShiftForPowerOfTwo, ReuseRepeatedResult, DropRepeatedCommand}},
      {"div", {CombineMulDiv, FoldSameDestination, OneOperandIdentity, ZeroOperandIdentity, ShiftForPowerOfTwo,
               ReuseRepeatedResult, DropRepeatedCommand}},
      {"mod", {FoldSameDestination, OneOperandIdentity, ZeroOperandIdentity, ReuseRepeatedResult,
               DropRepeatedCommand}},
      {"shl", shift}, {"shr", shift}, {"and", logic}, {"or", logic},
      {"xor", bitwise}, {"band", bitwise}, {"bor", bitwise}, {"bxor", bitwise},
      {"not", {ZeroOperandIdentity}},
      {"itf", {FoldSameConversion, CancelInversePair}}, {"fti", {FoldSameConversion, CancelInversePair}},
      {"inc", {CancelInversePair}}, {"dec", {CancelInversePair}}, {"push", {CancelInversePair}},
      {"set", {MergeMoveIntoNext, DropSwappedMove, DropSelfMove, PropagateConstant, FoldConstantIntoNext}},
  };
  for (const MnemonicRules &entry : expected) {
    const std::vector<RewriteRule> *rules = RulesFor(entry.mnemonic);
    ASSERT_NE(rules, nullptr) << entry.mnemonic;
    EXPECT_EQ(*rules, entry.rules) << entry.mnemonic;
  }
  for (const char *none : {"pop", "bnot", "jmp", "je", "cmp", "in", "out", "aget", "exit", "@label@", "ADD"})
    EXPECT_EQ(RulesFor(none), nullptr) << none;
  EXPECT_EQ(ProcessRuleTable().size(), expected.size());
}

TEST(RuleTable, CommaListsAreTrimmedAndEmptyFieldsSkipped) {
  RuleTable table;
  RegisterRule(table, " add , ,sub,", CombineAddSub);
  RegisterRule(table, " set ", DropSelfMove);  // no comma: the whole text is the key
  RegisterRule(table, "add", CombineAddSub);
  EXPECT_EQ(table.size(), 3u);
  EXPECT_EQ(table["add"], (std::vector<RewriteRule>{CombineAddSub, CombineAddSub}));
  EXPECT_EQ(table["sub"].size(), 1u);
  EXPECT_EQ(table.count(" set "), 1u);
  EXPECT_EQ(table.count("set"), 0u);
}

}  // namespace
}  // namespace orbelc
