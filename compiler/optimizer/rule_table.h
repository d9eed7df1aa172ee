// The RuleTable: for each mnemonic, the rewrite rules ApplyRules calls for
// it, in order.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "rewrite_rules.h"

namespace orbelc {

using RuleTable = std::unordered_map<std::string, std::vector<RewriteRule>>;

// The process-wide table (empty until BuildRuleTable).
RuleTable &ProcessRuleTable();

// Appends the rule to the entry of every mnemonic in the comma list.
void RegisterRule(RuleTable &table, std::string_view commaList, RewriteRule rule);

// The rules of one mnemonic, or nullptr.
const std::vector<RewriteRule> *RulesFor(std::string_view mnemonic);

// Calls the rules for every command of the list; the number of changes.
int ApplyRules(OptimizerContext &context);

}  // namespace orbelc
