// The variables of the program as compiled, for debuggers that show
// registers by the names of the source: BCCompiler_GetVariables (the
// variables the image keeps, by their registers there) and
// BCCompiler_GetVariableInfo (every name, with what became of it) and
// BCCompiler_GetValueGaps (where an optimized register lags its variable).
#include <orbel/orbelc_ext.h>

#include <algorithm>
#include <vector>

#include "compiler_api.h"
#include "compiler_context.h"

extern "C" {

// The list lives in the context, so the pointer handed out holds only until the next call on the
// same context refills it. The names are pointers, not copies.
int32_t BCCompilerCtx_GetVariables(BCCompilerContext *context, const BCCompilerVariable **variables) {
  // Cleared before anything can fail, so a caller who gets 0 from a null context or an exception
  // holds no stale pointer.
  if (variables) *variables = nullptr;
  if (!context) return 0;
  try {
    std::vector<BCCompilerVariable> &list = context->variables;
    list.clear();
    // A negative register means the image keeps none for the variable; such entries are left out
    // here and flagged in BCCompilerCtx_GetVariableInfo.
    for (const orbelc::CompiledVariable &variable : orbelc::VariablesAsCompiled(context->state))
      if (variable.compiledRegister >= 0) list.push_back({variable.name.data(), variable.compiledRegister});
    // std::sort is not stable: variables that share a register come out in no particular order.
    std::sort(list.begin(), list.end(), [](const BCCompilerVariable &a, const BCCompilerVariable &b) {
      return a.registerNumber < b.registerNumber;
    });
    if (variables) *variables = list.data();
    return static_cast<int32_t>(list.size());
  } catch (...) {
    // No exception may cross the C interface; a failure therefore looks like an empty list.
    return 0;
  }
}

// Keeps the order of VariablesAsCompiled, unsorted, and fills a vector of its own, so a list from
// BCCompilerCtx_GetVariables stays valid.
int32_t BCCompilerCtx_GetVariableInfo(BCCompilerContext *context, const BCCompilerVariableInfo **variables) {
  if (variables) *variables = nullptr;
  if (!context) return 0;
  try {
    std::vector<BCCompilerVariableInfo> &list = context->variableInfo;
    list.clear();
    for (const orbelc::CompiledVariable &variable : orbelc::VariablesAsCompiled(context->state)) {
      int32_t flags = variable.temporary ? BCCOMPILER_VARIABLE_TEMPORARY : 0;
      // The flags combine: a temporary with compiledRegister -1 carries both, and its
      // declaredRegister is still reported.
      if (variable.compiledRegister < 0) flags |= BCCOMPILER_VARIABLE_OPTIMIZED_OUT;
      list.push_back({variable.name.data(), variable.compiledRegister, variable.declaredRegister, flags});
    }
    if (variables) *variables = list.data();
    return static_cast<int32_t>(list.size());
  } catch (...) {
    return 0;
  }
}

// Each gap runs from begin up to but not including end, so end may equal the size of the
// instruction stream.
int32_t BCCompilerCtx_GetValueGaps(BCCompilerContext *context, const BCCompilerValueGap **gaps) {
  if (gaps) *gaps = nullptr;
  if (!context) return 0;
  try {
    std::vector<BCCompilerValueGap> &list = context->valueGaps;
    list.clear();
    for (const orbelc::ValueGap &gap : orbelc::ValueGaps(context->state))
      list.push_back({gap.registerNumber, uint32_t(gap.begin), uint32_t(gap.end)});
    if (gaps) *gaps = list.data();
    return static_cast<int32_t>(list.size());
  } catch (...) {
    return 0;
  }
}

// Shares the default context's list with callers that pass that context explicitly, so either call
// replaces the other's result.
int32_t BCCompiler_GetVariables(const BCCompilerVariable **variables) {
  return BCCompilerCtx_GetVariables(orbelc::DefaultContext(), variables);
}

int32_t BCCompiler_GetVariableInfo(const BCCompilerVariableInfo **variables) {
  return BCCompilerCtx_GetVariableInfo(orbelc::DefaultContext(), variables);
}

int32_t BCCompiler_GetValueGaps(const BCCompilerValueGap **gaps) {
  return BCCompilerCtx_GetValueGaps(orbelc::DefaultContext(), gaps);
}

}  // extern "C"
