// Entry of the optimizer: rewrites the CommandList in place until no pass
// finds anything more to do.
#pragma once

#include <cstdint>
#include <vector>

#include "command.h"

namespace orbelc {

// Builds the process-wide rule table (once); called at library load.
void BuildRuleTable();

// Runs the optimizer driver on the commands and returns the register count
// of the renumbered registers, which replaces the program's variable count.
// When `iterations` is given, it receives the number of times the passes
// ran (1 when the first round finds nothing to do). When `renumbering` is
// given, each of its entries names a register before the call (or is -1)
// and is replaced by that register's number after it, or by -1 when no
// instruction uses the register any more.
int32_t RunOptimizer(CommandList &commands, int *iterations = nullptr, std::vector<int32_t> *renumbering = nullptr);

}  // namespace orbelc
