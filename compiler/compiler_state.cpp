// Library load, the reset that starts every load, and the error record.
#include "compiler_state.h"

#include "optimizer/optimizer.h"

namespace orbelc {

void InitLibrary() { BuildRuleTable(); }

void ResetCompiler(CompilerState &state) {
  ResetLoadState(state);
  std::vector<uint8_t>().swap(state.lastImage);
  state.hasLastImage = false;
  state.registers = RegisterTracking{};
  state.noProgram = true;
}

void DropProgram(CompilerState &state) {
  state.programNamed = false;
  state.commands.clear();
  state.labelFixups.clear();
  state.labelDefinitions.clear();
  state.registers = RegisterTracking{};
}

ErrorRecord CurrentError(const CompilerState &state) { return state.error; }

}  // namespace orbelc
