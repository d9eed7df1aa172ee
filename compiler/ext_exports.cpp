// The extension exports of liborbelc (orbel/orbelc_ext.h): the last error
// as numbers and its texts (the message without the place, the real fault, a fix), the warnings of the last load, the line map. Like the seven
// exports, each runs on the process-wide state and lets no exception out.
#include <orbel/orbelc_ext.h>

#include <string>

#include "compiler_state.h"
#include "emit/line_map.h"

extern "C" {

int32_t BCCompiler_GetErrorInfo(BCCompilerError *error) {
  if (!error) return 0;
  try {
    const orbelc::ErrorRecord record = orbelc::CurrentError(orbelc::State());
    error->code = int32_t(record.code);
    error->line = record.line;
    error->operand = record.operand;
    error->columnBegin = record.columnBegin;
    error->columnEnd = record.columnEnd;
    error->reason = int32_t(record.reason);
  } catch (...) {
    *error = BCCompilerError{BCCOMPILER_ERROR_OUT_OF_MEMORY, 0, -1, 0, 0, BCCOMPILER_REASON_NONE};
  }
  return 1;
}

const char *BCCompiler_GetErrorText(int32_t part) {
  // The text handed out last, valid until the next call.
  static std::string text;
  try {
    const orbelc::ErrorRecord record = orbelc::CurrentError(orbelc::State());
    switch (part) {
      case BCCOMPILER_TEXT_HEADLINE: text = orbelc::ErrorHeadline(record); break;
      case BCCOMPILER_TEXT_DIAGNOSIS: text = record.diagnosis; break;
      case BCCOMPILER_TEXT_HINT: text = record.hint; break;
      default: text.clear();
    }
    return text.c_str();
  } catch (...) {
    return part == BCCOMPILER_TEXT_HEADLINE ? "Out of memory" : "";
  }
}

int32_t BCCompiler_GetWarningCount(void) { return int32_t(orbelc::State().warnings.size()); }

int32_t BCCompiler_GetWarning(int32_t index, BCCompilerWarning *warning) {
  const orbelc::CompilerState &state = orbelc::State();
  if (!warning || index < 0 || size_t(index) >= state.warnings.size()) return 0;
  const orbelc::WarningRecord &record = state.warnings[size_t(index)];
  warning->code = int32_t(record.code);
  warning->line = record.line;
  warning->columnBegin = record.columnBegin;
  warning->columnEnd = record.columnEnd;
  warning->text = record.text.c_str();
  return 1;
}

int32_t BCCompiler_GetLineMap(const uint32_t **pairs) {
  try {
    orbelc::CompilerState &state = orbelc::State();
    state.lineMap = orbelc::BuildLineMap(state.commands);
    if (pairs) *pairs = state.lineMap.data();
    return int32_t(state.lineMap.size() / 2);
  } catch (...) {
    if (pairs) *pairs = nullptr;
    return 0;
  }
}

}  // extern "C"
