// `orbel debug FILE [-O] [--input FILE]`: the interactive debugger.
#pragma once

#include <string>

#include "compile_source.h"

namespace orbeltool {

struct DebugOptions {
  std::string path;
  CompileOptions compile;
  std::string inputPath;  // the program's console input; "" for none
  std::string engine;     // "" for the runtime's default
};

// Reads commands from standard input until `quit` or its end; returns the
// exit status (0 unless the program cannot be loaded).
int DebugFile(const DebugOptions &options);

}  // namespace orbeltool
