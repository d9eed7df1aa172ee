// Where a warning of the analysis points: a line and the columns of a text
// on it, found in the loaded source.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "load_state.h"
#include "program_graph.h"

namespace orbelc::analysis {

struct WarningSink {
  LoadState &state;

  // A warning on `line` (1-based) at the first `subject` on it, or at the
  // line's text without its indentation when the subject is not there.
  // The text is the pieces one after the other.
  void Add(WarningCode code, int32_t line, std::string_view subject, std::initializer_list<std::string_view> text);
  // At known columns (as in ErrorRecord).
  void AddAt(WarningCode code, int32_t line, int32_t columnBegin, int32_t columnEnd,
             std::initializer_list<std::string_view> text);
  // The source line (1-based), "" beyond the source.
  std::string_view Line(int32_t line) const;
};

// The mnemonic of the instruction as its line writes it, for the caret.
std::string_view MnemonicText(const Node &node);

// The variable of each register number the load gave out ("" for the
// expression compiler's temporaries).
std::vector<std::string> VariableNames(const LoadState &state);

}  // namespace orbelc::analysis
