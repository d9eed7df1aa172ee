// Generated source programs shaped like real code: procedures, counted
// loops, branches, brace expressions, redundant moves and immediates, dead
// stores and code behind jumps.
#pragma once

#include <cstddef>
#include <string>

namespace orbel_bench {

// A program of about `lines` source lines (deterministic for a seed).
std::string GenerateBenchProgram(size_t lines, unsigned seed);

}  // namespace orbel_bench
