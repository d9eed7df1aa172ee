// Compiling a source into the compiler library's state from the bytes the
// tool has read (never by opening the file a second time, which a pipe would
// not survive), and reporting its errors and warnings on standard error.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orbeltool {

struct CompileOptions {
  bool optimize = false;
  bool warningsAsErrors = false;  // -Werror: a warning fails the compile (status 1)
  std::vector<std::string> disabledWarnings;  // -Wno-NAME: warnings not shown (nor counted by -Werror)
};

// The first of the names that names no warning of the compiler, if any.
std::optional<std::string> UnknownWarningName(const std::vector<std::string> &names);
// The compiler's warning names, comma-separated.
std::string WarningNames();

// Result of loading a source: status 0 on success, else the exit status; the
// messages are already on standard error.
struct LoadResult {
  int status = 0;
  // (byte address, source line) pairs of the compiled program, in address order.
  std::vector<uint32_t> lineMap;
};

// "FILE: not a source file (binary data at byte N)" when the bytes are not
// source text, else nullopt.
std::optional<std::string> BinarySourceMessage(const std::string &name, const std::vector<uint8_t> &bytes);

// Tunes the process's allocator for loading large sources (see the
// definition); called before a source is read. Once per process.
void PrepareAllocatorForLargeSources();

// For a source of many lines, grows the heap once by what its load will
// hold, in huge pages where the system gives them (once per process).
void PrepareHeapForSource(std::string_view text);

// Compiles the bytes of a source named `name` (in messages) into the
// compiler's state, optimizing when asked.
LoadResult LoadProgramBytes(const std::string &name, const std::vector<uint8_t> &bytes, const CompileOptions &options);

// Reads the file ("-": standard input) and compiles it as above.
LoadResult LoadProgram(const std::string &path, const CompileOptions &options);

// How an image holds its instruction stream: compressed (zlib level 9, the
// rule for images that are kept) or as it is, for one that is run or
// checked at once and need not pay for the compression.
enum class ImagePacking { Compressed, Raw };

// Encodes the loaded program; empty with *error set on failure.
std::vector<uint8_t> CompileLoadedProgram(std::string *error, ImagePacking packing = ImagePacking::Compressed);

// The source line of the instruction at byte `address`, or 0 when the map
// has none there.
int LineOfAddress(const std::vector<uint32_t> &lineMap, uint32_t address);

}  // namespace orbeltool
