// Placeholder until the optimizer lands: leaves the list unchanged.
#include "optimizer.h"

namespace orbelc {

void BuildRuleTable() {}

int RunOptimizer(CompilerState &) { return 1; }

}  // namespace orbelc
