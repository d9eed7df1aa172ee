// A host of both libraries: compiles source text with liborbelc, runs the
// image on a liborbelrt instance with the standard console ports, and hands
// back what the program wrote.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orbel_integration {

struct RunResult {
  bool compiled = false;
  std::string error;         // the compiler's message when compiled is false
  bool finished = false;     // the run ended by itself within the time limit
  std::string output;        // what the program wrote to the console ports
};

// Compiles `source` (optimized when `optimize`), runs it with `input` as the
// console input and collects the output of ports 0 to 3.
RunResult CompileAndRun(const std::string &source, const std::string &input, bool optimize);

// Runs an image on a new instance; the output of the console ports.
RunResult RunImage(const uint8_t *image, int32_t length, const std::string &input);

// The "# expect: " and "# input: " lines of a test program.
struct ProgramText {
  std::string expectedOutput;  // the expect lines, each ended by "\n"
  std::string input;           // the input lines, each ended by "\n"
};
ProgramText ReadExpectations(const std::string &source);

std::string ReadFile(const std::string &path);

// The test programs, as paths, sorted; only those whose file name starts with
// `prefix` when it is not empty.
std::vector<std::string> TestPrograms(const std::string &prefix = "");

}  // namespace orbel_integration
