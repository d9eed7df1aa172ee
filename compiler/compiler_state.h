// One compilation state: what a load builds (the front end's LoadState) and
// what the exports keep beside it. Every compiler context owns one; the
// library keeps none of its own beyond the default context.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frontend/load_state.h"

namespace orbelc {

struct CompilerState : LoadState {
  std::vector<uint32_t> lineMap;       // scratch copy handed out by BCCompiler_GetLineMap
  std::vector<uint8_t> lastImage;
  bool hasLastImage = false;
  std::string listingText;
  std::string errorText;  // scratch copy handed out by BCCompiler_GetLastError
  bool noProgram = false;
  // For each register the load numbered (0..declared count - 1), its number
  // in the program as compiled: the same until the optimizer renumbers
  // registers, -1 once it removed every use of the register.
  std::vector<int32_t> compiledRegister;
};

// Builds the optimizer's rule table (once, for every state to share).
void InitLibrary();

// Empties the compilation state before a new source is loaded.
void ResetCompiler(CompilerState &state);

// After a failure that leaves no program (running out of memory): the empty
// program, and nothing that refers to the one before.
void DropProgram(CompilerState &state);

// The record of lastError: the one kept with it, or, for a message set
// without one, the record read back from the message.
ErrorRecord CurrentError(const CompilerState &state);

}  // namespace orbelc
