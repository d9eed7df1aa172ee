/*
 * Builds a program's DebugInfo and answers lookups in it. DebugInfoFromCompiler copies the line
 * map, variables, value gaps and labels out of the compiler, then AddSourceNames scans the source
 * text for type letters and, if the compiler gave no labels, for label and procedure definitions.
 * The line table must be in ascending address order before a lookup runs, because LineOf searches
 * it by halves and AddressOfLine takes its first match as the lowest address. The other lookups
 * scan their tables from the front, so the first match wins.
 */
#include "debug_info.h"

#include <orbel/orbelc_ext.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <sstream>

#include "source_text.h"

namespace orbeltool {

int DebugInfo::LineOf(uint32_t address) const {
  auto after = std::upper_bound(lines.begin(), lines.end(), address,
                                [](uint32_t a, const std::pair<uint32_t, int> &entry) { return a < entry.first; });
  if (after == lines.begin()) return 0;
  return std::prev(after)->second;
}

std::optional<uint32_t> DebugInfo::AddressOfLine(int line, int *found) const {
  // Optimizing may move code, so a line's instructions need not be the first
  // ones in address order: take the nearest line at or after the one asked
  // for, then its lowest address.
  int best = 0;
  for (const auto &entry : lines)
    if (entry.second >= line && (best == 0 || entry.second < best)) best = entry.second;
  if (best == 0) return std::nullopt;
  for (const auto &entry : lines)
    if (entry.second == best) {
      if (found) *found = best;
      return entry.first;
    }
  return std::nullopt;
}

std::optional<uint32_t> DebugInfo::RegisterOf(const std::string &name) const {
  // Removed variables are passed over because DebugInfoFromCompiler stores register 0 for them,
  // and they would otherwise be taken for variables living in r0.
  for (const VariableName &variable : variables)
    if (variable.name == name && !variable.optimizedOut) return variable.registerNumber;
  return std::nullopt;
}

const VariableName *DebugInfo::VariableOf(uint32_t registerNumber) const {
  for (const VariableName &variable : variables)
    if (variable.registerNumber == registerNumber && !variable.optimizedOut) return &variable;
  return nullptr;
}

bool DebugInfo::InGap(uint32_t registerNumber, uint32_t pc) const {
  // The end is exclusive: a gap from 8 to 16 covers pc 8 and 15 but not 16.
  for (const ValueGap &gap : gaps)
    if (gap.registerNumber == registerNumber && gap.begin <= pc && pc < gap.end) return true;
  return false;
}

const VariableName *DebugInfo::OptimizedOut(const std::string &name) const {
  for (const VariableName &variable : variables)
    if (variable.name == name && variable.optimizedOut) return &variable;
  return nullptr;
}

std::string DebugInfo::NameOf(uint32_t registerNumber) const {
  const VariableName *variable = VariableOf(registerNumber);
  return variable ? variable->name : "";
}

std::string DebugInfo::Where(uint32_t address) const {
  int line = LineOf(address);
  if (line == 0) return "";
  return (sourcePath.empty() ? std::string("line ") : sourcePath + ":") + std::to_string(line);
}

const LabelName *DebugInfo::LabelNamed(const std::string &name) const {
  for (const LabelName &label : labels)
    if (label.name == name) return &label;
  return nullptr;
}

const LabelName *DebugInfo::ProcedureAt(uint32_t address) const {
  for (const LabelName &label : labels)
    if (label.procedure && label.address == address) return &label;
  return nullptr;
}

bool IsTemporaryName(std::string_view name) { return name.starts_with("___temporary__register__"); }

namespace {

bool IsNameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The text of a line before its comment.
std::string_view Code(std::string_view line) {
  size_t hash = line.find('#');
  return hash == std::string_view::npos ? line : line.substr(0, hash);
}

std::string_view SkipBlanks(std::string_view text) {
  while (!text.empty() && (text[0] == ' ' || text[0] == '\t')) text.remove_prefix(1);
  return text;
}

// Cuts a name off the front of *text and returns it as a view of the same characters: "x1]" yields
// "x1" and leaves "]". When no name starts there, the result is empty and *text is unchanged.
std::string_view TakeName(std::string_view *text) {
  size_t length = 0;
  if (text->empty() || !IsNameStart((*text)[0])) return {};
  while (length < text->size() && IsNameChar((*text)[length])) ++length;
  std::string_view name = text->substr(0, length);
  text->remove_prefix(length);
  return name;
}

// Every `u[x]`, `i[x]` and `f[x]` of a line adds its letter to x's letters.
void AddLetters(std::string_view code, DebugInfo *info) {
  // Adding to k instead of subtracting from size() keeps the bound right for lines shorter than
  // two characters, where the unsigned difference would wrap.
  for (size_t k = 0; k + 2 < code.size(); ++k) {
    const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(code[k])));
    if ((letter != 'u' && letter != 'i' && letter != 'f') || code[k + 1] != '[') continue;
    // The letter must stand alone: in "buf[x]" the f is the end of a longer name and says nothing
    // about x.
    if (k > 0 && IsNameChar(code[k - 1])) continue;
    std::string_view rest = code.substr(k + 2);
    std::string_view name = TakeName(&rest);
    // Only a plain name between the brackets counts. In "u[i[x]]" the outer u is dropped here, as
    // "[" follows the name i, and a later step of the loop finds "i[x]".
    if (name.empty() || rest.empty() || rest[0] != ']') continue;
    for (VariableName &variable : info->variables)
      if (variable.name == name && variable.letters.find(letter) == std::string::npos) variable.letters += letter;
  }
}

}  // namespace

