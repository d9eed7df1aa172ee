// What a BCCompilerContext is: one compilation state and the lists its
// exports hand out, so that contexts on different threads share nothing.
// The guard that keeps exceptions inside the library is here too, since
// every export runs through it.
#pragma once

#include <orbel/orbelc_ext.h>

#include <vector>

#include "compiler_state.h"

struct BCCompilerContext {
  orbelc::CompilerState state;
  // The lists of the last BCCompilerCtx_GetVariables, GetVariableInfo,
  // GetValueGaps, GetLabels, GetLabelReferences, GetNames and GetNameReferences; their names point into the state, which keeps them until the
  // next load.
  std::vector<BCCompilerVariable> variables;
  std::vector<BCCompilerVariableInfo> variableInfo;
  std::vector<BCCompilerValueGap> valueGaps;
  std::vector<BCCompilerLabel> labels;
  std::vector<BCCompilerLabelReference> labelReferences;
  std::vector<BCCompilerName> names;
  std::vector<BCCompilerNameReference> nameReferences;
};

namespace orbelc {

// The context of the seven exports of orbelc.h, made at library load.
BCCompilerContext *DefaultContext();

// Runs `work` on the context's state; a null context gives `failed`, and so
// does an allocation failure (the only exception the compiler can meet),
// which also empties the program and leaves "Out of memory".
template <typename Result, typename Work>
Result Guarded(BCCompilerContext *context, Result failed, Work work) {
  if (!context) return failed;
  try {
    return work(context->state);
  } catch (...) {
    try {
      DropProgram(context->state);
      orbelc::ReportError(context->state, orbelc::ErrorCode::OutOfMemory);
    } catch (...) {
    }
    return failed;
  }
}

}  // namespace orbelc
