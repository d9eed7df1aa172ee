// What a load builds and the front end works on: the CommandList, the
// source lines, the names and the error or warnings of the load. The
// compiler's process-wide state (compiler_state.h) adds what the exports
// keep beside it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "command.h"
#include "error_record.h"
#include "expansion_cache.h"
#include "expression_context.h"
#include "flat_text_map.h"
#include "source_lines.h"
#include "text_hash.h"
#include "text_store.h"

namespace orbelc {

// A label reference waiting for its label: `operand` stays valid because the
// CommandList never moves its elements.
struct LabelFixup {
  std::string name;  // lower-cased, "@f"/"@b" already replaced
  int32_t line = 0;
  Operand *operand = nullptr;
  int32_t columnBegin = 0, columnEnd = 0;  // where the reference is written (as in ErrorRecord)
};

// Where a label is defined, for hosts that name addresses (debuggers) or
// navigate the source (editors). `command` is the label command the
// definition made: it stays in the CommandList unless the optimizer removes
// the code the label stands at, so the label's address as compiled is the
// address of that command wherever it is found.
enum class LabelKind : uint8_t {
  Plain,      // "name:"
  Procedure,  // "proc name {...}"
  Anonymous,  // "@@:"
  Generated,  // made by the expression compiler; no name of the user's
};
struct LabelDefinition {
  std::string name;  // as written ("@@" for an anonymous label)
  LabelKind kind = LabelKind::Plain;
  int32_t line = 0;
  int32_t columnBegin = 0, columnEnd = 0;  // of the name, as in ErrorRecord
  const Command *command = nullptr;
};

// Where a label is referred to (an operand l[name], l[@f], l[@b]) in the
// user's own text, for editors that find a label's uses.
struct LabelReference {
  std::string name;  // the label map's key it resolves to
  int32_t line = 0;
  int32_t columnBegin = 0, columnEnd = 0;  // of the name inside the brackets, as in ErrorRecord
};

// A variable (a var entry or a procedure's parameter) or a constant (def)
// that the user's text declares, for editors that navigate the source. The
// columns of its name, and of the places that use it, are found in the
// source lines when a host asks for them, so the line pass only notes lines.
enum class NameKind : uint8_t { Variable, Constant };
struct NameDefinition {
  std::string name;  // as declared
  NameKind kind = NameKind::Variable;
  int32_t registerNumber = -1;  // a variable's register as the load gave it; -1 for a constant
  int32_t line = 0;
  std::string value;  // a constant's text as defined
};
// A line that uses a declared name (several notes of one line may repeat).
struct NameUse {
  int32_t definition = 0;  // index into nameDefinitions
  int32_t line = 0;
  bool operator==(const NameUse &) const = default;
};

struct LoadState {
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
  std::vector<LabelDefinition> labelDefinitions;  // in source order
  std::vector<LabelReference> labelReferences;    // in source order
  std::vector<NameDefinition> nameDefinitions;    // in source order
  std::vector<int32_t> definitionOfRegister;      // register -> nameDefinitions index; -1 for a temporary
  TextMap<int32_t> constantDefinitions;           // def name -> nameDefinitions index
  std::vector<NameUse> nameUses;                  // in source order
  ExpressionContext expression;
  ExpansionCache expansions;                // of this load's brace expressions
  uint64_t constantSubstitutions = 0;       // operands that named a "def" constant, so far
  int32_t variableCount = 0;
  int32_t anonymousLabelCounter = 1;
  std::string lastError = "No error";
  ErrorRecord error;                   // lastError as numbers, when a load set it
  std::vector<WarningRecord> warnings; // of the last load
  TextStore warningTexts;              // their texts
};

// Notes that the line uses the variable of a register or the constant of a
// nameDefinitions index (temporaries are not the user's names).
inline void NoteNameUse(LoadState &state, int32_t definition, int32_t line) {
  if (definition < 0) return;
  const NameUse use{definition, line};
  if (state.nameUses.empty() || !(state.nameUses.back() == use)) state.nameUses.push_back(use);
}
inline void NoteVariableUse(LoadState &state, int32_t registerNumber, int32_t line) {
  if (registerNumber >= 0 && size_t(registerNumber) < state.definitionOfRegister.size())
    NoteNameUse(state, state.definitionOfRegister[size_t(registerNumber)], line);
}

// Empties what a load builds: the program (its nodes kept as spares), the
// names, the error and the warnings.
void ResetLoadState(LoadState &state);

// A new, empty Command inserted before `position`, on a spare node when
// there is one.
CommandList::iterator NewCommand(LoadState &state, CommandList::iterator position);

// Removes one Command, keeping its node for the next NewCommand.
void DropCommand(LoadState &state, CommandList::iterator command);

// Moves every Command to the spare nodes (the program becomes empty).
void RecycleCommands(LoadState &state);

// Sets lastError to the record's message and keeps the record.
void ReportError(LoadState &state, const ErrorRecord &record);

// The same for an error of no source line (files, an empty state, memory),
// with the name its message quotes.
void ReportError(LoadState &state, ErrorCode code, std::string name = {});

}  // namespace orbelc
