// Compiler fuzzer: arbitrary bytes as source text go through load, listing,
// compile, optimize, compile and listing again. Besides no crash and no
// sanitizer report, it checks that:
//   - every successful load compiles to an image the runtime's validator
//     accepts, before and after optimizing (a compiled image is never
//     rejected as malformed);
//   - loading the same text again gives the same result, the same message,
//     the same listing and the same image bytes;
//   - loading the bytes as a file gives what loading the text after its
//     byte-order mark (EF BB BF, FF FE, FE FF or 00 00 FE FF), up to its first
//     NUL, gives;
//   - a listing that loads back as source (it cannot when it holds a negative
//     immediate, whose "-" is not a token character, a float without a
//     source form or two labels at one address) compiles to the same program,
//     before and after optimizing.
#include <orbel/orbelc.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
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
  if (image == nullptr)
    Fail("BCCompiler_CompileToMem failed after a successful load",
         Text(BCCompiler_GetLastError(), "GetLastError"));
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

// Loads through `load` (a text or a file name), then lists and compiles.
Outcome Load(const std::string &source, int32_t (*load)(const char *) = BCCompiler_LoadSource) {
  Outcome outcome;
  outcome.loaded = load(source.c_str());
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

// The text a source file holds: after a byte-order mark, up to the first NUL.
std::string FileText(std::string bytes) {
  for (std::string_view mark : {std::string_view("\xEF\xBB\xBF"), std::string_view("\xFF\xFE"),
                                std::string_view("\xFE\xFF"), std::string_view("\0\0\xFE\xFF", 4)}) {
    if (bytes.compare(0, mark.size(), mark) == 0) {
      bytes.erase(0, mark.size());
      break;
    }
  }
  return bytes.substr(0, bytes.find('\0'));
}

// The input as a file, in memory; its name is /proc/self/fd/N.
std::string WriteSourceFile(const uint8_t *data, size_t size) {
  static int fd = memfd_create("fuzz_source", 0);
  if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != ssize_t(size))
    Fail("cannot write the source file");
  return "/proc/self/fd/" + std::to_string(fd);
}

// The same register count and instructions. Only an i immediate as the sole
// operand may come back as a u immediate: the listing writes it as a plain
// number, which reads back as "$" (for instance a value written "-0").
bool SameProgram(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
  orbelrt::LoadedImage left = orbelrt::ReadImage(a.data(), a.size());
  orbelrt::LoadedImage right = orbelrt::ReadImage(b.data(), b.size());
  if (left.registerCount != right.registerCount) return false;
  auto x = orbelrt::DecodeStream(left.stream.data(), left.stream.size());
  auto y = orbelrt::DecodeStream(right.stream.data(), right.stream.size());
  if (x.size() != y.size()) return false;
  for (size_t k = 0; k < x.size(); ++k) {
    bool signedAsUnsigned = x[k].count == 1 && x[k].form == 37 && y[k].form == 36;
    if (x[k].opcode != y[k].opcode || x[k].size != y[k].size || (x[k].form != y[k].form && !signedAsUnsigned))
      return false;
    for (int i = 0; i < x[k].count; ++i) {
      if (x[k].operands[i] != y[k].operands[i]) return false;
    }
  }
  return true;
}

// Loads the listing as source; when that works, its program must be `image`'s.
void ExpectListingReloads(const std::string &listing, const std::vector<uint8_t> &image, const char *which) {
  if (BCCompiler_LoadSource(listing.c_str()) != 1) return;
  if (!SameProgram(image, Compile())) Fail(which, "the listing loads back as another program");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > kMaxSourceBytes) return 0;
  // The source ends at the first NUL, as for any C string.
  std::string source(reinterpret_cast<const char *>(data), size);
  // The empty program again however the input ends, so that every input
  // frees the program it loaded: libFuzzer then sees as many frees as
  // allocations and has no leak to look for.
  struct Unload {
    ~Unload() { BCCompiler_LoadSource(""); }
  } unload;

  Outcome first = Load(source);
  Outcome second = Load(source);
  if (second.loaded != first.loaded) Fail("a second load of the same text gave another result");
  if (second.message != first.message)
    Fail("a second load gave another message", first.message + " / " + second.message);
  if (second.listing != first.listing) Fail("a second load gave another listing");
  if (second.image != first.image) Fail("a second load gave other image bytes");

  Outcome fromFile = Load(WriteSourceFile(data, size), BCCompiler_LoadSourceFile);
  Outcome fromText = Load(FileText(std::string(reinterpret_cast<const char *>(data), size)));
  if (fromFile.loaded != fromText.loaded || fromFile.message != fromText.message ||
      fromFile.listing != fromText.listing || fromFile.image != fromText.image)
    Fail("loading the bytes as a file differs from loading the text after the byte-order mark",
         fromFile.message + " / " + fromText.message);
  if (!first.loaded) return 0;
  ExpectListingReloads(first.listing, first.image, "listing");

  Load(source);
  if (BCCompiler_OptimizeCommands(1) != 1)
    Fail("BCCompiler_OptimizeCommands failed", Text(BCCompiler_GetLastError(), "GetLastError"));
  std::vector<uint8_t> optimized = Compile();
  ExpectAccepted(optimized, "the image of an optimized program");
  std::string optimizedListing = Text(BCCompiler_GetAssembly(), "BCCompiler_GetAssembly after optimizing");
  // Compiling twice changes nothing.
  if (Compile() != optimized) Fail("two compiles in a row gave different bytes");
  // A second optimization of an optimized program must keep it valid too.
  if (BCCompiler_OptimizeCommands(1) != 1) Fail("a second BCCompiler_OptimizeCommands failed");
  ExpectAccepted(Compile(), "the image of a twice optimized program");
  ExpectListingReloads(optimizedListing, optimized, "optimized listing");
  return 0;
}
