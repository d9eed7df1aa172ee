// The checks of the warnings' analysis, each adding its warnings to the
// sink; AddProgramWarnings runs them all.
#pragma once

#include <string>
#include <vector>

#include "load_state.h"
#include "program_graph.h"
#include "warning_place.h"

namespace orbelc::analysis {

struct CheckInput {
  const LoadState &state;
  const ProgramGraph &graph;
  const std::vector<std::string> &names;  // VariableNames(state)
};

void WarnNoEffectStatements(const CheckInput &in, WarningSink &sink);
void WarnFallingIntoProcedures(const CheckInput &in, WarningSink &sink);
void WarnUnreachableCode(const CheckInput &in, WarningSink &sink);
void WarnUnreadVariables(const CheckInput &in, WarningSink &sink);
void WarnStackDepths(const CheckInput &in, WarningSink &sink);
void WarnUnusedLabels(const CheckInput &in, WarningSink &sink);
void WarnUninitializedReads(const CheckInput &in, WarningSink &sink);

}  // namespace orbelc::analysis
