#include "document_analysis.h"

#include <cctype>

#include "diagnostic.h"

namespace orbeltool::lsp {

namespace {

// A 1-based line and column range from the compiler as a range of the
// text; the whole line where the compiler names no column.
TextRange RangeOf(const std::vector<std::string> &lines, int line, int columnBegin, int columnEnd) {
  TextRange range{line > 0 ? line - 1 : 0, 0, 0};
  const int length = size_t(range.line) < lines.size() ? int(lines[size_t(range.line)].size()) : 0;
  if (columnBegin > 0) {
    range.begin = std::min(columnBegin - 1, length);
    range.end = std::max(range.begin, std::min(columnEnd > columnBegin ? columnEnd - 1 : columnBegin, length));
  } else {
    range.end = length;
  }
  return range;
}

std::string ErrorMessage(BCCompilerContext *context, const std::string &text, const BCCompilerError &error) {
  LibraryErrorText library{BCCompilerCtx_GetErrorHeadline(context),
                           BCCompilerCtx_GetErrorText(context, BCCOMPILER_TEXT_DIAGNOSIS),
                           BCCompilerCtx_GetErrorText(context, BCCOMPILER_TEXT_HINT)};
  const std::string token = SpanText(text, SourceSpan{error.line, error.columnBegin, error.columnEnd});
  const ErrorText described = DescribeError(library, error, token);
  std::string message = described.headline;
  for (const std::string &note : described.notes) message += "\n" + note;
  return message;
}

// Whether blanking this line would make later lines fail for want of what
// it declares (a var, def or proc line, a label): recovery stops there.
bool Declares(const std::string &line) {
  size_t at = 0;
  while (at < line.size() && line[at] > 0 && line[at] <= ' ') ++at;
  size_t end = at;
  while (end < line.size() && !(line[end] > 0 && line[end] <= ' ')) ++end;
  const std::string first = line.substr(at, end - at);
  return first == "var" || first == "def" || first == "proc" || (!first.empty() && first.back() == ':');
}

std::string Join(const std::vector<std::string> &lines) {
  std::string text;
  for (size_t k = 0; k < lines.size(); ++k) text += (k ? "\n" : "") + lines[k];
  return text;
}

void CollectNames(BCCompilerContext *context, const std::vector<std::string> &lines, DocumentAnalysis &analysis) {
  const BCCompilerLabel *labels = nullptr;
  const int32_t count = BCCompilerCtx_GetLabels(context, &labels);
  for (int32_t k = 0; k < count; ++k)
    analysis.labels.push_back({labels[k].name, labels[k].kind, labels[k].address,
                               RangeOf(lines, labels[k].line, labels[k].columnBegin, labels[k].columnEnd), {}});
  const BCCompilerLabelReference *references = nullptr;
  const int32_t referenceCount = BCCompilerCtx_GetLabelReferences(context, &references);
  for (int32_t k = 0; k < referenceCount; ++k)
    if (references[k].label >= 0 && references[k].label < count)
      analysis.labels[size_t(references[k].label)].references.push_back(
          RangeOf(lines, references[k].line, references[k].columnBegin, references[k].columnEnd));
  const BCCompilerName *names = nullptr;
  const int32_t nameCount = BCCompilerCtx_GetNames(context, &names);
  for (int32_t k = 0; k < nameCount; ++k)
    analysis.names.push_back({names[k].name, names[k].kind, names[k].registerNumber, names[k].value,
                              RangeOf(lines, names[k].line, names[k].columnBegin, names[k].columnEnd), {}});
  const BCCompilerNameReference *uses = nullptr;
  const int32_t useCount = BCCompilerCtx_GetNameReferences(context, &uses);
  for (int32_t k = 0; k < useCount; ++k)
    if (uses[k].name >= 0 && uses[k].name < nameCount)
      analysis.names[size_t(uses[k].name)].references.push_back(
          RangeOf(lines, uses[k].line, uses[k].columnBegin, uses[k].columnEnd));
}

// The warnings of the last load.
std::vector<Problem> Warnings(BCCompilerContext *context, const std::vector<std::string> &lines) {
  std::vector<Problem> warnings;
  const int32_t count = BCCompilerCtx_GetWarningCount(context);
  for (int32_t k = 0; k < count; ++k) {
    BCCompilerWarning warning{};
    if (!BCCompilerCtx_GetWarning(context, k, &warning)) continue;
    const char *name = BCCompiler_WarningName(warning.code);
    warnings.push_back({RangeOf(lines, warning.line, warning.columnBegin, warning.columnEnd), true, warning.code,
                        name ? name : "", warning.text ? warning.text : ""});
  }
  return warnings;
}

}  // namespace

DocumentAnalysis AnalyzeDocument(BCCompilerContext *context, const std::string &text) {
  DocumentAnalysis analysis;
  analysis.scan = ScanSource(text);
  std::vector<std::string> lines = analysis.scan.lines;
  std::string loaded = text;
  for (int round = 0; round < kMaxReportedErrors; ++round) {
    if (BCCompilerCtx_LoadSource(context, loaded.c_str())) {
      int32_t size = 0;
      // The image is built as `orbel run` builds it, without compression:
      // only its failures matter here.
      if (BCCompilerCtx_CompileRawToMem(context, &size) || round > 0) break;
      BCCompilerError error{};
      BCCompilerCtx_GetErrorInfo(context, &error);
      if (error.code != BCCOMPILER_ERROR_NOTHING_TO_DO)
        analysis.problems.push_back({TextRange{}, false, error.code, "", BCCompilerCtx_GetErrorHeadline(context)});
      break;
    }
    BCCompilerError error{};
    BCCompilerCtx_GetErrorInfo(context, &error);
    analysis.problems.push_back({RangeOf(lines, error.line, error.columnBegin, error.columnEnd), false, error.code,
                                 "", ErrorMessage(context, loaded, error)});
    const size_t at = size_t(error.line - 1);
    if (error.line <= 0 || at >= lines.size() || lines[at].empty() || Declares(lines[at])) break;
    lines[at].clear();
    loaded = Join(lines);
  }
  // With errors, the program loaded is the document without its lines at
  // fault: the warnings of the whole program's shape (a label the removed
  // line jumped to, now unused) would be about a program no one wrote.
  const bool recovered = !analysis.problems.empty();
  for (const Problem &warning : Warnings(context, lines))
    if (!recovered || warning.code < BCCOMPILER_WARNING_NO_EFFECT) analysis.problems.push_back(warning);
  CollectNames(context, lines, analysis);
  return analysis;
}

}  // namespace orbeltool::lsp
