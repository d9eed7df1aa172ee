#include "compile_source.h"

#include <orbel/orbelc.h>

#include <cstdio>
#include <regex>
#include <string_view>

#include "exit_status.h"
#include "file_io.h"
#include "source_text.h"

namespace orbeltool {
namespace {

std::optional<int> MessageLine(const std::string &message) {
  static const std::regex linePattern("line:? ([0-9]+)");
  std::optional<int> line;
  for (auto it = std::sregex_iterator(message.begin(), message.end(), linePattern); it != std::sregex_iterator();
       ++it) {
    const std::string digits = (*it)[1].str();
    if (digits.size() > 9) continue;
    line = std::stoi(digits);
  }
  return line;
}

std::string FormatDiagnostic(const std::string &path, std::string_view text, const std::string &message) {
  std::optional<int> line = MessageLine(message);
  std::optional<std::string> lineText = line ? SourceLine(text, *line) : std::nullopt;
  if (!lineText) return path + ": " + message + "\n";
  return path + ":" + std::to_string(*line) + ": " + message + "\n    " + *lineText + "\n";
}

}  // namespace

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
  // The library skips a byte-order mark only when it reads a file itself.
  const std::string text(SourceTextOf(std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size())));
  if (BCCompiler_LoadSource(text.c_str()) == 0) {
    std::fputs(FormatDiagnostic(name, text, BCCompiler_GetLastError()).c_str(), stderr);
    return {kExitCompileError, {}};
  }
  if (options.optimize && BCCompiler_OptimizeCommands(1) == 0) {
    std::fprintf(stderr, "%s: %s\n", name.c_str(), BCCompiler_GetLastError());
    return {kExitCompileError, {}};
  }
  return {};
}

LoadResult LoadProgram(const std::string &path, const CompileOptions &options) {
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

std::vector<uint8_t> CompileLoadedProgram(std::string *error) {
  int32_t size = 0;
  const uint8_t *image = BCCompiler_CompileToMem(&size);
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
