// The optimizer driver: the passes in their fixed order, repeated until an
// iteration changes nothing.
#include "optimizer.h"
#include "optimizer_passes.h"
#include "rule_table.h"

namespace orbelc {

// All passes share one context, and any that deletes or rewrites commands leaves the index stale,
// so it is rebuilt before the next pass reads it.
int32_t RunOptimizer(CommandList &commands, int *iterations, RegisterTracking *tracking) {
  OptimizerContext context{commands, {}};
  context.tracking = tracking;
  RebuildIndex(context.index, context.list);
  int rounds = 0;
  bool again = true;
  while (again) {
    again = false;
    ++rounds;
    if (RemoveDeadStores(context)) {
      RebuildIndex(context.index, context.list);
      again = true;
    }
    if (RemoveOverwrittenStores(context)) {
      RebuildIndex(context.index, context.list);
      again = true;
    }
    // Retargeting alone asks for no further round.
    ThreadJumps(context);
    if (RemoveUnreachableCode(context)) {
      RebuildIndex(context.index, context.list);
      again = true;
    }
    const int rewrites = ApplyRules(context);
    SettleAddresses(context);
    if (rewrites != 0) {
      RebuildIndex(context.index, context.list);
      again = true;
    }
  }
  // The closing round that changes nothing counts too: one round with changes gives 2.
  if (iterations) *iterations = rounds;
  // RemoveDeadStores set this in the last round, after which no command was deleted or rewritten.
  return context.registerCount;
}

}  // namespace orbelc
