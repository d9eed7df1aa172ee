// The 32 bits of a register or stack cell as the three value types of the
// language: unsigned, signed (two's complement) and single-precision float.
#pragma once

#include <cstdint>
#include <string>

namespace orbeltool {

// One value as type 'u', 'i' or 'f' (floats in the shortest text that reads
// back as the same value, as port 2 prints them).
std::string ValueText(char type, uint32_t bits);

// "u 5  i 5  f 7.00649e-45", padded so that columns line up.
std::string ValueColumns(uint32_t bits);

}  // namespace orbeltool
