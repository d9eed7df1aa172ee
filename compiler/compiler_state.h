// One compilation state: what a load builds (the front end's LoadState) and
// what the exports keep beside it. Every compiler context owns one; the
// library keeps none of its own beyond the default context.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frontend/load_state.h"
#include "optimizer/optimizer.h"

namespace orbelc {

struct CompilerState : LoadState {
  std::vector<uint32_t> lineMap;       // scratch copy handed out by BCCompiler_GetLineMap
  std::vector<uint8_t> lastImage;
  bool hasLastImage = false;
  std::string listingText;
  std::string errorText;  // scratch copy handed out by BCCompiler_GetLastError
  std::string headlineText;  // handed out by BCCompiler_GetErrorHeadline
  std::string errorPartText;  // handed out by BCCompiler_GetErrorText
  bool noProgram = false;
  // The last load succeeded, so the names it recorded (variables, labels,
  // references) belong to the program; a failed load leaves the empty
  // program, whatever later errors (a missing file) say.
  bool programNamed = false;
  // What the optimizer did to the registers the load numbered; its
  // renumbering is empty until the program is optimized (the numbers are
  // then the load's own).
  RegisterTracking registers;
};

// Builds the optimizer's rule table (once, for every state to share).
void InitLibrary();

// Empties the compilation state before a new source is loaded.
void ResetCompiler(CompilerState &state);

// After a failure that leaves no program (running out of memory): the empty
// program, and nothing that refers to the one before.
void DropProgram(CompilerState &state);

// The record of lastError (every error site keeps one beside its message).
ErrorRecord CurrentError(const CompilerState &state);

}  // namespace orbelc
