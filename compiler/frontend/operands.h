// Operands and variables: one operand text into an Operand, register
// declarations and lookups.
#pragma once

#include <cstdint>
#include <string_view>

#include "command.h"
#include "error_record.h"
#include "text_scan.h"
#include "flat_text_map.h"
#include "text_hash.h"

namespace orbelc {

struct LineContext;

// Fills `operand` from its text. previousKind is the kind of the operand
// before it in the same command (0 for operand 1). False on a failure
// (Syntax, NumericFormat, VariableName or UnknownVariable, recorded in the
// context). A literal that wraps adds a warning.
bool ParseOperand(LineContext &context, Operand &operand, std::string_view text, uint8_t previousKind);

// The register number of a declared variable (name already lower-cased):
// None and `registerNumber` set, or VariableName / UnknownVariable.
ErrorCode LookupVariable(const TextMap<int32_t> &variables, std::string_view name, int32_t &registerNumber);

// Declares the "[name]" entries of a comma-separated list (the brace group of
// a "var" line). False with VariableName at the first bad entry (entries
// before it stay declared).
bool DeclareVariables(LineContext &context, std::string_view listText);

// The declared name that differs from `name` only in capitals, or "": the
// likely cause of a name that is not found, since references are read in
// small letters while declarations keep their capitals.
template <typename Map>
std::string_view NameDifferingInCase(const Map &map, std::string_view name) {
  for (const auto &entry : map)
    if (entry.first != name && EqualsIgnoringCase(entry.first, name)) return entry.first;
  return {};
}

// Adds a warning at the user's text now being parsed (at `subject` in it
// when it occurs there).
void Warn(LineContext &context, WarningCode code, std::string text, std::string_view subject);

}  // namespace orbelc
