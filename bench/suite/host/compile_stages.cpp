/*
 * Measures the compiler library stage by stage on one source text. The text is loaded once,
 * emitted, optimized and emitted again; the calls share the library's own state, so their order
 * decides which command list each emit sees. Between the two emits the first image is unpacked and
 * its stream compressed alone. A failed compiler call ends the sequence with the library's
 * message.
 */
#include "compile_stages.h"

#include <orbel/orbelc.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include <zlib.h>

namespace suite {
namespace {

template <typename Call>
double Timed(Call call) {
  const auto start = std::chrono::steady_clock::now();
  call();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

uint32_t ReadWord(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// The image's instruction stream, inflated when the payload is compressed.
std::vector<uint8_t> StreamOf(const uint8_t *image, int32_t size) {
  // The header takes nine bytes: the word at offset 5 is the unpacked size, and zero there means
  // the payload is stored uncompressed.
  if (size < 9) return {};
  const uint32_t unpacked = ReadWord(image + 5);
  if (unpacked == 0) return std::vector<uint8_t>(image + 9, image + size);
  std::vector<uint8_t> stream(unpacked);
  uLongf length = unpacked;
  if (uncompress(stream.data(), &length, image + 9, size - 9) != Z_OK) return {};
  stream.resize(length);
  return stream;
}

}  // namespace

StageTimes TimeCompileStages(const std::string &text) {
  StageTimes times;
  times.lines = static_cast<uint64_t>(std::count(text.begin(), text.end(), '\n'));
  // An unterminated last line still counts: "a\nb" has one newline but two lines.
  if (!text.empty() && text.back() != '\n') ++times.lines;

  int32_t loaded = 0, optimized = 0;
  const uint8_t *image = nullptr;
  times.loadSeconds = Timed([&] { loaded = BCCompiler_LoadSource(text.c_str()); });
  if (!loaded) return times.error = BCCompiler_GetLastError(), times;
  times.emitSeconds = Timed([&] { image = BCCompiler_CompileToMem(&times.imageBytes); });
  if (image == nullptr) return times.error = BCCompiler_GetLastError(), times;
  // How much of emit is zlib: the same level-9 compression of the same
  // stream, timed on its own.
  const std::vector<uint8_t> stream = StreamOf(image, times.imageBytes);
  times.streamBytes = stream.size();
  // Leaves room for zlib's growth on incompressible input: 1000 stream bytes get 1000 + 10 + 13 =
  // 1023.
  std::vector<uint8_t> packed(stream.size() + stream.size() / 100 + 13);
  uLongf packedLength = packed.size();
  times.zlibSeconds = Timed([&] { compress2(packed.data(), &packedLength, stream.data(), stream.size(), 9); });
  times.optimizeSeconds = Timed([&] { optimized = BCCompiler_OptimizeCommands(1); });
  if (!optimized) return times.error = BCCompiler_GetLastError(), times;
  times.emitOptimizedSeconds = Timed([&] { image = BCCompiler_CompileToMem(&times.optimizedImageBytes); });
  if (image == nullptr) return times.error = BCCompiler_GetLastError(), times;
  times.ok = true;
  return times;
}

}  // namespace suite
