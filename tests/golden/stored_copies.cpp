/*
 * Renders what the compiler makes of each corpus source as text that can be compared line by line.
 * CurrentCopies takes the sorted paths from StoredCopySources and passes each one, plain and
 * optimized, to DescribeOutput, which compiles it and joins hex, disassembly and listing, or just
 * the error. StoredCopyName and StoredCopyFiles both give paths relative to the copies folder, so
 * callers can match names against files on disk.
 */
#include "stored_copies.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "disassemble.h"
#include "program_build.h"
#include "read_file.h"

namespace orbeltest {
namespace {

// The folders whose *.orb files are stored.
constexpr const char *kFolders[] = {"tests/programs", "tests/programs/errors", "tests/golden/errors", "examples",
                                   "bench/suite/programs"};

constexpr size_t kBytesPerHexLine = 16;

// The image as lines of "OFFSET: XX XX ...", 16 bytes each.
std::string HexLines(const std::vector<uint8_t> &bytes) {
  std::string text;
  char piece[32];
  for (size_t at = 0; at < bytes.size(); at += kBytesPerHexLine) {
    // Offsets are padded to four digits but grow past 0xffff. With 20 bytes, the second line is
    // "0010:" and four bytes.
    std::snprintf(piece, sizeof piece, "%04zx:", at);
    text += piece;
    for (size_t i = at; i < std::min(bytes.size(), at + kBytesPerHexLine); ++i) {
      std::snprintf(piece, sizeof piece, " %02x", bytes[i]);
      text += piece;
    }
    text += '\n';
  }
  return text;
}

}  // namespace

// The line end is tested first, so it is never escaped. Doubling backslashes keeps a literal
// backslash-r in the text apart from an escaped carriage return.
std::string StoredLines(std::string_view text, char lineEnd) {
  std::string lines;
  for (char c : text) {
    if (c == lineEnd) lines += '\n';
    else if (c == '\\') lines += "\\\\";
    else if (c == '\r') lines += "\\r";
    else if (c == '\n') lines += "\\n";
    else lines += c;
  }
  // With '\n' as line end, "a\n" gives one line and "a" gives that line plus the marker. Empty
  // text gives nothing.
  if (!text.empty() && text.back() != lineEnd) lines += "\n\\ no line end\n";
  return lines;
}

std::vector<std::string> StoredCopySources() {
  std::vector<std::string> sources;
  const std::filesystem::path root = ORBEL_SOURCE_DIR;
  for (const char *folder : kFolders) {
    if (!std::filesystem::is_directory(root / folder)) continue;
    // Not recursive, which is why the errors folder has its own entry in kFolders.
    for (const auto &entry : std::filesystem::directory_iterator(root / folder))
      if (entry.path().extension() == ".orb")
        sources.push_back(std::filesystem::relative(entry.path(), root).generic_string());
  }
  // Directory iteration has no specified order.
  std::sort(sources.begin(), sources.end());
  return sources;
}

std::string StoredCopyName(const std::string &source, bool optimized) {
  const std::filesystem::path path(source);
  return (path.parent_path() / path.stem()).generic_string() + (optimized ? ".O.txt" : ".plain.txt");
}

// The first line, "error" or "image, N bytes", tells the two kinds of record apart, and a test
// counts stored files by it.
std::string DescribeOutput(const std::string &source, bool optimized) {
  const std::string text = ReadFile((std::filesystem::path(ORBEL_SOURCE_DIR) / source).string());
  const CompiledProgram program = Compile(text, optimized);
  // A message is one line; the line feed after it is the file's own.
  if (!program.ok) return "error\n" + StoredLines(program.error + '\n', '\n');
  std::string disassembly, error;
  if (!orbeltool::DisassembleImage(program.image, &disassembly, &error)) disassembly = "malformed image: " + error + "\n";
  return "image, " + std::to_string(program.image.size()) + " bytes\n" + HexLines(program.image) +
         "disassembly\n" + StoredLines(disassembly, '\n') +
         "listing, each line ended by a lone carriage return\n" + StoredLines(program.listing, '\r');
}

std::vector<StoredCopy> CurrentCopies() {
  std::vector<StoredCopy> copies;
  for (const std::string &source : StoredCopySources())
    for (bool optimized : {false, true}) copies.push_back({source, optimized, DescribeOutput(source, optimized)});
  return copies;
}

std::vector<std::string> StoredCopyFiles() {
  std::vector<std::string> files;
  const std::filesystem::path root = ORBEL_STORED_COPIES;
  if (!std::filesystem::is_directory(root)) return files;
  for (const auto &entry : std::filesystem::recursive_directory_iterator(root))
    if (entry.is_regular_file()) files.push_back(std::filesystem::relative(entry.path(), root).generic_string());
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace orbeltest
