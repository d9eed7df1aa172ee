// The warnings a loaded program earns by its shape rather than by one line:
// statements with no effect, control falling into a procedure, code no
// label reaches, variables written and never read, procedures whose rets
// leave the data stack at different depths, labels never used and
// registers read before any write. They only add to the load's warnings:
// the program, its image and its listing stay as they are.
#pragma once

#include "load_state.h"

namespace orbelc {

// Adds the warnings of the program a load built to state.warnings, and
// keeps the warnings in source order.
void AddProgramWarnings(LoadState &state);

}  // namespace orbelc
