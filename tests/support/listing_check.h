// The assembly listing checked against the image it was written with: the
// image is decoded with the runtime's own decoder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orbeltest {

// Empty when the listing describes exactly the instructions of the image:
// its format (lines ended by "\r", instruction lines by a blank), the
// register count, every label line at its address, and per instruction the
// mnemonic, address, operand count, operand values and kinds (the form code),
// label operands naming a listed label. Otherwise the first difference.
std::string CompareListingWithImage(const std::string &listing, const std::vector<uint8_t> &image);

// Size in bytes of the image's instruction stream, or -1 if it is invalid.
int64_t StreamSize(const std::vector<uint8_t> &image);

}  // namespace orbeltest
