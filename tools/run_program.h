// `orbel run`: obtaining an image (compiled from a source or read from an
// image file) and running it on a VirtualCpu with the console ports.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "compile_source.h"
#include "trace_run.h"

namespace orbeltool {

struct RunCommandOptions {
  std::string path;                // "-": standard input
  CompileOptions compile;          // for a source
  double timeoutSeconds = 0;       // 0: no limit
  std::string inputPath;           // console input (ports 4 to 6); "": standard input, unless
                                   // the program itself came from there (then an empty input)
  ObserveOptions observe;          // --trace, --stats
  std::string engine;              // --engine: the runtime's engine to run on; "": its default
};

// The engines a run can name with --engine, when the runtime has them.
inline constexpr const char *kEngineNames[] = {"reference", "threaded", "jit"};

// Whether FILE is run as an image: ".obx" always is; ".orb" never is; any
// other name is an image when its bytes are not source text (a byte a
// source cannot hold; the validator then says what is wrong with it) or
// pass the image validator.
bool IsImagePath(const std::string &path, const std::vector<uint8_t> &bytes);

// Runs the program; returns the exit status (and prints any message itself).
int RunProgram(const RunCommandOptions &options);

}  // namespace orbeltool
