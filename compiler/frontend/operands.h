// Operands and variables: one operand text into an Operand, register
// declarations and lookups.
#pragma once

#include <cstdint>
#include <string_view>

#include "command.h"

namespace orbelc {

struct CompilerState;

// Fills `operand` from its text. previousKind is the kind of the operand
// before it in the same command (0 for operand 1); line is stored with an
// unresolved label reference. Returns 0 or kStatementSyntaxError,
// kStatementBadNumber, kStatementBadName, kStatementUnknownVariable.
int ParseOperand(CompilerState &state, Operand &operand, std::string_view text, uint8_t previousKind, int32_t line);

// The register number of a declared variable (name already lower-cased):
// returns 0 and sets `registerNumber`, or kStatementBadName /
// kStatementUnknownVariable.
int LookupVariable(const CompilerState &state, std::string_view name, int32_t &registerNumber);

// Declares the "[name]" entries of a comma-separated list (the brace group of
// a "var" line). Returns kStatementNoCommand, or kStatementBadName at the
// first bad entry (entries before it stay declared).
int DeclareVariables(CompilerState &state, std::string_view listText);

}  // namespace orbelc
