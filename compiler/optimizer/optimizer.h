// Entry of the optimizer: rewrites the CommandList in place until no pass
// finds anything more to do.
#pragma once

namespace orbelc {

struct CompilerState;

// Builds the process-wide rule table (once); called at library load.
void BuildRuleTable();

// Runs the optimizer driver on state.commands; also replaces
// state.variableCount with the renumbered register count. Returns 1. When
// `iterations` is given, it receives the number of times the passes ran
// (1 when the first round finds nothing to do).
int RunOptimizer(CompilerState &state, int *iterations = nullptr);

}  // namespace orbelc
