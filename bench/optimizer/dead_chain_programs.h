// Source programs made of one long chain of writes whose end nothing reads,
// and the same chain with its end printed; a nest of inverse pairs.
#pragma once

#include <cstddef>
#include <string>

namespace orbel_bench {

// set u[a] 1, then `links` lines inc u[a]; with `readEnd`, a final out u[a].
std::string DeadIncrementChain(size_t links, bool readEnd);

// in u[v0], then set u[v1] u[v0], set u[v2] u[v1], ... (`links` copies, one
// variable each); with `readEnd`, the last variable is printed.
std::string DeadCopyChain(size_t links, bool readEnd);

// {u[a] = 1+1+...+1} with `terms` terms; with `readEnd`, out u[a].
std::string DeadExpressionChain(size_t terms, bool readEnd);

// `links` lines inc u[a], then as many dec u[a] (they cancel from the
// inside out); with `readEnd`, out u[a].
std::string NestedInversePairs(size_t links, bool readEnd);

}  // namespace orbel_bench
