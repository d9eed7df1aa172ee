// The extension exports of liborbelc (orbel/orbelc_ext.h): the last error
// as numbers, its message without the place and its diagnosis and hint, the
// warnings of the last load, the line map, the labels and their references,
// the variables and constants and their uses.
// Each has a per-context form; the plain form runs on the default context.
// No exception leaves the library.
#include <orbel/orbelc_ext.h>

#include "compiler_api.h"
#include "compiler_context.h"
#include "emit/line_map.h"

namespace {

// Every kind other than Procedure and Anonymous is reported as a plain label.
int32_t KindCode(orbelc::LabelKind kind) {
  switch (kind) {
    case orbelc::LabelKind::Procedure: return BCCOMPILER_LABEL_PROCEDURE;
    case orbelc::LabelKind::Anonymous: return BCCOMPILER_LABEL_ANONYMOUS;
    default: return BCCOMPILER_LABEL_PLAIN;
  }
}

}  // namespace

extern "C" {

// Returns 0 and leaves `error` untouched when either pointer is null. Otherwise the result is 1,
// even if fetching the record throws: the catch then fills in an out-of-memory error with operand
// -1 and zero line and columns, so the caller has a complete structure in both cases.
int32_t BCCompilerCtx_GetErrorInfo(BCCompilerContext *context, BCCompilerError *error) {
  if (!error || !context) return 0;
  try {
    const orbelc::ErrorRecord record = orbelc::CurrentError(context->state);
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

int32_t BCCompilerCtx_GetWarningCount(BCCompilerContext *context) {
  return context ? int32_t(context->state.warnings.size()) : 0;
}

// The text is kept in the compiler state so that the returned pointer outlives this call. The next
// headline request on the same context overwrites it, so a caller that needs it longer must copy
// it.
const char *BCCompilerCtx_GetErrorHeadline(BCCompilerContext *context) {
  if (!context) return "";
  try {
    orbelc::CompilerState &state = context->state;
    state.headlineText = orbelc::ErrorHeadline(orbelc::CurrentError(state));
    return state.headlineText.c_str();
  } catch (...) {
    // A literal needs no allocation, so it can still be returned when building the headline has
    // failed.
    return "Out of memory";
  }
}

// Both parts share one buffer: asking for the hint replaces a diagnosis fetched before it, so copy
// the first before requesting the second. A part number that is neither of the two gives an empty
// string.
const char *BCCompilerCtx_GetErrorText(BCCompilerContext *context, int32_t part) {
  if (!context) return "";
  try {
    orbelc::CompilerState &state = context->state;
    const orbelc::ErrorRecord record = orbelc::CurrentError(state);
    state.errorPartText = part == BCCOMPILER_TEXT_DIAGNOSIS ? record.diagnosis
                          : part == BCCOMPILER_TEXT_HINT    ? record.hint
                                                            : std::string();
    return state.errorPartText.c_str();
  } catch (...) {
    return "";
  }
}

int32_t BCCompilerCtx_GetWarning(BCCompilerContext *context, int32_t index, BCCompilerWarning *warning) {
  // The negative test has to come before the cast, which would turn -1 into a huge unsigned index.
  // With two warnings, indices 0 and 1 pass and 2 returns 0 without touching `warning`.
  if (!context || !warning || index < 0 || size_t(index) >= context->state.warnings.size()) return 0;
  const orbelc::WarningRecord &record = context->state.warnings[size_t(index)];
  warning->code = int32_t(record.code);
  warning->line = record.line;
  warning->columnBegin = record.columnBegin;
  warning->columnEnd = record.columnEnd;
  // Passes on the record's own character pointer; the text is not copied for the caller.
  warning->text = record.text.data();
  return 1;
}

int32_t BCCompilerCtx_GetLineMap(BCCompilerContext *context, const uint32_t **pairs) {
  // Cleared before anything can fail, so a caller that gets 0 through the null check or the catch
  // does not keep a stale pointer. `pairs` may be null when just the count is wanted.
  if (pairs) *pairs = nullptr;
  if (!context) return 0;
  try {
    orbelc::CompilerState &state = context->state;
    // The map is rebuilt on every call and stored in the state, which owns the memory handed out;
    // a pointer from an earlier call must not be used after this.
    state.lineMap = orbelc::BuildLineMap(state.commands);
    if (pairs) *pairs = state.lineMap.data();
    // Two numbers make one entry, so a vector of six values is reported as three pairs.
    return int32_t(state.lineMap.size() / 2);
  } catch (...) {
    return 0;
  }
}

int32_t BCCompilerCtx_GetLabels(BCCompilerContext *context, const BCCompilerLabel **labels) {
  if (labels) *labels = nullptr;
  if (!context) return 0;
  try {
    std::vector<BCCompilerLabel> &list = context->labels;
    // The context owns this list and refills it on each call, which ends the life of the array
    // returned before.
    list.clear();
    for (const orbelc::CompiledLabel &label : orbelc::LabelsAsCompiled(context->state)) {
      const orbelc::LabelDefinition &definition = *label.definition;
      // The name is a pointer into the definition, not a copy, so it holds only as long as that
      // definition stays unchanged.
      list.push_back({definition.name.c_str(), KindCode(definition.kind), label.address, definition.line,
                      definition.columnBegin, definition.columnEnd});
    }
    // Published after the loop has finished, so an exception halfway through leaves the caller
    // with null and 0 rather than a partly filled list.
    if (labels) *labels = list.data();
    return int32_t(list.size());
  } catch (...) {
    return 0;
  }
}

int32_t BCCompilerCtx_GetLabelReferences(BCCompilerContext *context, const BCCompilerLabelReference **references) {
  if (references) *references = nullptr;
  if (!context) return 0;
  try {
    // Kept apart from the list of labels, so a caller can hold the labels and their references at
    // the same time.
    std::vector<BCCompilerLabelReference> &list = context->labelReferences;
    list.clear();
    for (const orbelc::CompiledLabelReference &entry : orbelc::LabelReferences(context->state)) {
      const orbelc::LabelReference &reference = *entry.reference;
      list.push_back({entry.label, reference.line, reference.columnBegin, reference.columnEnd});
    }
    if (references) *references = list.data();
    return int32_t(list.size());
  } catch (...) {
    return 0;
  }
}

int32_t BCCompilerCtx_GetNames(BCCompilerContext *context, const BCCompilerName **names) {
  if (names) *names = nullptr;
  if (!context) return 0;
  try {
    std::vector<BCCompilerName> &list = context->names;
    list.clear();
    for (const orbelc::CompiledName &entry : orbelc::NamesAsCompiled(context->state)) {
      const orbelc::NameDefinition &definition = *entry.definition;
      // Whatever is not a Constant is reported as a variable.
      const bool constant = definition.kind == orbelc::NameKind::Constant;
      // Name and value both point into the definition and share its lifetime. The columns come
      // from the compiled entry, while line and register number come from the definition.
      list.push_back({definition.name.c_str(), constant ? BCCOMPILER_NAME_CONSTANT : BCCOMPILER_NAME_VARIABLE,
                      definition.registerNumber, definition.line, entry.columnBegin, entry.columnEnd,
                      definition.value.c_str()});
    }
    if (names) *names = list.data();
    return int32_t(list.size());
  } catch (...) {
    return 0;
  }
}

int32_t BCCompilerCtx_GetNameReferences(BCCompilerContext *context, const BCCompilerNameReference **references) {
  if (references) *references = nullptr;
  if (!context) return 0;
  try {
    // As with the other lists, the array lives in the context until the next call of this function
    // on it.
    std::vector<BCCompilerNameReference> &list = context->nameReferences;
    list.clear();
    for (const orbelc::CompiledNameReference &entry : orbelc::NameReferences(context->state))
      list.push_back({entry.name, entry.line, entry.columnBegin, entry.columnEnd});
    if (references) *references = list.data();
    return int32_t(list.size());
  } catch (...) {
    return 0;
  }
}

// The plain forms add no checks of their own; null arguments and exceptions are dealt with in the
// per-context forms. Their results live in the default context, so a per-context call on that same
// context replaces them too.
int32_t BCCompiler_GetErrorInfo(BCCompilerError *error) {
  return BCCompilerCtx_GetErrorInfo(orbelc::DefaultContext(), error);
}

const char *BCCompiler_GetErrorHeadline(void) { return BCCompilerCtx_GetErrorHeadline(orbelc::DefaultContext()); }

const char *BCCompiler_GetErrorText(int32_t part) {
  return BCCompilerCtx_GetErrorText(orbelc::DefaultContext(), part);
}

int32_t BCCompiler_GetWarningCount(void) { return BCCompilerCtx_GetWarningCount(orbelc::DefaultContext()); }

// The one export here that needs no context, since the name depends on the code alone.
const char *BCCompiler_WarningName(int32_t code) { return orbelc::WarningName(code); }

int32_t BCCompiler_GetWarning(int32_t index, BCCompilerWarning *warning) {
  return BCCompilerCtx_GetWarning(orbelc::DefaultContext(), index, warning);
}

int32_t BCCompiler_GetLineMap(const uint32_t **pairs) {
  return BCCompilerCtx_GetLineMap(orbelc::DefaultContext(), pairs);
}

int32_t BCCompiler_GetLabels(const BCCompilerLabel **labels) {
  return BCCompilerCtx_GetLabels(orbelc::DefaultContext(), labels);
}

int32_t BCCompiler_GetLabelReferences(const BCCompilerLabelReference **references) {
  return BCCompilerCtx_GetLabelReferences(orbelc::DefaultContext(), references);
}

int32_t BCCompiler_GetNames(const BCCompilerName **names) {
  return BCCompilerCtx_GetNames(orbelc::DefaultContext(), names);
}

int32_t BCCompiler_GetNameReferences(const BCCompilerNameReference **references) {
  return BCCompilerCtx_GetNameReferences(orbelc::DefaultContext(), references);
}

}  // extern "C"
