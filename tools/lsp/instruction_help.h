// What the language server says about an instruction: its source forms, from
// the instruction set's rows (as the forms tables are made), and what it does
// with its example, from its section of docs/instructions.md, which is built
// into the tool.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orbeltool::lsp {

// The operand forms the compiler accepts for a mnemonic, in the notation of
// the language's forms table ("u u", "u $", "l"); empty for no mnemonic.
std::vector<std::string> SourceForms(std::string_view mnemonic);

// Markdown for a hover on the mnemonic: its forms, then its section of the
// instruction reference (prose and example). "" for no mnemonic.
std::string InstructionHover(std::string_view mnemonic);

// The instruction reference as built into the tool.
std::string_view InstructionReference();

}  // namespace orbeltool::lsp
