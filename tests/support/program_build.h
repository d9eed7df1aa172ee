// Compiling a source through liborbelc's exports, as a host does.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orbeltest {

struct CompiledProgram {
  bool ok = false;
  std::string error;  // the compiler's message when ok is false
  std::vector<uint8_t> image;
  std::string listing;
};

// Loads `source`, optimizes it when asked, and returns the image and listing.
CompiledProgram Compile(const std::string &source, bool optimize);

}  // namespace orbeltest
