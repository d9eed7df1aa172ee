// The compiler's single process-wide state.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "error_record.h"
#include "expressions/expression_context.h"
#include "frontend/command.h"
#include "frontend/source_lines.h"
#include "instruction_dictionary.h"
#include "flat_text_map.h"
#include "text_hash.h"

namespace orbelc {

// A label reference waiting for its label: `operand` stays valid because the
// CommandList never moves its elements.
struct LabelFixup {
  std::string name;  // lower-cased, "@f"/"@b" already replaced
  int32_t line = 0;
  Operand *operand = nullptr;
  int32_t columnBegin = 0, columnEnd = 0;  // where the reference is written (as in ErrorRecord)
};

struct CompilerState {
  CommandList commands;
  // Nodes of the previous program, given back to the next load's Commands:
  // a reload then neither frees nor allocates a node per line. What the
  // load does not reuse is freed when it ends.
  CommandList spareCommands;
  SourceLines sourceLines;  // the normalized lines of the last load
  std::vector<LabelFixup> labelFixups;
  TextMap<int32_t> variableMap;     // variable name -> register number
  FlatTextMap<int32_t> labelMap;    // label name -> byte address
  TextMap<std::string> constantMap; // "def" name -> literal text
  ExpressionContext expression;
  int32_t variableCount = 0;
  int32_t anonymousLabelCounter = 1;
  std::string lastError = "No error";
  ErrorRecord error;                   // lastError as numbers, when a load set it
  std::vector<WarningRecord> warnings; // of the last load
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

// A new, empty Command inserted before `position`, on a spare node when
// there is one.
CommandList::iterator NewCommand(CompilerState &state, CommandList::iterator position);

// Removes one Command, keeping its node for the next NewCommand.
void DropCommand(CompilerState &state, CommandList::iterator command);

// Moves every Command to the spare nodes (the program becomes empty).
void RecycleCommands(CompilerState &state);

// Sets lastError to the record's message and keeps the record.
void ReportError(CompilerState &state, const ErrorRecord &record);

// The record of lastError: the one kept with it, or, for a message set
// without one, the record read back from the message.
ErrorRecord CurrentError(const CompilerState &state);

}  // namespace orbelc
