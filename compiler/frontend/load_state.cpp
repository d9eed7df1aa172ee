// The reset that starts every load, and the Command nodes kept between loads.
#include "load_state.h"

#include <utility>

namespace orbelc {

// Fixups and label definitions point into Command nodes, so they are emptied together with the
// program.
void ResetLoadState(LoadState &state) {
  state.variableCount = 0;
  state.anonymousLabelCounter = 1;
  RecycleCommands(state);
  state.sourceLines.clear();
  state.labelFixups.clear();
  state.variableMap.clear();
  state.labelMap.clear();
  state.constantMap.clear();
  state.labelDefinitions.clear();
  state.labelReferences.clear();
  state.nameDefinitions.clear();
  state.definitionOfRegister.clear();
  state.constantDefinitions.clear();
  state.nameUses.clear();
  ResetExpressionContext(state.expression);
  state.expansions.commands.clear();
  state.constantSubstitutions = 0;
  state.lastError = "No error";
  state.error = ErrorRecord{};
  // Warning records only view their texts, so both go together.
  state.warnings.clear();
  state.warningTexts.Clear();
}

// A spare node still holds an old Command and is blanked first. Splicing relinks it without moving
// it, so `node` stays valid and now belongs to `commands`.
CommandList::iterator NewCommand(LoadState &state, CommandList::iterator position) {
  if (state.spareCommands.empty()) return state.commands.emplace(position);
  const CommandList::iterator node = state.spareCommands.begin();
  *node = Command{};
  state.commands.splice(position, state.spareCommands, node);
  return node;
}

// The node goes to the front, where NewCommand looks first, so a run of lines without a Command
// reuses one node.
void DropCommand(LoadState &state, CommandList::iterator command) {
  state.spareCommands.splice(state.spareCommands.begin(), state.commands, command);
}

void RecycleCommands(LoadState &state) { state.spareCommands.splice(state.spareCommands.end(), state.commands); }

void ReportError(LoadState &state, const ErrorRecord &record) {
  state.lastError = ErrorMessage(record);
  state.error = record;
}

// Line and operand keep their defaults, 0 and -1, so this suits codes whose message names no
// place.
void ReportError(LoadState &state, ErrorCode code, std::string name) {
  ErrorRecord record;
  record.code = code;
  record.name = std::move(name);
  ReportError(state, record);
}

}  // namespace orbelc
