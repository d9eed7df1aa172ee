// The sixteen rule registrations, in their fixed order.
#include "rule_table.h"

#include <algorithm>
#include <array>

#include "optimizer.h"

namespace orbelc {

namespace {

struct Registration {
  std::string_view mnemonics;
  RewriteRule rule;
};

// The order decides the order of each mnemonic's rules.
constexpr std::array<Registration, 16> kRegistrations = {{
    {"add,sub", CombineAddSub},
    {"mul,div", CombineMulDiv},
    {"add,sub,div,mul,mod,shl,shr,and,or,xor,band,bor,bxor", FoldSameDestination},
    {"add,mul,and,or,xor,band,bor,bxor", FoldCommutedDestination},
    {"itf,fti", FoldSameConversion},
    {"add,sub,mul,div,and,or,mod", OneOperandIdentity},
    {"add,sub,mul,div,mod,shl,shr,and,or,xor,band,bor,bxor,not", ZeroOperandIdentity},
    {"inc,dec,itf,fti,push", CancelInversePair},
    {"mul,div", ShiftForPowerOfTwo},
    {"add,sub,mul,div,mod,shl,shr,and,or,xor,band,bor,bxor", ReuseRepeatedResult},
    {"add,sub,mul,div,mod,shl,shr,and,or,xor,band,bor,bxor", DropRepeatedCommand},
    {"set", MergeMoveIntoNext},
    {"set", DropSwappedMove},
    {"set", DropSelfMove},
    {"set", PropagateConstant},
    {"set", FoldConstantIntoNext},
}};

bool ruleTableBuilt = false;

std::string_view TrimSpaces(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

}  // namespace

RuleTable &ProcessRuleTable() {
  static RuleTable table;
  return table;
}

void RegisterRule(RuleTable &table, std::string_view commaList, RewriteRule rule) {
  if (commaList.find(',') == std::string_view::npos) {
    table[std::string(commaList)].push_back(rule);
    return;
  }
  size_t start = 0;
  while (true) {
    const size_t comma = commaList.find(',', start);
    const std::string_view key =
        TrimSpaces(commaList.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (!key.empty()) table[std::string(key)].push_back(rule);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
}

void BuildRuleTable() {
  if (ruleTableBuilt) return;
  ruleTableBuilt = true;
  for (const Registration &registration : kRegistrations)
    RegisterRule(ProcessRuleTable(), registration.mnemonics, registration.rule);
}

const std::vector<RewriteRule> *RulesFor(std::string_view mnemonic) {
  const RuleTable &table = ProcessRuleTable();
  auto it = table.find(std::string(mnemonic));
  return it == table.end() ? nullptr : &it->second;
}

void RuleContext::Delete(CommandList::iterator command) {
  const bool wasCurrent = command == current;
  const bool wasResume = currentDeleted && command == resume;
  const CommandList::iterator after = std::next(command);
  DeleteCommand(optimizer, command);
  if (wasCurrent) {
    currentDeleted = true;
    resume = after;
  } else if (wasResume) {
    resume = after;
  }
}

int ApplyRules(OptimizerContext &context) {
  BuildRuleTable();
  int total = 0;
  CommandList &list = context.list;
  for (auto it = list.begin(); it != list.end();) {
    // The rule list is the one of the mnemonic X had before its first rule.
    const std::vector<RewriteRule> *rules = RulesFor(it->mnemonic);
    if (!rules) {
      ++it;
      continue;
    }
    RuleContext rule{context, it, false, list.end()};
    for (RewriteRule apply : *rules) {
      total += apply(rule);
      if (rule.currentDeleted) break;
    }
    it = rule.currentDeleted ? rule.resume : std::next(rule.current);
  }
  return total;
}

}  // namespace orbelc
