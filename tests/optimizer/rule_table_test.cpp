/*
 * Builds the rewrite rule table and compares the rules of each opcode with a list written out
 * here, order included. A count over all opcodes then shows that no opcode outside the list has
 * rules, and the membership query is checked against the same entries. A change to the table's
 * contents or order must be repeated here.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "optimizer.h"
#include "rule_table.h"

namespace orbelc {
namespace {

// The vectors are compared element by element, so the position of a rule matters as much as its
// presence.
struct OpcodeRules {
  Opcode opcode;
  std::vector<RewriteRule> rules;
};

TEST(RuleTable, EveryMnemonicRunsItsRulesInTheFixedOrder) {
  BuildRuleTable();
  BuildRuleTable();  // a second build adds nothing
  using O = Opcode;
  // No FoldCommutedDestination here, nor for Sub, Div and Mod, where swapping the operands changes
  // the result: 5 - 3 is not 3 - 5.
  const std::vector<RewriteRule> shift = {FoldSameDestination, ZeroOperandIdentity, ReuseRepeatedResult,
                                          DropRepeatedCommand};
  const std::vector<RewriteRule> logic = {FoldSameDestination, FoldCommutedDestination, OneOperandIdentity,
                                          ZeroOperandIdentity, ReuseRepeatedResult, DropRepeatedCommand};
  // The same as the logic list without OneOperandIdentity.
  const std::vector<RewriteRule> bitwise = {FoldSameDestination, FoldCommutedDestination, ZeroOperandIdentity,
                                            ReuseRepeatedResult, DropRepeatedCommand};
  const std::vector<OpcodeRules> expected = {
      {O::Add, {CombineAddSub, FoldSameDestination, FoldCommutedDestination, OneOperandIdentity, ZeroOperandIdentity,
               ReuseRepeatedResult, DropRepeatedCommand}},
      {O::Sub, {CombineAddSub, FoldSameDestination, OneOperandIdentity, ZeroOperandIdentity, ReuseRepeatedResult,
               DropRepeatedCommand}},
      {O::Mul, {CombineMulDiv, FoldSameDestination, FoldCommutedDestination, OneOperandIdentity, ZeroOperandIdentity,
               ShiftForPowerOfTwo, ReuseRepeatedResult, DropRepeatedCommand}},
      {O::Div, {CombineMulDiv, FoldSameDestination, OneOperandIdentity, ZeroOperandIdentity, ShiftForPowerOfTwo,
               ReuseRepeatedResult, DropRepeatedCommand}},
      {O::Mod, {FoldSameDestination, OneOperandIdentity, ZeroOperandIdentity, ReuseRepeatedResult,
               DropRepeatedCommand}},
      {O::Shl, shift}, {O::Shr, shift}, {O::And, logic}, {O::Or, logic},
      {O::Xor, bitwise}, {O::Band, bitwise}, {O::Bor, bitwise}, {O::Bxor, bitwise},
      {O::Not, {ZeroOperandIdentity}},
      {O::Itf, {FoldSameConversion, CancelInversePair}}, {O::Fti, {FoldSameConversion, CancelInversePair}},
      {O::Inc, {CancelInversePair}}, {O::Dec, {CancelInversePair}}, {O::Push, {CancelInversePair}},
      {O::Set, {MergeMoveIntoNext, DropSwappedMove, DropSelfMove, PropagateConstant, FoldConstantIntoNext}},
  };
  // Comparing the count with the table size catches an opcode that gained rules without an entry
  // here, which the loop below would not visit.
  size_t withRules = 0;
  for (size_t op = 0; op < kOpcodeCount; ++op) withRules += !RulesFor(Opcode(op)).empty();
  EXPECT_EQ(withRules, expected.size());
  for (const OpcodeRules &entry : expected) {
    EXPECT_EQ(RulesFor(entry.opcode), entry.rules) << MnemonicOf(entry.opcode);
    for (RewriteRule rule : entry.rules) EXPECT_TRUE(IsRuleFor(rule, entry.opcode)) << MnemonicOf(entry.opcode);
  }
  for (Opcode none : {O::Pop, O::Bnot, O::Jmp, O::Je, O::Cmp, O::In, O::Out, O::Aget, O::Exit, O::Label, O::None})
    EXPECT_TRUE(RulesFor(none).empty()) << int(none);
  // Both rules exist for other opcodes, so these lines check that membership is decided per
  // opcode.
  EXPECT_FALSE(IsRuleFor(FoldCommutedDestination, O::Sub));
  EXPECT_FALSE(IsRuleFor(ShiftForPowerOfTwo, O::Shl));
}

}  // namespace
}  // namespace orbelc
