// ParseStatement: one line into nothing, a label command or an instruction
// Command, with the Commands of its expansions inserted before it.
#pragma once

#include <cstdint>
#include <string_view>

#include "command.h"

namespace orbelc {

struct CompilerState;

// Parses one line into *current (a Command of state.commands). `address` is
// the running address; it is advanced past the instructions that the line's
// expansions insert before *current. `depth` is 0 for a source line and 1 or
// more for a line the compiler generated while expanding one.
//
// Returns a StatementResult. On failure `current` designates the Command
// whose operand count names the failing operand: *current itself, or the
// generated Command that failed.
int ParseStatement(CompilerState &state, std::string_view lineText, CommandList::iterator &current,
                   int32_t &address, int32_t line, int depth = 0);

// Parses generated lines (separated by "\r"; an empty last piece is no line)
// as Commands inserted before *current, advancing `address` past them.
// Returns 0, or the failure code (kStatementUnknownVariable or
// kStatementSyntaxError) with `current` at the generated Command that failed.
int ExpandGeneratedLines(CompilerState &state, std::string_view lines, CommandList::iterator &current,
                         int32_t &address, int32_t line, int depth);

}  // namespace orbelc
