#include "compile_source.h"

#include <orbel/orbelc.h>
#include <orbel/orbelc_ext.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string_view>

#if defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#endif

#include "diagnostic.h"
#include "exit_status.h"
#include "file_io.h"
#include "source_text.h"

namespace orbeltool {
namespace {

// The view borrows the vector's storage, so it must not outlive or survive a resize of `bytes`.
std::string_view AsText(const std::vector<uint8_t> &bytes) {
  return std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size());
}

// The last load's warnings on standard error, but those turned off; the
// number printed.
int32_t PrintWarnings(const std::string &name, std::string_view text, const std::vector<std::string> &disabled) {
  const int32_t count = BCCompiler_GetWarningCount();
  if (count == 0) return 0;
  const SourceLineIndex lines = SourceLines(text);
  // One write for all: a source with many warnings would otherwise pay a
  // system call for each (standard error is unbuffered).
  // A warning takes two or three lines of about fifty bytes: room for them
  // at once, rather than doubling (and faulting in fresh pages) a dozen times.
  std::string out;
  out.reserve(size_t(count) * 160);
  int32_t printed = 0;
  for (int32_t i = 0; i < count; ++i) {
    BCCompilerWarning warning{};
    if (!BCCompiler_GetWarning(i, &warning)) continue;
    const char *warningName = BCCompiler_WarningName(warning.code);
    if (warningName && std::find(disabled.begin(), disabled.end(), warningName) != disabled.end()) continue;
    AppendWarning(out, name, lines, warning);
    ++printed;
  }
  std::fwrite(out.data(), 1, out.size(), stderr);
  return printed;
}

// The last load's error, placed by the library's structured error.
void PrintError(const std::string &name, std::string_view text) {
  BCCompilerError error{};
  BCCompiler_GetErrorInfo(&error);
  // Each text is valid until the next call: copied one at a time.
  LibraryErrorText library;
  library.headline = BCCompiler_GetErrorHeadline();
  library.diagnosis = BCCompiler_GetErrorText(BCCOMPILER_TEXT_DIAGNOSIS);
  library.hint = BCCompiler_GetErrorText(BCCOMPILER_TEXT_HINT);
  const SourceSpan span{error.line, error.columnBegin, error.columnEnd};
  const ErrorText described = DescribeError(library, error, SpanText(text, span));
  std::fputs(RenderDiagnostic(name, text, span, described.headline, described.notes).c_str(), stderr);
}

std::vector<uint32_t> CurrentLineMap() {
  const uint32_t *pairs = nullptr;
  const int32_t count = BCCompiler_GetLineMap(&pairs);
  if (pairs == nullptr || count <= 0) return {};
  // The count is in pairs, so 3 entries mean 6 values. Widening it before doubling keeps the
  // product out of 32-bit arithmetic.
  return std::vector<uint32_t>(pairs, pairs + 2 * static_cast<size_t>(count));
}

}  // namespace

// A large source is loaded into many blocks that grow by doubling (the
// command list, the lines, the image). Past glibc's default threshold each
// such block is mapped afresh, its pages faulted in, copied and unmapped at
// the next doubling; a higher threshold and a larger heap step let the heap
// reuse its pages. About a tenth of `orbel check` on a million lines. Set
// once, before the first load.
void PrepareAllocatorForLargeSources() {
#if defined(__GLIBC__)
  static const bool prepared = [] {
    constexpr int kBlockBytes = 32 << 20;
    mallopt(M_MMAP_THRESHOLD, kBlockBytes);
    mallopt(M_TOP_PAD, kBlockBytes);
    return true;
  }();
  (void)prepared;
#endif
}

void PrepareHeapForSource(std::string_view text) {
#if defined(__GLIBC__) && defined(MADV_HUGEPAGE)
  // A load holds up to 400 bytes for each line of its source (the command
  // list, the lines, the analysis, the image) and about a kilobyte more for
  // each brace expression (the instructions it becomes). For a large source
  // the heap is grown by that much at once and the kernel is asked for huge
  // pages there: one fault per two megabytes instead of one per four
  // kilobytes, which took about a quarter of `orbel check` on a million
  // lines. What is not used is never touched.
  constexpr size_t kLargeSource = 50000, kBytesPerLine = 400, kBytesPerBrace = 1200, kPiece = 16 << 20;
  const size_t lines = size_t(std::count(text.begin(), text.end(), '\n'));
  if (lines < kLargeSource) return;
  const size_t braces = size_t(std::count(text.begin(), text.end(), '{'));
  const size_t bytes = std::min<size_t>(lines * kBytesPerLine + braces * kBytesPerBrace + 2 * text.size(), size_t(1) << 34);
  static const bool prepared = [bytes] {
    mallopt(M_TRIM_THRESHOLD, int(std::min<size_t>(bytes, INT32_MAX)));
    // Pieces below the mapping threshold come from the heap, one after the
    // other; given back, they leave that much free at its top.
    std::vector<void *> pieces;
    for (size_t taken = 0; taken < bytes; taken += kPiece) pieces.push_back(std::malloc(kPiece));
    if (pieces.front() != nullptr && pieces.back() != nullptr) {
      const uintptr_t hugePage = 2 << 20;
      const uintptr_t begin = (reinterpret_cast<uintptr_t>(pieces.front()) + hugePage - 1) & ~(hugePage - 1);
      const uintptr_t end = reinterpret_cast<uintptr_t>(static_cast<char *>(pieces.back()) + kPiece) & ~(hugePage - 1);
      if (end > begin) madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
    }
    for (auto piece = pieces.rbegin(); piece != pieces.rend(); ++piece) std::free(*piece);
    return true;
  }();
  (void)prepared;
#else
  (void)text;
#endif
}

