// BCCompiler_GetVariables: the variable names of the current program, for
// debuggers that show registers by the names of the source.
#include <orbel/orbelc_ext.h>

#include <algorithm>
#include <vector>

#include "compiler_state.h"

namespace {

// The list handed out last; its names point into the compiler's variable
// map, which stays unchanged until the next load.
std::vector<BCCompilerVariable> &VariableList() {
  static std::vector<BCCompilerVariable> list;
  return list;
}

}  // namespace

extern "C" int32_t BCCompiler_GetVariables(const BCCompilerVariable **variables) {
  try {
    std::vector<BCCompilerVariable> &list = VariableList();
    list.clear();
    const orbelc::CompilerState &state = orbelc::State();
    // A failed load leaves the empty program; the names it declared before
    // the error belong to no program.
    if (!orbelc::IsSourceError(state.error.code))
      for (const auto &[name, registerNumber] : state.variableMap) list.push_back({name.c_str(), registerNumber});
    std::sort(list.begin(), list.end(), [](const BCCompilerVariable &a, const BCCompilerVariable &b) {
      return a.registerNumber < b.registerNumber;
    });
    if (variables) *variables = list.data();
    return static_cast<int32_t>(list.size());
  } catch (...) {
    if (variables) *variables = nullptr;
    return 0;
  }
}
