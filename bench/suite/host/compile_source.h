// Compiling an Orbel source file into an image through liborbelc.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace suite {

struct CompiledImage {
  bool ok = false;
  std::vector<uint8_t> bytes;  // the image, valid when ok
  std::string error;           // the compiler's message otherwise
};

// Loads `path`, optimizes it when `optimize` is set, and copies the image out
// of the library (its own buffer lives only until the next compile).
CompiledImage CompileSourceFile(const std::string &path, bool optimize);

}  // namespace suite
