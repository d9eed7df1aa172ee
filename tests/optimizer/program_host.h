// Compiles programs through liborbelc's exports and runs them on a liborbelrt
// instance with the console ports 0 to 2 (unsigned, signed, float decimal)
// and 3 (characters) writing into a string.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orbel_optimizer_tests {

struct CompiledProgram {
  bool ok = false;
  std::string error;
  std::vector<uint8_t> image;
  std::string listing;
};

// Loads `source`, optimizes it when asked, and returns the image and listing.
CompiledProgram Compile(const std::string &source, bool optimize);

struct RunOutput {
  bool finished = false;  // the run ended by itself within the time limit
  std::string output;
};

RunOutput Run(const std::vector<uint8_t> &image, const std::string &input);

// Empty when the listing describes exactly the instructions of the image
// (mnemonics, addresses, operand counts and values, register count);
// otherwise the first difference.
std::string CompareListingWithImage(const std::string &listing, const std::vector<uint8_t> &image);

// Size in bytes of the image's instruction stream, or -1 if it is invalid.
int64_t StreamSize(const std::vector<uint8_t> &image);

}  // namespace orbel_optimizer_tests
