// The passes of the optimizer driver. Each reads the AnalysisIndex as the
// last RebuildIndex left it; the ones that report a change leave the list
// settled (addresses and jump targets consistent).
#pragma once

#include "list_editing.h"

namespace orbelc {

// Retargets jumps whose target command is a jmp, or the same conditional
// jump of the same form on the same register. Keeps the index's edges current.
void ThreadJumps(OptimizerContext &context);

// Deletes jumps to the next instruction and code that no jump enters behind
// a jmp, ret or exit. True when it deleted anything.
bool RemoveUnreachableCode(OptimizerContext &context);

// Deletes every write to a register that nothing reads, then renumbers the
// registers densely by use count and sets context.registerCount. True when it
// deleted anything (renumbering alone is no change).
bool RemoveDeadStores(OptimizerContext &context);

// Deletes writes that are overwritten before any read, where no jump, ret
// or exit can observe the value in between. True when it deleted anything.
bool RemoveOverwrittenStores(OptimizerContext &context);

}  // namespace orbelc
