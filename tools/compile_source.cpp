#include "compile_source.h"

#include <orbel/orbelc.h>

#include <regex>

#include "exit_status.h"
#include "file_io.h"

namespace orbeltool {
namespace {

void ReplaceAll(std::string &text, const std::string &from, const std::string &to) {
  for (size_t pos = 0; (pos = text.find(from, pos)) != std::string::npos; pos += to.size())
    text.replace(pos, from.size(), to);
}

std::string WithoutByteOrderMark(const std::string &text) {
  for (const char *mark : {"\xEF\xBB\xBF", "\xFF\xFE", "\xFE\xFF"})
    if (text.rfind(mark, 0) == 0) return text.substr(std::char_traits<char>::length(mark));
  if (text.rfind(std::string("\0\0\xFE\xFF", 4), 0) == 0) return text.substr(4);
  return text;
}

}  // namespace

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

std::optional<std::string> SourceLine(const std::string &source, int n) {
  std::string text = WithoutByteOrderMark(source);
  text = text.substr(0, text.find('\0'));
  ReplaceAll(text, "\n\r", "\n");
  ReplaceAll(text, "\r\n", "\n");
  ReplaceAll(text, "\r", "\n");
  size_t start = 0;
  for (int line = 1; line < n; ++line) {
    start = text.find('\n', start);
    if (start == std::string::npos) return std::nullopt;
    ++start;
  }
  if (n < 1) return std::nullopt;
  size_t end = text.find('\n', start);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::string FormatDiagnostic(const std::string &path, const std::string &text, const std::string &message) {
  std::optional<int> line = MessageLine(message);
  std::optional<std::string> lineText = line ? SourceLine(text, *line) : std::nullopt;
  if (!lineText) return path + ": " + message + "\n";
  return path + ":" + std::to_string(*line) + ": " + message + "\n    " + *lineText + "\n";
}

LoadResult LoadProgram(const std::string &path, bool optimize) {
  std::string error;
  std::optional<std::vector<uint8_t>> bytes = ReadWholeFile(path, &error);
  if (!bytes) return {kExitFileError, "orbel: " + error + "\n"};
  std::string text(bytes->begin(), bytes->end());
  if (BCCompiler_LoadSourceFile(path.c_str()) == 0)
    return {kExitCompileError, FormatDiagnostic(path, text, BCCompiler_GetLastError())};
  if (optimize && BCCompiler_OptimizeCommands(1) == 0)
    return {kExitCompileError, path + ": " + BCCompiler_GetLastError() + "\n"};
  return {};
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

}  // namespace orbeltool
