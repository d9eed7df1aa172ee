// The sixteen rule registrations, in their fixed order.
#include "rule_table.h"

#include <array>
#include <initializer_list>

#include "optimizer.h"

namespace orbelc {

namespace {

using OpcodeSet = uint64_t;
static_assert(kOpcodeCount <= 64, "an opcode set is one bit per opcode");

constexpr OpcodeSet Opcodes(std::initializer_list<Opcode> opcodes) {
  OpcodeSet set = 0;
  for (Opcode op : opcodes) set |= OpcodeSet{1} << static_cast<unsigned>(op);
  return set;
}
// IsInstruction is asked before the shift, so an opcode it rejects never becomes a shift count.
constexpr bool Contains(OpcodeSet set, Opcode op) {
  return IsInstruction(op) && ((set >> static_cast<unsigned>(op)) & 1) != 0;
}

struct Registration {
  OpcodeSet opcodes;
  RewriteRule rule;
};

using O = Opcode;
// Four rows below use this set, so an opcode added here gets FoldSameDestination,
// ZeroOperandIdentity, ReuseRepeatedResult and DropRepeatedCommand at once.
constexpr OpcodeSet kArithmetic = Opcodes({O::Add, O::Sub, O::Div, O::Mul, O::Mod, O::Shl, O::Shr, O::And, O::Or,
                                           O::Xor, O::Band, O::Bor, O::Bxor});

// The order decides the order of each opcode's rules.
const std::array<Registration, 16> kRegistrations = {{
    {Opcodes({O::Add, O::Sub}), CombineAddSub},
    {Opcodes({O::Mul, O::Div}), CombineMulDiv},
    {kArithmetic, FoldSameDestination},
    {Opcodes({O::Add, O::Mul, O::And, O::Or, O::Xor, O::Band, O::Bor, O::Bxor}), FoldCommutedDestination},
    {Opcodes({O::Itf, O::Fti}), FoldSameConversion},
    {Opcodes({O::Add, O::Sub, O::Mul, O::Div, O::And, O::Or, O::Mod}), OneOperandIdentity},
    {kArithmetic | Opcodes({O::Not}), ZeroOperandIdentity},
    {Opcodes({O::Inc, O::Dec, O::Itf, O::Fti, O::Push}), CancelInversePair},
    {Opcodes({O::Mul, O::Div}), ShiftForPowerOfTwo},
    {kArithmetic, ReuseRepeatedResult},
    {kArithmetic, DropRepeatedCommand},
    {Opcodes({O::Set}), MergeMoveIntoNext},
    {Opcodes({O::Set}), DropSwappedMove},
    {Opcodes({O::Set}), DropSelfMove},
    {Opcodes({O::Set}), PropagateConstant},
    {Opcodes({O::Set}), FoldConstantIntoNext},
}};

struct RuleTable {
  std::array<std::vector<RewriteRule>, kOpcodeCount> rules;
};

const RuleTable &ProcessRuleTable() {
  static const RuleTable table = [] {
    RuleTable built;
    // Registrations form the outer loop, so each opcode's vector keeps their order: Set, for
    // instance, gets its five rules from MergeMoveIntoNext to FoldConstantIntoNext.
    for (const Registration &registration : kRegistrations)
      for (size_t op = 0; op < kOpcodeCount; ++op)
        if (Contains(registration.opcodes, Opcode(op))) built.rules[op].push_back(registration.rule);
    return built;
  }();
  return table;
}

}  // namespace

void BuildRuleTable() { ProcessRuleTable(); }

const std::vector<RewriteRule> &RulesFor(Opcode op) {
  // Static, so the reference returned for an opcode that is no instruction outlives the call.
  static const std::vector<RewriteRule> kNone;
  return IsInstruction(op) ? ProcessRuleTable().rules[size_t(op)] : kNone;
}

bool IsRuleFor(RewriteRule rule, Opcode op) {
  for (const Registration &registration : kRegistrations)
    if (registration.rule == rule && Contains(registration.opcodes, op)) return true;
  return false;
}

void RuleContext::Delete(CommandList::iterator command) {
  const bool wasCurrent = command == current;
  // Covers a rule that removes X and then its successor: with A B C and X at A, deleting A sets
  // resume to B, and deleting B must move it on to C.
  const bool wasResume = currentDeleted && command == resume;
  // Taken before the deletion, since the iterator cannot be advanced once its command is gone.
  const CommandList::iterator after = std::next(command);
  DeleteCommand(optimizer, command);
  if (wasCurrent) {
    currentDeleted = true;
    resume = after;
  } else if (wasResume) {
    resume = after;
  }
}

// Makes one forward pass and does not return to commands before X, even if a change gives a rule
// new work there.
int ApplyRules(OptimizerContext &context) {
  int total = 0;
  CommandList &list = context.list;
  for (auto it = list.begin(); it != list.end();) {
    // Copied, because a rule may change the opcode in place. If one turned Mul into Shl,
    // ReuseRepeatedResult would still run, being registered for both.
    const Opcode first = it->opcode;
    const std::vector<RewriteRule> &rules = RulesFor(first);
    if (rules.empty()) {
      ++it;
      continue;
    }
    RuleContext rule{context, it, false, list.end()};
    for (RewriteRule apply : rules) {
      // The rules are those of the opcode X had when its visit began. Once
      // a rule has given X another opcode, a later rule runs only if it is
      // registered for that one too.
      if (rule.X().opcode != first && !IsRuleFor(apply, rule.X().opcode)) continue;
      const int changed = apply(rule);
      if (changed) context.index.MarkEdited();
      total += changed;
      // X is gone here, so neither the opcode test above nor a further rule may touch it.
      if (rule.currentDeleted) break;
    }
    // Read only after the rules ran, so that changes they made behind X are taken into account.
    it = rule.currentDeleted ? rule.resume : std::next(rule.current);
  }
  return total;
}

}  // namespace orbelc