std::optional<std::string> UnknownWarningName(const std::vector<std::string> &names) {
  for (const std::string &name : names) {
    bool known = false;
    for (int32_t code = 1; const char *warning = BCCompiler_WarningName(code); ++code) known = known || name == warning;
    if (!known) return name;
  }
  return std::nullopt;
}

std::string WarningNames() {
  std::string names;
  for (int32_t code = 1; const char *warning = BCCompiler_WarningName(code); ++code)
    names += std::string(code == 1 ? "" : ", ") + warning;
  return names;
}

std::optional<std::string> BinarySourceMessage(const std::string &name, const std::vector<uint8_t> &bytes) {
  std::optional<size_t> at =
      FirstBinaryByte(std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()));
  if (!at) return std::nullopt;
  return name + ": not a source file (binary data at byte " + std::to_string(*at) + ")";
}

LoadResult LoadProgramBytes(const std::string &name, const std::vector<uint8_t> &bytes, const CompileOptions &options) {
  if (std::optional<std::string> binary = BinarySourceMessage(name, bytes)) {
    std::fprintf(stderr, "%s\n", binary->c_str());
    return {kExitCompileError, {}};
  }
  PrepareAllocatorForLargeSources();
  PrepareHeapForSource(AsText(bytes));
  // The library skips a byte-order mark only when it reads a file itself.
  const std::string text(SourceTextOf(AsText(bytes)));
  const bool loaded = BCCompiler_LoadSource(text.c_str()) != 0;
  // Warnings first: they come from lines before the error, if any.
  const int32_t warnings = PrintWarnings(name, text, options.disabledWarnings);
  if (!loaded) {
    PrintError(name, text);
    return {kExitCompileError, {}};
  }
  if (warnings > 0 && options.warningsAsErrors) {
    std::fprintf(stderr, "%s: %d warning%s treated as error%s (-Werror)\n", name.c_str(), warnings,
                 warnings == 1 ? "" : "s", warnings == 1 ? "" : "s");
    return {kExitCompileError, {}};
  }
  if (options.optimize && BCCompiler_OptimizeCommands(1) == 0) {
    std::fprintf(stderr, "%s: %s\n", name.c_str(), BCCompiler_GetLastError());
    return {kExitCompileError, {}};
  }
  return {kExitOk, CurrentLineMap()};
}

LoadResult LoadProgram(const std::string &path, const CompileOptions &options) {
  PrepareAllocatorForLargeSources();
  std::string error;
  // Reading stops at the first byte a source cannot hold (/dev/zero ends at once).
  BinaryScan scan;
  std::optional<std::vector<uint8_t>> bytes = ReadWholeFile(path, &error, [&](const std::vector<uint8_t> &read) {
    return scan.Update(std::string_view(reinterpret_cast<const char *>(read.data()), read.size()));
  });
  if (!bytes) {
    std::fprintf(stderr, "orbel: %s\n", error.c_str());
    return {kExitFileError, {}};
  }
  return LoadProgramBytes(DisplayName(path), *bytes, options);
}

std::vector<uint8_t> CompileLoadedProgram(std::string *error, ImagePacking packing) {
  int32_t size = 0;
  const uint8_t *image =
      packing == ImagePacking::Raw ? BCCompiler_CompileRawToMem(&size) : BCCompiler_CompileToMem(&size);
  if (image == nullptr || size < 0) {
    *error = BCCompiler_GetLastError();
    return {};
  }
  return std::vector<uint8_t>(image, image + size);
}

int LineOfAddress(const std::vector<uint32_t> &lineMap, uint32_t address) {
  for (size_t i = 0; i + 1 < lineMap.size(); i += 2)
    if (lineMap[i] == address) return static_cast<int>(lineMap[i + 1]);
  return 0;
}

}  // namespace orbeltool
