// Compile diagnostics as compilers print them: "FILE:LINE:COLUMN: MESSAGE",
// the source line, and a caret (with tildes for a range) under the text at
// fault, then any hints. Everything here comes from the library's structured
// error and warnings; the source is never parsed again to guess a place.
#pragma once

#include <orbel/orbelc_ext.h>

#include <string>
#include <string_view>
#include <vector>
#include "source_text.h"

namespace orbeltool {

// Where a diagnostic points: 1-based line (0: none) and the 1-based column
// range [columnBegin, columnEnd) of the text at fault (columnBegin 0: none).
struct SourceSpan {
  int line = 0;
  int columnBegin = 0;
  int columnEnd = 0;
};

// The text of the span within its line, "" when it has none.
std::string SpanText(std::string_view text, const SourceSpan &span);

// The caret line for a span of `lineText`: blanks (tabs where the line has
// them, one blank per character of UTF-8) up to the column, then '^' and
// '~' to the end of the range.
std::string CaretLine(const std::string &lineText, const SourceSpan &span);

// The whole diagnostic, ended by a line feed: the heading "NAME:LINE:COLUMN:
// " + headline (fewer parts when the span has fewer), the source line and
// the caret indented by four blanks, and each note on a line of its own.
std::string RenderDiagnostic(const std::string &name, std::string_view text, const SourceSpan &span,
                             const std::string &headline, const std::vector<std::string> &notes = {});

// The library's texts of an error (BCCompiler_GetErrorHeadline and BCCompiler_GetErrorText).
struct LibraryErrorText {
  std::string headline;   // the message without its place
  std::string diagnosis;  // the real fault, "" when the message names it
  std::string hint;       // a replacement for the text at fault, "" for none
};

// The headline and notes of the last load's error, from the library's
// texts and record: the diagnosis where the library has one, else the
// headline completed by a short reason where the message says only "Syntax error" (or
// "Invalid type combination"), the name at fault where the message names
// none, and a hint for a known trap.
struct ErrorText {
  std::string headline;
  std::vector<std::string> notes;
};
ErrorText DescribeError(const LibraryErrorText &library, const BCCompilerError &error, const std::string &token);

// The diagnostic of one warning.
std::string RenderWarning(const std::string &name, std::string_view text, const BCCompilerWarning &warning);
// The same appended to `out`, with the source's lines read once
// (SourceLines), for many warnings.
void AppendWarning(std::string &out, const std::string &name, const SourceLineIndex &lines,
                   const BCCompilerWarning &warning);

}  // namespace orbeltool
