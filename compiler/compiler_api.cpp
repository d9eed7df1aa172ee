// Loading a source text or file, the optimizer entry and the error text.
#include "compiler_api.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "compiler_state.h"
#include "frontend/line_pass.h"
#include "optimizer/optimizer.h"

namespace orbelc {
namespace {

struct FileCloser {
  void operator()(std::FILE *file) const { std::fclose(file); }
};

// The whole content of a file, or false when it cannot be opened or read.
bool ReadWholeFile(const char *path, std::string &content) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path, "rb"));
  if (!file) return false;
  char buffer[1 << 16];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) content.append(buffer, got);
  return !std::ferror(file.get());
}

// Length of the byte-order mark at the start of `text` (UTF-32 BE, UTF-8,
// UTF-16 LE or BE), 0 if there is none.
size_t ByteOrderMarkLength(std::string_view text) {
  static constexpr std::string_view kMarks[] = {std::string_view("\x00\x00\xFE\xFF", 4), "\xEF\xBB\xBF",
                                                "\xFF\xFE", "\xFE\xFF"};
  for (std::string_view mark : kMarks)
    if (text.substr(0, mark.size()) == mark) return mark.size();
  return 0;
}

}  // namespace

int32_t LoadSource(CompilerState &state, std::string_view text) {
  if (!state.noProgram) ResetCompiler(state);
  state.noProgram = false;
  const int result = LoadSourceText(state, text);
  state.labelFixups.clear();
  return result;
}

int32_t LoadSourceFile(CompilerState &state, const char *path) {
  if (!path) path = "";
  std::string content;
  if (!ReadWholeFile(path, content)) {
    state.lastError = std::string("File not found: ") + path;
    return 0;
  }
  std::string_view text(content);
  text.remove_prefix(ByteOrderMarkLength(text));
  text = text.substr(0, text.find('\0'));
  return LoadSource(state, text);
}

int32_t OptimizeCommands(CompilerState &state, int32_t level) {
  if (state.noProgram) {
    state.lastError = "Nothing to do";
    return 0;
  }
  if (level == 0) return 1;
  RunOptimizer(state);
  return 1;
}

const char *GetLastError(CompilerState &state) {
  state.errorText = state.lastError;
  return state.errorText.c_str();
}

}  // namespace orbelc
