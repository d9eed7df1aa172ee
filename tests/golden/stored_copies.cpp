/*
 * Turns the compiler's output for each corpus source into a short record and converts lists of
 * such records to and from the text of the stored file. CurrentCopies collects the sources,
 * compiles each one plain and with -O and describes the result; FormatCopies writes one line per
 * copy and ParseCopies reads it back. The format relies on blanks as separators, so a source path
 * must not contain one, while the record at the end of the line may.
 */
#include "stored_copies.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "program_build.h"
#include "read_file.h"

namespace orbeltest {
namespace {

// The folders whose *.orb files are stored.
constexpr const char *kFolders[] = {"tests/programs", "tests/programs/errors", "tests/golden/errors", "examples",
                                   "bench/suite/programs"};

// The inner crc32 call with Z_NULL yields the start value. Zero padding keeps the sum at eight
// digits, so empty input gives "0 00000000".
std::string Checksum(const void *bytes, size_t length) {
  const uLong crc = crc32(crc32(0L, Z_NULL, 0), static_cast<const Bytef *>(bytes), static_cast<uInt>(length));
  char text[16];
  std::snprintf(text, sizeof text, "%08lx", static_cast<unsigned long>(crc));
  return std::to_string(length) + " " + text;
}

// Messages are stored on one line: line ends inside them are escaped.
std::string OneLine(const std::string &text) {
  std::string line;
  for (char c : text) {
    // The backslash is doubled as well, so a line end in a message stays distinct from a backslash
    // followed by "n" that the message itself contains.
    if (c == '\n') line += "\\n";
    else if (c == '\r') line += "\\r";
    else if (c == '\\') line += "\\\\";
    else line += c;
  }
  return line;
}

}  // namespace

std::vector<std::string> StoredCopySources() {
  std::vector<std::string> sources;
  const std::filesystem::path root = ORBEL_SOURCE_DIR;
  for (const char *folder : kFolders) {
    // A folder that does not exist is skipped. The iterator does not descend, so subfolders such
    // as tests/programs/errors need their own entry and no file is listed twice.
    if (!std::filesystem::is_directory(root / folder)) continue;
    for (const auto &entry : std::filesystem::directory_iterator(root / folder))
      if (entry.path().extension() == ".orb")
        sources.push_back(std::filesystem::relative(entry.path(), root).generic_string());
  }
  // Directory iteration has no fixed order; sorting keeps unchanged sources on the same lines of
  // the stored file.
  std::sort(sources.begin(), sources.end());
  return sources;
}

std::string DescribeOutput(const std::string &source, bool optimized) {
  const std::string text = ReadFile((std::filesystem::path(ORBEL_SOURCE_DIR) / source).string());
  const CompiledProgram program = Compile(text, optimized);
  // A source that fails to compile is a normal result here, with its message as the record.
  if (!program.ok) return "error " + OneLine(program.error);
  return "image " + Checksum(program.image.data(), program.image.size()) + " listing " +
         Checksum(program.listing.data(), program.listing.size());
}

std::vector<StoredCopy> CurrentCopies() {
  std::vector<StoredCopy> copies;
  for (const std::string &source : StoredCopySources())
    for (bool optimized : {false, true}) copies.push_back({source, optimized, DescribeOutput(source, optimized)});
  return copies;
}

std::string FormatCopies(const std::vector<StoredCopy> &copies) {
  std::string text =
      "# Output of the compiler for every source of the corpus: SOURCE MODE then the image and listing\n"
      "# as length and CRC-32, or the error message. Rewritten by orbel_write_stored_copies.\n";
  for (const StoredCopy &copy : copies)
    text += copy.source + (copy.optimized ? " -O " : " plain ") + copy.record + "\n";
  return text;
}

std::vector<StoredCopy> ParseCopies(const std::string &text) {
  std::vector<StoredCopy> copies;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    const size_t sourceEnd = line.find(' ');
    // A missing first blank is passed on as npos, since npos + 1 would wrap to 0 and search from
    // the start of the line.
    const size_t modeEnd = sourceEnd == std::string::npos ? sourceEnd : line.find(' ', sourceEnd + 1);
    if (modeEnd == std::string::npos) continue;
    const std::string mode = line.substr(sourceEnd + 1, modeEnd - sourceEnd - 1);
    // "examples/a.orb -O error bad name" splits into the path, true and "error bad name": only the
    // first two blanks separate.
    copies.push_back({line.substr(0, sourceEnd), mode == "-O", line.substr(modeEnd + 1)});
  }
  return copies;
}

}  // namespace orbeltest
