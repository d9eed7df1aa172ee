// Runs the optimizer, one of its passes or its rules on a command list
// written in the notation of command_text.h, and compares the result.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_text.h"
#include "optimizer.h"
#include "optimizer_passes.h"
#include "rule_table.h"

namespace orbelc::testing {

enum class Stage { kWholeOptimizer, kRulesOnly, kDeadStores, kOverwrittenStores, kThreadJumps, kUnreachableCode };

struct StageResult {
  std::vector<std::string> lines;
  int32_t variableCount = 0;
  bool changed = false;
  int iterations = 0;  // of the whole optimizer's driver
  std::string invariants;
};

inline StageResult RunStage(Stage stage, const std::string &before) {
  CommandList commands = ParseCommands(before);
  StageResult result;
  result.variableCount = -1;  // stays so unless the registers are renumbered
  if (stage == Stage::kWholeOptimizer) {
    result.variableCount = RunOptimizer(commands, &result.iterations);
  } else {
    OptimizerContext context{commands, {}, result.variableCount};
    RebuildIndex(context.index, context.list);
    switch (stage) {
      case Stage::kRulesOnly:
        result.changed = ApplyRules(context) != 0;
        SettleAddresses(context);
        break;
      case Stage::kDeadStores: result.changed = RemoveDeadStores(context); break;
      case Stage::kOverwrittenStores: result.changed = RemoveOverwrittenStores(context); break;
      case Stage::kThreadJumps: ThreadJumps(context); break;
      case Stage::kUnreachableCode: result.changed = RemoveUnreachableCode(context); break;
      default: break;
    }
    result.variableCount = context.registerCount;
  }
  result.lines = RenderCommands(commands);
  result.invariants = CheckInvariants(commands);
  return result;
}

inline std::vector<std::string> Rendered(const std::string &text) { return RenderCommands(ParseCommands(text)); }

// One before/after case of a table.
struct RewriteCase {
  const char *name;
  const char *before;
  const char *after;
};

inline void PrintTo(const RewriteCase &c, std::ostream *os) { *os << c.name; }

inline void ExpectRewrite(Stage stage, const RewriteCase &c) {
  const StageResult result = RunStage(stage, c.before);
  EXPECT_EQ(result.lines, Rendered(c.after)) << c.name;
  EXPECT_EQ(result.invariants, "") << c.name;
}

}  // namespace orbelc::testing
