// One open document as the language server knows it: its text, the
// compiler's view of it (errors, warnings, labels, registers) from its own
// compiler context, and the lexical scan.
#pragma once

#include <orbel/orbelc_context.h>

#include <string>
#include <vector>

#include "source_scan.h"

namespace orbeltool::lsp {

// A place in the text: 0-based line and byte columns [begin, end).
struct TextRange {
  int line = 0;
  int begin = 0, end = 0;
};

struct Problem {
  TextRange range;
  bool warning = false;
  int code = 0;         // BCCOMPILER_ERROR_* or BCCOMPILER_WARNING_*
  std::string name;     // a warning's name, as -Wno-NAME writes it
  std::string message;  // headline, then notes on lines of their own
};

struct LabelInfo {
  std::string name;
  int kind = BCCOMPILER_LABEL_PLAIN;
  int address = -1;
  TextRange definition;
  std::vector<TextRange> references;
};

// A variable or constant, from the compiler's lists of names and their uses.
struct NameInfo {
  std::string name;
  int kind = BCCOMPILER_NAME_VARIABLE;
  int registerNumber = -1;
  std::string value;  // a constant's
  TextRange definition;
  std::vector<TextRange> references;
};

// The compiler stops at the first error of a load; to report more, the line
// at fault is blanked and the text loaded again, at most this many times.
constexpr int kMaxReportedErrors = 32;

struct DocumentAnalysis {
  SourceScan scan;
  std::vector<Problem> problems;  // errors in source order, then warnings
  std::vector<LabelInfo> labels;  // of the last load that succeeded
  std::vector<NameInfo> names;    // likewise
};

// Loads `text` in `context` (reporting every error it can, see
// kMaxReportedErrors), builds its image uncompressed, and scans it.
DocumentAnalysis AnalyzeDocument(BCCompilerContext *context, const std::string &text);

}  // namespace orbeltool::lsp