void AddSourceNames(std::string_view sourceText, DebugInfo *info) {
  // Taken before the loop, since the loop itself adds labels; testing the list on each line would
  // stop the search after the first one found.
  const bool labelsKnown = !info->labels.empty();
  for (VariableName &variable : info->variables) variable.letters.clear();
  for (int n = 1;; ++n) {
    std::optional<std::string> line = SourceLine(sourceText, n);
    if (!line) break;
    std::string_view code = Code(*line);
    AddLetters(code, info);
    if (labelsKnown) continue;
    std::string_view rest = SkipBlanks(code);
    bool procedure = false;
    // A blank must follow the keyword, so "process:" is still read as a plain label.
    if (rest.starts_with("proc") && rest.size() > 4 && (rest[4] == ' ' || rest[4] == '\t')) {
      procedure = true;
      rest = SkipBlanks(rest.substr(4));
    }
    std::string_view name = TakeName(&rest);
    if (name.empty()) continue;
    // Without the keyword, a name is a definition only if a colon follows it, blanks allowed
    // between; other lines starting with a name are skipped.
    if (!procedure && !SkipBlanks(rest).starts_with(":")) continue;
    int found = 0;
    // A definition on a line without code gets the address of the next line that has some; one
    // after the last such line has no address and is left out.
    std::optional<uint32_t> address = info->AddressOfLine(n, &found);
    if (!address) continue;
    info->labels.push_back({std::string(name), *address, n, procedure});
  }
  // A stable sort keeps labels that share an address in their earlier order.
  std::stable_sort(info->labels.begin(), info->labels.end(),
                   [](const LabelName &a, const LabelName &b) { return a.address < b.address; });
  // Letters sorted as the language lists them.
  for (VariableName &variable : info->variables) {
    std::string sorted;
    for (char letter : {'u', 'i', 'f'})
      if (variable.letters.find(letter) != std::string::npos) sorted += letter;
    variable.letters = sorted;
  }
}

DebugInfo DebugInfoFromCompiler(const std::string &sourcePath) {
  DebugInfo info;
  info.sourcePath = sourcePath;
  const uint32_t *pairs = nullptr;
  int32_t count = BCCompiler_GetLineMap(&pairs);
  // The map is one flat array: entry k has its address at 2k and its line at 2k + 1.
  for (int32_t k = 0; pairs != nullptr && k < count; ++k)
    info.lines.emplace_back(pairs[2 * k], static_cast<int>(pairs[2 * k + 1]));
  std::sort(info.lines.begin(), info.lines.end());
  // The variables as compiled: after optimizing, a variable may live in
  // another register, or in none.
  const BCCompilerVariableInfo *variables = nullptr;
  int32_t variableCount = BCCompiler_GetVariableInfo(&variables);
  for (int32_t k = 0; variables != nullptr && k < variableCount; ++k) {
    VariableName variable;
    variable.name = variables[k].name;
    variable.temporary = (variables[k].flags & BCCOMPILER_VARIABLE_TEMPORARY) != 0 || IsTemporaryName(variable.name);
    // A negative register also means that no register holds the variable. This is settled before
    // the cast below, which would turn -1 into 4294967295.
    variable.optimizedOut =
        (variables[k].flags & BCCOMPILER_VARIABLE_OPTIMIZED_OUT) != 0 || variables[k].registerNumber < 0;
    variable.registerNumber = variable.optimizedOut ? 0 : static_cast<uint32_t>(variables[k].registerNumber);
    info.variables.push_back(variable);
  }
  // Variables that live in a register come first, by register number, and the removed ones follow.
  std::stable_sort(info.variables.begin(), info.variables.end(), [](const VariableName &a, const VariableName &b) {
    return a.optimizedOut != b.optimizedOut ? !a.optimizedOut : a.registerNumber < b.registerNumber;
  });
  const BCCompilerValueGap *gaps = nullptr;
  int32_t gapCount = BCCompiler_GetValueGaps(&gaps);
  for (int32_t k = 0; gaps != nullptr && k < gapCount; ++k)
    if (gaps[k].registerNumber >= 0)
      info.gaps.push_back({static_cast<uint32_t>(gaps[k].registerNumber), gaps[k].begin, gaps[k].end});
  const BCCompilerLabel *labels = nullptr;
  int32_t labelCount = BCCompiler_GetLabels(&labels);
  // These go in before the source is scanned, so AddSourceNames finds the list filled and takes
  // only letters from the text.
  for (int32_t k = 0; labels != nullptr && k < labelCount; ++k)
    if (labels[k].kind != BCCOMPILER_LABEL_ANONYMOUS && labels[k].address >= 0)
      info.labels.push_back({labels[k].name, static_cast<uint32_t>(labels[k].address), labels[k].line,
                             labels[k].kind == BCCOMPILER_LABEL_PROCEDURE});
  std::ifstream source(sourcePath, std::ios::binary);
  // If the source cannot be opened, the compiler's tables stand alone and the letters stay empty,
  // meaning unknown.
  if (source) {
    std::string bytes((std::istreambuf_iterator<char>(source)), std::istreambuf_iterator<char>());
    AddSourceNames(SourceTextOf(bytes), &info);
  }
  return info;
}

}  // namespace orbeltool
