// The work behind the library's C exports, on an explicit CompilerState so
// that tests can drive a state of their own. exports.cpp adds the C boundary.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace orbelc {

struct CompilerState;
struct LabelDefinition;
struct LabelReference;

// BCCompiler_LoadSource: reset, then the line pass over `text`.
int32_t LoadSource(CompilerState &state, std::string_view text);
// BCCompiler_LoadSourceFile: read the file (skipping a byte-order mark) and
// load its text up to the first NUL byte. 0 with "File not found: " + path,
// and no reset, when the file cannot be read.
int32_t LoadSourceFile(CompilerState &state, const char *path);
// BCCompiler_OptimizeCommands.
int32_t OptimizeCommands(CompilerState &state, int32_t level);
// BCCompiler_GetLastError: a copy of lastError in the scratch text.
const char *GetLastError(CompilerState &state);
// BCCompiler_CompileToMem: the image becomes lastImage; its length goes to
// *size (when not null). Null with "Nothing to do" when noProgram is set.
const uint8_t *CompileToMem(CompilerState &state, int32_t *size);
// BCCompiler_CompileToFile: writes the image to `path`, replacing the file.
// 0 with "Can't create file: " + path when it cannot be created or written
// completely; no partial file is left behind.
int32_t CompileToFile(CompilerState &state, const char *path);
// BCCompiler_GetAssembly: builds the listing into listingText.
const char *GetAssembly(CompilerState &state);

// The image of CompileToMem with its stream left uncompressed (the header's
// unpacked size 0), which the runtime loads alike: for hosts that run or
// check a program at once and need not pay for compression. Becomes
// lastImage like CompileToMem's; null with "Nothing to do" likewise.
const uint8_t *CompileRawToMem(CompilerState &state, int32_t *size);

// A label of the program as compiled. `address` is -1 when the optimizer
// removed the code the label stood at.
struct CompiledLabel {
  const LabelDefinition *definition;
  int32_t address;
};
// The labels the user's source defines (not those the expression compiler
// makes), in source order; none after a failed load.
std::vector<CompiledLabel> LabelsAsCompiled(const CompilerState &state);

// A declared variable or compiler temporary of the program as compiled.
struct CompiledVariable {
  std::string_view name;     // as declared; stays valid until the next load
  int32_t declaredRegister;  // the number the load gave it
  int32_t compiledRegister;  // its register in the image; -1 when optimized out
  bool temporary;            // made by the expression compiler
};
// A place the user's text refers to a label: `label` indexes the list of
// LabelsAsCompiled.
struct CompiledLabelReference {
  int32_t label;
  const LabelReference *reference;
};
// In source order; none after a failed load.
std::vector<CompiledLabelReference> LabelReferences(const CompilerState &state);

// Every variable and temporary, in declared register order; none after a
// failed load.
std::vector<CompiledVariable> VariablesAsCompiled(const CompilerState &state);

// Where a register of the optimized program does not hold the value the
// source gives its variable, because the optimizer removed or merged a
// write to it: while the pc is in [begin, end).
struct ValueGap {
  int32_t registerNumber;  // in the program as compiled
  int32_t begin, end;
};
// By register, then address; none for a program that was not optimized.
std::vector<ValueGap> ValueGaps(const CompilerState &state);

}  // namespace orbelc

namespace orbelc {

struct NameDefinition;

// A variable or constant the user's text declares, with the 1-based columns
// [columnBegin, columnEnd) of its name in its line (0 when not found there).
struct CompiledName {
  const NameDefinition *definition;
  int32_t columnBegin, columnEnd;
};
// In source order; none after a failed load.
std::vector<CompiledName> NamesAsCompiled(const CompilerState &state);

// A place the user's text uses one of those names: `name` indexes the list
// of NamesAsCompiled. A variable is used where it is written in brackets
// (u[x], i[x], f[x], [x], also in a var list that declares it again), a
// constant where its name stands as a word outside brackets.
struct CompiledNameReference {
  int32_t name;
  int32_t line, columnBegin, columnEnd;
};
// In source order (by line, then column); none after a failed load.
std::vector<CompiledNameReference> NameReferences(const CompilerState &state);

}  // namespace orbelc
