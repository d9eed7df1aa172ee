/*
 * Builds the instruction graph and the register names once, lends both to each check in turn, then
 * sorts the load's whole warning list by line and column.
 */
#include "program_warnings.h"

#include <algorithm>

#include "analysis_checks.h"

namespace orbelc {

void AddProgramWarnings(LoadState &state) {
  using namespace analysis;
  const ProgramGraph graph = BuildGraph(state.commands);
  const std::vector<std::string> names = VariableNames(state);
  const CheckInput in{state, graph, names};
  WarningSink sink{state};
  constexpr void (*kChecks[])(const CheckInput &, WarningSink &) = {
      WarnNoEffectStatements, WarnFallingIntoProcedures, WarnUnreachableCode, WarnUnreadVariables,
      WarnStackDepths,        WarnUnusedLabels,          WarnUninitializedReads,
  };
  for (auto check : kChecks) check(in, sink);
  // Stable, so warnings that share a line and column keep the order in which they were added.
  std::stable_sort(state.warnings.begin(), state.warnings.end(), [](const WarningRecord &a, const WarningRecord &b) {
    return a.line != b.line ? a.line < b.line : a.columnBegin < b.columnBegin;
  });
}

}  // namespace orbelc
