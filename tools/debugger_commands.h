// The command language of `orbel debug`: one command a line, a name (or its
// alias, or an unambiguous prefix of its name) and arguments. The table of
// commands lives with their implementations (debugger_session.cpp); this
// part only splits lines and resolves names against a table.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace orbeltool {

struct CommandName {
  const char *name;   // "break"
  const char *alias;  // "b", or nullptr
};

// A command line split into its first word and the rest, both trimmed.
struct CommandLine {
  std::string word;
  std::string arguments;
};
CommandLine SplitCommandLine(const std::string &line);

// Index of the command `word` names in `names`: the exact name or alias,
// else the one command whose name starts with `word`. -1 for none, -2 when
// the prefix fits several (and *candidates lists them, comma-separated).
int ResolveCommand(const std::string &word, std::span<const CommandName> names, std::string *candidates);

// A decimal (or 0x hexadecimal) number that fills the whole text.
std::optional<uint32_t> ParseUnsigned(const std::string &text);

}  // namespace orbeltool
