// The CommandList operations every pass shares: deleting a command, closing
// (or opening) the gap a size change leaves, and settling addresses.
//
// A deletion or size change does not walk the list. The passes only read
// addresses as they stood when the pass began, so the moves are applied
// once, at the end of the pass, by SettleAddresses: every command's
// address becomes the sum of the sizes before it, and every jump target
// follows the position it named at the start of the pass. That is exactly
// what closing each gap at once would have produced, since every gap is
// closed at the address of the command that shrank, grew or went away.
#pragma once

#include <cstdint>
#include <vector>

#include "analysis_index.h"
#include "command.h"
#include "optimizer.h"

namespace orbelc {

struct OptimizerContext {
  CommandList &list;
  AnalysisIndex index;
  int32_t registerCount = 0;    // what the last register renumbering left
  // Followed through deletions and renumberings when given (see RunOptimizer).
  RegisterTracking *tracking = nullptr;
  // Set while deleting code that never runs: its writes change no value.
  bool deletingUnreachable = false;
  bool addressesStale = false;  // a size changed since the last SettleAddresses
  int64_t pendingShrink = 0;    // bytes the code shrank since then
};

// Removes the command from the list and closes its gap.
void DeleteCommand(OptimizerContext &context, CommandList::iterator command);

// The same for a command known to the index: also marks it deleted there,
// so that later decisions of the pass can skip it.
void DeleteIndexedCommand(OptimizerContext &context, CommandId id);

// Records that a command shrank by `delta` bytes (grew, for a negative
// delta): the index's code size follows at once; the addresses after the
// command and the jump targets above it move at the next SettleAddresses,
// which finds the command by its place in the list.
void CloseGap(OptimizerContext &context, int32_t delta);

// Applies the recorded moves in one sweep; no-op when nothing moved.
void SettleAddresses(OptimizerContext &context);

}  // namespace orbelc
