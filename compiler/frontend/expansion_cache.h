// The Commands that a brace expression's generated lines parsed to, kept
// for the rest of the load: a program repeats the same expressions, and the
// expression compiler answers a repeated one with the same lines (its
// entry of ExpressionContext::compiled notes where they are kept here), so
// parsing them again gives the same Commands but for their line and address.
#pragma once

#include <cstdint>
#include <vector>

#include "command.h"

namespace orbelc {

struct LineContext;

struct ExpansionCache {
  // Enough for the expressions a program repeats; a program of ever new
  // expressions stops adding here and parses them all.
  static constexpr size_t kMaxEntries = size_t(1) << 14;
  std::vector<std::vector<Command>> commands;
};

// What a load has done that a kept expansion could not do again: checked
// before and after an expansion, equal when it only added Commands.
struct ExpansionMarks {
  size_t commands = 0, warnings = 0, labelFixups = 0, labelReferences = 0, labelDefinitions = 0;
  uint64_t constantSubstitutions = 0;
};
ExpansionMarks MarkExpansion(const LineContext &context);

// Inserts the kept Commands `kept` (an index RememberExpansion gave) before
// `before`, at the running address and on the context's line, noting their
// variables' uses as parsing them would; false when nothing is kept there.
bool ReplayExpansion(LineContext &context, int32_t kept, CommandList::iterator before);

// Keeps the Commands just inserted before `before` by the expansion of the
// `lineCount` generated lines, when all the expansion did since `mark` was
// to add one instruction per line, none of them naming a label: their
// index for ReplayExpansion, or -1.
int32_t RememberExpansion(LineContext &context, size_t lineCount, CommandList::iterator before,
                          const ExpansionMarks &mark);

}  // namespace orbelc
