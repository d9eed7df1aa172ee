// Loading a source text or file, the optimizer entry, the error text, and
// the image and the listing of the loaded program.
#include "compiler_api.h"

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <memory>
#include <numeric>
#include <string>
#include <unordered_map>

#include "analysis/program_warnings.h"
#include "compiler_state.h"
#include "emit/image_file.h"
#include "emit/image_writer.h"
#include "emit/listing.h"
#include "frontend/labels.h"
#include "frontend/line_pass.h"
#include "optimizer/optimizer.h"

namespace orbelc {
namespace {

struct FileCloser {
  void operator()(std::FILE *file) const { std::fclose(file); }
};

// Length of the byte-order mark at the start of `text` (UTF-32 BE, UTF-8,
// UTF-16 LE or BE), 0 if there is none.
size_t ByteOrderMarkLength(std::string_view text) {
  static constexpr std::string_view kMarks[] = {std::string_view("\x00\x00\xFE\xFF", 4), "\xEF\xBB\xBF",
                                                "\xFF\xFE", "\xFE\xFF"};
  for (std::string_view mark : kMarks)
    if (text.substr(0, mark.size()) == mark) return mark.size();
  return 0;
}

// The source text of a file: its bytes after a byte-order mark, up to the
// first NUL byte. Reading stops at that NUL, so a device that never ends
// (such as /dev/zero) is read no further. False when the file cannot be
// opened or read.
bool ReadSourceFile(const char *path, std::string &text) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path, "rb"));
  if (!file) return false;
  std::string content;
  char buffer[1 << 16];
  size_t mark = std::string::npos;  // known once four bytes (or the end) are read
  size_t searched = 0;
  while (true) {
    const size_t got = std::fread(buffer, 1, sizeof buffer, file.get());
    content.append(buffer, got);
    const bool end = got == 0;
    if (mark == std::string::npos && (content.size() >= 4 || end)) searched = mark = ByteOrderMarkLength(content);
    if (mark != std::string::npos) {
      const size_t nul = content.find('\0', searched);
      if (nul != std::string::npos) {
        content.resize(nul);
        break;
      }
      searched = content.size();
    }
    if (end) break;
  }
  if (std::ferror(file.get())) return false;
  text = content.substr(mark == std::string::npos ? 0 : std::min(mark, content.size()));
  return true;
}

}  // namespace

int32_t LoadSource(CompilerState &state, std::string_view text) {
  if (!state.noProgram) ResetCompiler(state);
  state.noProgram = false;
  const int result = LoadSourceText(state, text);
  state.programNamed = result != 0;
  if (result) AddProgramWarnings(state);
  state.labelFixups.clear();
  return result;
}

int32_t LoadSourceFile(CompilerState &state, const char *path) {
  if (!path) path = "";
  std::string text;
  if (!ReadSourceFile(path, text)) {
    ReportError(state, ErrorCode::FileNotFound, path);
    return 0;
  }
  return LoadSource(state, text);
}

int32_t OptimizeCommands(CompilerState &state, int32_t level) {
  if (state.noProgram) {
    ReportError(state, ErrorCode::NothingToDo);
    return 0;
  }
  if (level == 0) return 1;
  std::vector<int32_t> &renumbering = state.registers.renumbering;
  if (renumbering.empty()) {
    renumbering.resize(size_t(std::max(state.variableCount, 0)));
    std::iota(renumbering.begin(), renumbering.end(), 0);
  }
  state.variableCount = RunOptimizer(state.commands, nullptr, &state.registers);
  return 1;
}

const char *GetLastError(CompilerState &state) {
  state.errorText = state.lastError;
  return state.errorText.c_str();
}

const uint8_t *CompileToMem(CompilerState &state, int32_t *size) {
  if (state.noProgram) {
    ReportError(state, ErrorCode::NothingToDo);
    return nullptr;
  }
  std::vector<uint8_t>().swap(state.lastImage);
  state.hasLastImage = false;
  state.lastImage = BuildImage(state.commands, state.variableCount);
  state.hasLastImage = true;
  if (size) *size = int32_t(state.lastImage.size());
  return state.lastImage.data();
}

const uint8_t *CompileRawToMem(CompilerState &state, int32_t *size) {
  if (state.noProgram) {
    ReportError(state, ErrorCode::NothingToDo);
    return nullptr;
  }
  std::vector<uint8_t>().swap(state.lastImage);
  state.hasLastImage = false;
  state.lastImage = BuildRawImage(state.commands, state.variableCount);
  state.hasLastImage = true;
  if (size) *size = int32_t(state.lastImage.size());
  return state.lastImage.data();
}

int32_t CompileToFile(CompilerState &state, const char *path) {
  if (!path) path = "";
  if (state.noProgram) {
    ReportError(state, ErrorCode::NothingToDo);
    return 0;
  }
  std::vector<uint8_t>().swap(state.lastImage);
  state.hasLastImage = false;
  const std::vector<uint8_t> image = BuildImage(state.commands, state.variableCount);
  if (!WriteFileReplacing(path, image.data(), image.size())) {
    ReportError(state, ErrorCode::CannotCreateFile, path);
    return 0;
  }
  return 1;
}

