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
  state.variableCount = 0;
  state.anonymousLabelCounter = 1;
  RecycleCommands(state);
  state.sourceLines.clear();
  state.labelFixups.clear();
  state.variableMap.clear();
  state.labelMap.clear();
  state.constantMap.clear();
  ResetExpressionContext(state.expression);
  state.lastError = "No error";
  state.error = ErrorRecord{};
  state.warnings.clear();
  std::vector<uint8_t>().swap(state.lastImage);
  state.hasLastImage = false;
  state.noProgram = true;
}

CommandList::iterator NewCommand(CompilerState &state, CommandList::iterator position) {
  if (state.spareCommands.empty()) return state.commands.emplace(position);
  const CommandList::iterator node = state.spareCommands.begin();
  *node = Command{};
  state.commands.splice(position, state.spareCommands, node);
  return node;
}

void DropCommand(CompilerState &state, CommandList::iterator command) {
  state.spareCommands.splice(state.spareCommands.begin(), state.commands, command);
}

void RecycleCommands(CompilerState &state) { state.spareCommands.splice(state.spareCommands.end(), state.commands); }

void ReportError(CompilerState &state, const ErrorRecord &record) {
  state.lastError = ErrorMessage(record);
  state.error = record;
}

ErrorRecord CurrentError(const CompilerState &state) {
  if (state.error.code != ErrorCode::None && ErrorMessage(state.error) == state.lastError) return state.error;
  return RecordOfMessage(state.lastError);
}

}  // namespace orbelc
