// Random valid programs that always terminate and print their state: nested
// counted loops, forward branches, procedures, jumps over dead code, the
// data stack, arrays, conversions and brace expressions over a bank of
// integer registers and a bank of float registers (which only ever hold
// what float operations produce).
#pragma once

#include <cstdint>
#include <string>

namespace orbel_optimizer_tests {

std::string GenerateProgram(uint32_t seed);

}  // namespace orbel_optimizer_tests
