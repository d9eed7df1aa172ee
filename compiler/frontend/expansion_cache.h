// The Commands that a brace expression's generated lines parsed to, kept
// by the lines' text for the rest of the load: a program repeats the same
// expressions, and the expression compiler answers a repeated one with the
// same lines, so parsing them again gives the same Commands but for their
// line and address.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "command.h"
#include "text_hash.h"

namespace orbelc {

struct LineContext;

struct ExpansionCache {
  // Enough for the expressions a program repeats; a program of ever new
  // expressions stops adding here and parses them all.
  static constexpr size_t kMaxEntries = size_t(1) << 14;
  TextMap<std::vector<Command>> commands;  // generated lines -> their Commands
};

// What a load has done that a kept expansion could not do again: checked
// before and after an expansion, equal when it only added Commands.
struct ExpansionMarks {
  size_t commands = 0, warnings = 0, labelFixups = 0, labelReferences = 0, labelDefinitions = 0;
  uint64_t constantSubstitutions = 0;
};
ExpansionMarks MarkExpansion(const LineContext &context);

// Inserts the kept Commands of `lines` before `before`, at the running
// address and on the context's line, noting their variables' uses as
// parsing them would; false when they are not kept.
bool ReplayExpansion(LineContext &context, std::string_view lines, CommandList::iterator before);

// Keeps the Commands just inserted before `before` for `lines`, when all
// the expansion did since `mark` was to add one instruction per line,
// none of them naming a label.
void RememberExpansion(LineContext &context, std::string_view lines, CommandList::iterator before,
                       const ExpansionMarks &mark);

}  // namespace orbelc
