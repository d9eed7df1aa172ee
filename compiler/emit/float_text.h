// The source text of a float immediate in the listing.
#pragma once

#include <cstdint>
#include <string>

namespace orbelc {

// Appends the shortest decimal text that reads back as the same
// single-precision value and is a float literal ("." or "e" in it, no "+",
// e.g. "2.0", "0.1", "1e20", "-1.5e-7"). Infinities and NaNs, which have no
// decimal form, are written as their bits in hexadecimal ("$7F800000"), which
// the operand parser reads back as the same bits after an f register.
void AppendFloatLiteral(std::string &out, uint32_t bits);

}  // namespace orbelc
