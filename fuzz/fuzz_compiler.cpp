// Compiler fuzzer: arbitrary bytes as source text go through load, listing,
// compile, optimize, compile and listing again. Besides no crash and no
// sanitizer report, it checks that:
//   - every successful load compiles to an image the runtime's validator
//     accepts, before and after optimizing (a compiled image is never
//     rejected as malformed);
//   - loading the same text again gives the same result, the same message,
//     the same listing and the same image bytes.
#include <orbel/orbelc.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "image.h"

namespace {

constexpr size_t kMaxSourceBytes = 1 << 16;

[[noreturn]] void Fail(const char *what, const std::string &detail = {}) {
  std::fprintf(stderr, "fuzz_compiler: %s%s%s\n", what, detail.empty() ? "" : ": ", detail.c_str());
  std::abort();
}

std::string Text(const char *text, const char *what) {
  if (text == nullptr) Fail(what, "returned NULL");
  return text;
}

std::vector<uint8_t> Compile() {
  int32_t size = -1;
  const uint8_t *image = BCCompiler_CompileToMem(&size);
  if (image == nullptr) Fail("BCCompiler_CompileToMem failed after a successful load", Text(BCCompiler_GetLastError(), "GetLastError"));
  if (size < int32_t(orbelrt::kImageHeaderSize)) Fail("compiled image is shorter than its header");
  return std::vector<uint8_t>(image, image + size);
}

void ExpectAccepted(const std::vector<uint8_t> &image, const char *which) {
  orbelrt::LoadedImage loaded = orbelrt::ReadImage(image.data(), image.size());
  if (loaded.status != orbelrt::ImageStatus::Ok) Fail(which, "rejected by the validator: " + loaded.message);
}

struct Outcome {
  int32_t loaded = 0;
  std::string message;
  std::string listing;
  std::vector<uint8_t> image;
};

Outcome Load(const std::string &source) {
  Outcome outcome;
  outcome.loaded = BCCompiler_LoadSource(source.c_str());
  outcome.message = Text(BCCompiler_GetLastError(), "BCCompiler_GetLastError");
  if (outcome.loaded != 0 && outcome.loaded != 1) Fail("BCCompiler_LoadSource returned neither 0 nor 1");
  if (outcome.loaded == 0 && outcome.message == "No error") Fail("a failed load left \"No error\"");
  outcome.listing = Text(BCCompiler_GetAssembly(), "BCCompiler_GetAssembly");
  if (outcome.loaded) {
    outcome.image = Compile();
    ExpectAccepted(outcome.image, "the image of a loaded program");
  }
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > kMaxSourceBytes) return 0;
  // The source ends at the first NUL, as for any C string.
  std::string source(reinterpret_cast<const char *>(data), size);

  Outcome first = Load(source);
  Outcome second = Load(source);
  if (second.loaded != first.loaded) Fail("a second load of the same text gave another result");
  if (second.message != first.message) Fail("a second load gave another message", first.message + " / " + second.message);
  if (second.listing != first.listing) Fail("a second load gave another listing");
  if (second.image != first.image) Fail("a second load gave other image bytes");
  if (!first.loaded) return 0;

  if (BCCompiler_OptimizeCommands(1) != 1) Fail("BCCompiler_OptimizeCommands failed", Text(BCCompiler_GetLastError(), "GetLastError"));
  std::vector<uint8_t> optimized = Compile();
  ExpectAccepted(optimized, "the image of an optimized program");
  Text(BCCompiler_GetAssembly(), "BCCompiler_GetAssembly after optimizing");
  // Compiling twice changes nothing.
  if (Compile() != optimized) Fail("two compiles in a row gave different bytes");
  // A second optimization of an optimized program must keep it valid too.
  if (BCCompiler_OptimizeCommands(1) != 1) Fail("a second BCCompiler_OptimizeCommands failed");
  ExpectAccepted(Compile(), "the image of a twice optimized program");
  return 0;
}
