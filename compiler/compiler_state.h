// The compiler's single process-wide state: what a load builds (the front
// end's LoadState) and what the exports keep beside it.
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
};

// The process-wide state (created on first use, i.e. at library load).
CompilerState &State();

// Library load: creates the process-wide state and builds the optimizer's
// rule table. Library unload: releases the state.
void InitLibrary();
void ShutdownLibrary();

// Empties the compilation state before a new source is loaded.
void ResetCompiler(CompilerState &state);

// The record of lastError (every error site keeps one beside its message).
ErrorRecord CurrentError(const CompilerState &state);

}  // namespace orbelc
