// The process-wide CompilerState, library load and unload, and the reset that
// starts every load.
#include "compiler_state.h"

#include "optimizer/optimizer.h"

namespace orbelc {
namespace {

// Owned by InitLibrary/ShutdownLibrary rather than a function-local static,
// so unloading never races a static destructor.
CompilerState *processState = nullptr;

}  // namespace

CompilerState &State() {
  if (!processState) processState = new CompilerState();
  return *processState;
}

void InitLibrary() {
  CompilerState &state = State();
  ResetExpressionContext(state.expression);
  state.variableCount = 0;
  state.anonymousLabelCounter = 1;
  state.lastError = "No error";
  state.error = ErrorRecord{};
  state.warnings.clear();
  state.lastImage.clear();
  state.hasLastImage = false;
  state.noProgram = false;
  BuildRuleTable();
}

void ShutdownLibrary() {
  delete processState;
  processState = nullptr;
}

void ResetCompiler(CompilerState &state) {
  ResetLoadState(state);
  std::vector<uint8_t>().swap(state.lastImage);
  state.hasLastImage = false;
  state.noProgram = true;
}

ErrorRecord CurrentError(const CompilerState &state) { return state.error; }

}  // namespace orbelc
