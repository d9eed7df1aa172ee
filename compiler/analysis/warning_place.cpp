/*
 * Turns a line and a subject text into a column range and records the warning in the load state.
 * Add searches the line for the subject and passes the columns to AddAt, which stores the record;
 * VariableNames builds the number-to-name table the checks read.
 */
#include "warning_place.h"

#include <algorithm>

namespace orbelc::analysis {
namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// The first place of `subject` in `text`, ignoring case; npos if none.
size_t FindIgnoringCase(std::string_view text, std::string_view subject) {
  if (subject.empty() || subject.size() > text.size()) return std::string_view::npos;
  for (size_t at = 0; at + subject.size() <= text.size(); ++at) {
    size_t i = 0;
    while (i < subject.size() && Lower(text[at + i]) == Lower(subject[i])) ++i;
    if (i == subject.size()) return at;
  }
  return std::string_view::npos;
}

}  // namespace

std::string_view WarningSink::Line(int32_t line) const {
  return line >= 1 && size_t(line) <= state.sourceLines.size() ? state.sourceLines[size_t(line - 1)] : "";
}

void WarningSink::Add(WarningCode code, int32_t line, std::string_view subject,
                      std::initializer_list<std::string_view> text) {
  const std::string_view lineText = Line(line);
  size_t begin = FindIgnoringCase(lineText, subject), end = begin + subject.size();
  if (begin == std::string_view::npos) {
    // Subject not found: mark the line without its outer blanks. On a blank line the search gives
    // npos, which min cuts to the line's length, leaving an empty range.
    begin = std::min(lineText.find_first_not_of(" \t"), lineText.size());
    end = lineText.size();
    while (end > begin && (lineText[end - 1] == ' ' || lineText[end - 1] == '\t')) --end;
  }
  // Columns count from 1 with the end exclusive: a three-character subject at offset 4 gives 5 and
  // 8.
  AddAt(code, line, int32_t(begin) + 1, int32_t(end) + 1, text);
}

void WarningSink::AddAt(WarningCode code, int32_t line, int32_t columnBegin, int32_t columnEnd,
                        std::initializer_list<std::string_view> text) {
  state.warnings.push_back({code, line, columnBegin, columnEnd, state.warningTexts.Keep(text)});
}

std::string_view MnemonicText(const Node &node) { return node.command->mnemonic; }

std::vector<std::string> VariableNames(const LoadState &state) {
  std::vector<std::string> names(size_t(std::max(state.variableCount, 0)));
  // Expression temporaries keep an empty name, by which the checks tell them from the user's
  // variables.
  for (const auto &[name, number] : state.variableMap)
    if (number >= 0 && size_t(number) < names.size() && !std::string_view(name).starts_with(state.expression.tempPrefix))
      names[size_t(number)] = name;
  return names;
}

}  // namespace orbelc::analysis
