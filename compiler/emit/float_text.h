// The source text of a float immediate in the listing.
#pragma once

#include <cstdint>
#include <string>

namespace orbelc {

// Appends the shortest decimal text that reads back as the same
// single-precision value and is a float literal ("." or "e" in it, no "+",
// e.g. "2.0", "0.1", "1e20", "-1.5e-7"). Infinities are "1e39" and "-1e39",
// which read back as infinities. A NaN, which has no decimal form, is written
// as its bits in hexadecimal ("$7FC00000"), which the operand parser reads
// back as the same bits after an f register.
void AppendFloatLiteral(std::string &out, uint32_t bits);

}  // namespace orbelc
