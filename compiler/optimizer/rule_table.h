// The RuleTable: for each opcode, the rewrite rules ApplyRules calls for it,
// in order.
#pragma once

#include <vector>

#include "opcode_table.h"
#include "rewrite_rules.h"

namespace orbelc {

// The rules of one opcode, in the fixed order; empty for an opcode without
// rules (and for label commands).
const std::vector<RewriteRule> &RulesFor(Opcode op);

// True when the rule is registered for the opcode.
bool IsRuleFor(RewriteRule rule, Opcode op);

// Calls the rules for every command of the list; the number of changes.
int ApplyRules(OptimizerContext &context);

}  // namespace orbelc