const char *GetAssembly(CompilerState &state) {
  state.listingText = BuildListing(state.commands, state.sourceLines, state.variableCount);
  return state.listingText.c_str();
}

std::vector<CompiledLabel> LabelsAsCompiled(const CompilerState &state) {
  std::vector<CompiledLabel> labels;
  // A failed load leaves the empty program; what it defined before the
  // error belongs to no program.
  if (!state.programNamed || state.labelDefinitions.empty()) return labels;
  std::unordered_map<const Command *, int32_t> addresses;
  addresses.reserve(state.labelDefinitions.size());
  for (const Command &command : state.commands)
    if (command.IsLabel()) addresses.emplace(&command, command.address);
  labels.reserve(state.labelDefinitions.size());
  for (const LabelDefinition &definition : state.labelDefinitions) {
    if (definition.kind == LabelKind::Generated) continue;
    const auto found = addresses.find(definition.command);
    labels.push_back({&definition, found == addresses.end() ? -1 : found->second});
  }
  return labels;
}

std::vector<CompiledLabelReference> LabelReferences(const CompilerState &state) {
  std::vector<CompiledLabelReference> references;
  if (!state.programNamed || state.labelReferences.empty()) return references;
  // The label map's key of each listed label: its name, or for the n-th
  // anonymous label the name generated for it.
  std::unordered_map<std::string, int32_t> indexOfKey;
  int32_t index = 0, anonymous = 0;
  for (const LabelDefinition &definition : state.labelDefinitions) {
    if (definition.kind == LabelKind::Generated) continue;
    if (definition.kind == LabelKind::Anonymous) {
      LabelNameBuffer buffer;
      indexOfKey.emplace(std::string(AnonymousLabelName(++anonymous, buffer)), index++);
    } else {
      indexOfKey.emplace(definition.name, index++);
    }
  }
  references.reserve(state.labelReferences.size());
  for (const LabelReference &reference : state.labelReferences)
    if (const auto found = indexOfKey.find(reference.name); found != indexOfKey.end())
      references.push_back({found->second, &reference});
  return references;
}

std::vector<CompiledVariable> VariablesAsCompiled(const CompilerState &state) {
  std::vector<CompiledVariable> variables;
  if (!state.programNamed) return variables;
  const std::string_view temporaryPrefix = state.expression.tempPrefix;
  variables.reserve(state.variableMap.size());
  for (const auto &[name, declared] : state.variableMap) {
    const std::vector<int32_t> &renumbering = state.registers.renumbering;
    int32_t compiled = declared;
    if (!renumbering.empty()) compiled = size_t(declared) < renumbering.size() ? renumbering[size_t(declared)] : -1;
    variables.push_back({name, declared, compiled, std::string_view(name).starts_with(temporaryPrefix)});
  }
  std::sort(variables.begin(), variables.end(), [](const CompiledVariable &a, const CompiledVariable &b) {
    return a.declaredRegister < b.declaredRegister;
  });
  return variables;
}

std::vector<ValueGap> ValueGaps(const CompilerState &state) {
  std::vector<ValueGap> gaps;
  const auto &removed = state.registers.removedWrites;
  if (!state.programNamed || removed.empty()) return gaps;
  int32_t codeEnd = 0;
  for (const Command &command : state.commands) codeEnd = std::max(codeEnd, command.address + int32_t(command.size));
  // Backwards, knowing for each register where the next write after the
  // command at hand ends: a gap runs from the command where a write was
  // removed until that write has run.
  std::unordered_map<uint32_t, int32_t> nextWriteEnd;
  for (auto command = state.commands.rbegin(); command != state.commands.rend(); ++command) {
    uint32_t written[3];
    const int count = WrittenRegisters(*command, written);
    for (int i = 0; i < count; ++i) nextWriteEnd[written[i]] = command->address + int32_t(command->size);
    const auto at = removed.find(&*command);
    if (at == removed.end()) continue;
    for (const uint32_t registerNumber : at->second) {
      const auto end = nextWriteEnd.find(registerNumber);
      gaps.push_back({int32_t(registerNumber), command->address, end == nextWriteEnd.end() ? codeEnd : end->second});
    }
  }
  std::sort(gaps.begin(), gaps.end(), [](const ValueGap &a, const ValueGap &b) {
    return a.registerNumber != b.registerNumber ? a.registerNumber < b.registerNumber : a.begin < b.begin;
  });
  // One gap per stretch: overlapping and adjoining gaps of a register merge.
  std::vector<ValueGap> merged;
  for (const ValueGap &gap : gaps) {
    if (!merged.empty() && merged.back().registerNumber == gap.registerNumber && gap.begin <= merged.back().end)
      merged.back().end = std::max(merged.back().end, gap.end);
    else if (gap.end > gap.begin)
      merged.push_back(gap);
  }
  return merged;
}

}  // namespace orbelc
