/*
 * Turns the compiler's error and warning records into printable text: a heading with the place,
 * the source line and a caret under the text at fault. For an error, DescribeError chooses the
 * headline and at most one hint, partly from the constant table kReasons, and RenderDiagnostic
 * lays the result out around the source line. Warnings take their text and name straight from the
 * record. AppendWarning produces the same layout in a caller's buffer from a prepared line index,
 * and both ways draw the caret with AppendCaretLine. Columns count bytes from 1, while the caret
 * line counts characters.
 */
#include "diagnostic.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "source_text.h"

namespace orbeltool {
namespace {

// What the tool says for each reason code: the short reason that completes a
// bare "Syntax error", and the hint for a known trap ($ is the text at fault,
// lower-cased where the compiler reads it so). The first entry of the reason
// whose error code matches (0: any) applies.
struct ReasonText {
  int32_t reason;
  const char *reasonText;  // nullptr: the message says enough
  const char *hint;        // nullptr: no hint
  int32_t code = 0;
  // Applies to the token only as it is put into the hint; a headline shows the token unchanged.
  bool lowerToken = false;
};

// Order matters where a reason has several entries: the case mismatch entry without a code must
// stay after the two with one, or it would match first and give the def constant hint for
// variables and labels too.
constexpr ReasonText kReasons[] = {
    {BCCOMPILER_REASON_UNBALANCED_BRACKET, "unbalanced bracket", nullptr},
    {BCCOMPILER_REASON_MISSING_OPERAND, "missing operand", nullptr},
    {BCCOMPILER_REASON_BAD_NUMBER_START, "a number cannot start with this character", nullptr},
    {BCCOMPILER_REASON_TYPE_MIX, "u, i and f values mixed in one expression",
     "convert with itf or fti first, or keep the expression in one type"},
    {BCCOMPILER_REASON_UNKNOWN_NAME, "unknown name", nullptr},
    {BCCOMPILER_REASON_BARE_NEGATIVE, "negative immediate without quotes",
     "a negative immediate is written in quotes: \"$\""},
    {BCCOMPILER_REASON_BARE_EXPONENT, "float with an exponent without quotes",
     "a float with an exponent is written in quotes: \"$\""},
    // Variable and label references are read in lower case; the other
    // names a case mismatch is found for are def constants (as an operand,
    // "Invalid numeric format"; inside a brace group, "Syntax error"),
    // whose references are matched as written.
    {BCCOMPILER_REASON_CASE_MISMATCH, "unknown name",
     "declared names keep their case but references are lower-cased: declare '$' in lower case",
     BCCOMPILER_ERROR_UNKNOWN_VARIABLE, true},
    {BCCOMPILER_REASON_CASE_MISMATCH, "unknown name",
     "declared names keep their case but references are lower-cased: declare '$' in lower case",
     BCCOMPILER_ERROR_MISSING_LABEL, true},
    {BCCOMPILER_REASON_CASE_MISMATCH, "unknown name",
     "def constants are matched exactly as written: spell '$' as its def does"},
    {BCCOMPILER_REASON_BAD_CHARACTER, "a character the language does not use here", nullptr},
    {BCCOMPILER_REASON_BAD_OPERATOR, "unknown or misplaced operator", nullptr},
};

// The result points into the constant table, so it stays valid, and is nullptr for a reason
// without an entry; DescribeError checks for that.
const ReasonText *FindReason(int32_t reason, int32_t code) {
  for (const ReasonText &entry : kReasons)
    if (entry.reason == reason && (entry.code == 0 || entry.code == code)) return &entry;
  return nullptr;
}

// The errors whose message names nothing: the text at fault completes them.
bool NamesNothing(int32_t code) {
  return code == BCCOMPILER_ERROR_UNKNOWN_VARIABLE || code == BCCOMPILER_ERROR_VARIABLE_NAME ||
         code == BCCOMPILER_ERROR_NUMERIC_FORMAT;
}

std::string Replace(std::string text, const std::string &with) {
  for (size_t at; (at = text.find('$')) != std::string::npos;) text.replace(at, 1, with);
  return text;
}

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// the bytes of non-ASCII text are where char is signed.
std::string Lower(std::string text) {
  for (char &c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// True for the UTF-8 bytes of the form 10xxxxxx. In the pair C3 A9, C3 masks to C0 and counts as a
// character, A9 masks to 80 and does not.
bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::string SpanText(std::string_view text, const SourceSpan &span) {
  if (span.line <= 0 || span.columnBegin <= 0 || span.columnEnd <= span.columnBegin) return "";
  std::optional<std::string> lineText = SourceLine(text, span.line);
  // Checked before substr, which throws when it starts past the end. An end column beyond the line
  // needs no check, since substr stops at the line's end: columns 5 to 8 take three bytes from
  // offset 4.
  if (!lineText || static_cast<size_t>(span.columnBegin) > lineText->size()) return "";
  const size_t begin = static_cast<size_t>(span.columnBegin - 1);
  return lineText->substr(begin, static_cast<size_t>(span.columnEnd - span.columnBegin));
}

namespace {

// Appends to `caret` without clearing it, so a caller can put the indent, or a whole report, in
// front.
void AppendCaretLine(std::string &caret, std::string_view lineText, const SourceSpan &span) {
  const size_t begin = std::min(static_cast<size_t>(span.columnBegin - 1), lineText.size());
  // The end is at least one past the beginning, so an empty or missing range still gets its '^'.
  // Columns 3 to 6 give begin 2 and end 5: two blanks, '^' and two '~'. With a column past the
  // line, begin is the line's size and neither loop reads beyond the text.
  const size_t end = std::max(begin + 1, std::min(static_cast<size_t>(std::max(span.columnEnd - 1, 0)), lineText.size()));
  for (size_t i = 0; i < begin; ++i) {
    // Copying the tab keeps the caret aligned whatever tab width the terminal uses.
    if (lineText[i] == '\t') caret += '\t';
    else if (!IsContinuationByte(lineText[i])) caret += ' ';
  }
  caret += '^';
  // Starting after the first byte also passes over the rest of a multi-byte first character, which
  // the '^' already stands for.
  for (size_t i = begin + 1; i < end; ++i)
    if (!IsContinuationByte(lineText[i])) caret += '~';
}

}  // namespace

std::string CaretLine(const std::string &lineText, const SourceSpan &span) {
  std::string caret;
  AppendCaretLine(caret, lineText, span);
  return caret;
}

namespace {

// RenderDiagnostic with the span's source line, if there is one.
std::string RenderWithLine(const std::string &name, const std::optional<std::string> &lineText, const SourceSpan &span,
                           const std::string &headline, const std::vector<std::string> &notes) {
  std::string out = name;
  // The place is printed only with a source line to show, so a span whose line was not found gives
  // just "NAME: headline".
  if (lineText) {
    out += ":" + std::to_string(span.line);
    if (span.columnBegin > 0) out += ":" + std::to_string(span.columnBegin);
  }
  out += ": " + headline + "\n";
  if (lineText) {
    out += "    " + *lineText + "\n";
    // The indent must equal the source line's, or the caret would point at the wrong column.
    if (span.columnBegin > 0) out += "    " + CaretLine(*lineText, span) + "\n";
  }
  for (const std::string &note : notes) out += "    " + note + "\n";
  return out;
}

// The heading of a warning: its text and the name that turns it off (-Wno-NAME).
std::string WarningHeadline(const BCCompilerWarning &warning) {
  // Both the name and the text may be null: a missing name drops the bracketed part, a missing
  // text leaves it empty.
  const char *warningName = BCCompiler_WarningName(warning.code);
  return std::string("warning: ") + (warning.text ? warning.text : "") +
         (warningName ? std::string(" [-W") + warningName + "]" : "");
}

}  // namespace

std::string RenderDiagnostic(const std::string &name, std::string_view text, const SourceSpan &span,
                             const std::string &headline, const std::vector<std::string> &notes) {
  return RenderWithLine(name, span.line > 0 ? SourceLine(text, span.line) : std::nullopt, span, headline, notes);
}

ErrorText DescribeError(const LibraryErrorText &library, const BCCompilerError &error, const std::string &token) {
  ErrorText result;
  // A diagnosis from the library replaces the headline outright, and the reason table and the
  // token are then not consulted.
  if (!library.diagnosis.empty()) {
    result.headline = library.diagnosis;
    if (!library.hint.empty()) result.notes.push_back("hint: write " + library.hint);
    return result;
  }
  result.headline = library.headline;
  const ReasonText *reason = FindReason(error.reason, error.code);
  // For these two codes the table's short reason completes the headline; a reason text under
  // another code is not shown, though its hint still can be.
  const bool bare = error.code == BCCOMPILER_ERROR_SYNTAX || error.code == BCCOMPILER_ERROR_TYPE_COMBINATION;
  if (bare && reason != nullptr && reason->reasonText != nullptr)
    result.headline += std::string(": ") + reason->reasonText;
  else if (NamesNothing(error.code) && !token.empty())
    result.headline += ": " + token;
  // One hint at most, the library's replacement first. Otherwise the table's hint is filled in
  // with the token, so a bare -5 yields "$" as "-5". Without a token, only a hint that has no '$'
  // is used, so the placeholder never reaches the user.
  if (!library.hint.empty())
    result.notes.push_back("hint: write " + library.hint);
  else if (reason != nullptr && reason->hint != nullptr && !token.empty())
    result.notes.push_back(std::string("hint: ") +
                           Replace(reason->hint, reason->lowerToken ? Lower(token) : token));
  else if (reason != nullptr && reason->hint != nullptr && std::string(reason->hint).find('$') == std::string::npos)
    result.notes.push_back(std::string("hint: ") + reason->hint);
  return result;
}

std::string RenderWarning(const std::string &name, std::string_view text, const BCCompilerWarning &warning) {
  const SourceSpan span{warning.line, warning.columnBegin, warning.columnEnd};
  return RenderDiagnostic(name, text, span, WarningHeadline(warning));
}

// The layout repeats WarningHeadline and RenderWithLine piece by piece, so a change to either must
// be made here as well.
void AppendWarning(std::string &out, const std::string &name, const SourceLineIndex &lines,
                   const BCCompilerWarning &warning) {
  // RenderWithLine's text, written in place: a source may have many thousands.
  const SourceSpan span{warning.line, warning.columnBegin, warning.columnEnd};
  // The sign is tested before the cast, as a negative line would become a huge index. A line
  // outside the index leaves only the heading without a place.
  const bool hasLine = warning.line > 0 && static_cast<size_t>(warning.line) <= lines.size();
  out += name;
  if (hasLine) {
    out += ':';
    out += std::to_string(span.line);
    if (span.columnBegin > 0) {
      out += ':';
      out += std::to_string(span.columnBegin);
    }
  }
  out += ": warning: ";
  if (warning.text) out += warning.text;
  if (const char *warningName = BCCompiler_WarningName(warning.code)) {
    out += " [-W";
    out += warningName;
    out += ']';
  }
  out += '\n';
  if (!hasLine) return;
  const std::string_view lineText = lines.Line(static_cast<size_t>(warning.line));
  out += "    ";
  out += lineText;
  out += '\n';
  // A warning with a line but no column ends after the source line.
  if (span.columnBegin <= 0) return;
  out += "    ";
  AppendCaretLine(out, lineText, span);
  out += '\n';
}

}  // namespace orbeltool
