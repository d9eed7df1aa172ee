// Running an image on a new liborbelrt instance with the standard console
// ports of `orbel run`, the console input taken from a string and the output
// collected into one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orbeltest {

struct RunResult {
  bool compiled = false;  // false only when CompileAndRun could not compile
  std::string error;      // the compiler's message when compiled is false
  bool finished = false;  // the run ended by itself within the time limit
  std::string output;     // what the program wrote to the console ports
};

inline constexpr double kRunLimitSeconds = 20;

// Runs an image with `input` as the console input. A run still going after
// `limitSeconds` is stopped and reported as not finished.
RunResult RunImage(const uint8_t *image, size_t length, const std::string &input,
                   double limitSeconds = kRunLimitSeconds);
RunResult RunImage(const std::vector<uint8_t> &image, const std::string &input,
                   double limitSeconds = kRunLimitSeconds);

// Compiles `source` (optimized when `optimize`) and runs the image.
RunResult CompileAndRun(const std::string &source, const std::string &input, bool optimize);

}  // namespace orbeltest
