// Timing the compiler's stages on one source text.
#pragma once

#include <cstdint>
#include <string>

namespace suite {

struct StageTimes {
  bool ok = false;
  std::string error;
  uint64_t lines = 0;
  double loadSeconds = 0;       // BCCompiler_LoadSource
  double emitSeconds = 0;       // BCCompiler_CompileToMem of the loaded list
  double optimizeSeconds = 0;   // BCCompiler_OptimizeCommands(1)
  double emitOptimizedSeconds = 0;
  double zlibSeconds = 0;       // compress2 at level 9 of the raw stream alone, inside emit
  uint64_t streamBytes = 0;     // the uncompressed instruction stream
  int32_t imageBytes = 0;
  int32_t optimizedImageBytes = 0;
};

// Loads `text`, emits it, optimizes it and emits it again, timing each call.
StageTimes TimeCompileStages(const std::string &text);

}  // namespace suite
