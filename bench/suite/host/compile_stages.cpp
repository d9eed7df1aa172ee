#include "compile_stages.h"

#include <orbel/orbelc.h>

#include <algorithm>
#include <chrono>

namespace suite {
namespace {

template <typename Call>
double Timed(Call call) {
  const auto start = std::chrono::steady_clock::now();
  call();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

StageTimes TimeCompileStages(const std::string &text) {
  StageTimes times;
  times.lines = static_cast<uint64_t>(std::count(text.begin(), text.end(), '\n'));
  if (!text.empty() && text.back() != '\n') ++times.lines;

  int32_t loaded = 0, optimized = 0;
  const uint8_t *image = nullptr;
  times.loadSeconds = Timed([&] { loaded = BCCompiler_LoadSource(text.c_str()); });
  if (!loaded) return times.error = BCCompiler_GetLastError(), times;
  times.emitSeconds = Timed([&] { image = BCCompiler_CompileToMem(&times.imageBytes); });
  if (image == nullptr) return times.error = BCCompiler_GetLastError(), times;
  times.optimizeSeconds = Timed([&] { optimized = BCCompiler_OptimizeCommands(1); });
  if (!optimized) return times.error = BCCompiler_GetLastError(), times;
  times.emitOptimizedSeconds = Timed([&] { image = BCCompiler_CompileToMem(&times.optimizedImageBytes); });
  if (image == nullptr) return times.error = BCCompiler_GetLastError(), times;
  times.ok = true;
  return times;
}

}  // namespace suite
