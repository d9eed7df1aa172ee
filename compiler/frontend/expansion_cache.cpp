/*
 * Saves parsing a repeated brace expression by copying the Commands its generated lines gave the
 * first time. A mark from MarkExpansion has to be taken before those lines are parsed;
 * RememberExpansion compares it with the counters afterwards and either keeps the Commands in the
 * load state or answers -1. ReplayExpansion takes the index and inserts copies at the running
 * address.
 */
#include "expansion_cache.h"

#include <algorithm>
#include <iterator>

#include "load_state.h"
#include "statement_parser.h"

namespace orbelc {
namespace {

bool IsRegisterKind(uint8_t kind) { return kind == kURegister || kind == kIRegister || kind == kFRegister; }

}  // namespace

ExpansionMarks MarkExpansion(const LineContext &context) {
  const LoadState &state = context.state;
  return {state.commands.size(),         state.warnings.size(),         state.labelFixups.size(),
          state.labelReferences.size(),  state.labelDefinitions.size(), state.constantSubstitutions};
}

bool ReplayExpansion(LineContext &context, int32_t kept, CommandList::iterator before) {
  LoadState &state = context.state;
  // Refuses the -1 of RememberExpansion before anything is inserted.
  if (kept < 0 || size_t(kept) >= state.expansions.commands.size()) return false;
  for (const Command &command : state.expansions.commands[size_t(kept)]) {
    Command &copy = *NewCommand(state, before);
    // Overwrites the whole node, so line and address must be set after it.
    copy = command;
    copy.line = context.line;
    copy.address = context.address;
    // Sizes 4 and 6 from address 100 land at 100 and 104 and leave 110.
    context.address = int32_t(uint32_t(context.address) + command.size);
    for (unsigned k = 0; k < command.count; ++k)
      if (IsRegisterKind(command.operands[k].kind))
        NoteVariableUse(state, int32_t(command.operands[k].value), context.line);
  }
  return true;
}

int32_t RememberExpansion(LineContext &context, size_t lineCount, CommandList::iterator before,
                          const ExpansionMarks &mark) {
  LoadState &state = context.state;
  if (state.expansions.commands.size() >= ExpansionCache::kMaxEntries) return -1;
  const ExpansionMarks now = MarkExpansion(context);
  const size_t added = now.commands - mark.commands;
  // A copy would lack the warning, fixup or name use, so one changed counter refuses the
  // expansion.
  if (added != lineCount || now.warnings != mark.warnings || now.labelFixups != mark.labelFixups ||
      now.labelReferences != mark.labelReferences || now.labelDefinitions != mark.labelDefinitions ||
      now.constantSubstitutions != mark.constantSubstitutions)
    return -1;
  std::vector<Command> commands(added);
  CommandList::iterator at = before;
  // Walks back from `before`, filling from the end to keep program order.
  for (size_t k = added; k-- > 0;) {
    --at;
    if (at->IsLabel()) return -1;
    for (unsigned i = 0; i < at->count; ++i)
      if (at->operands[i].kind == kLabel) return -1;
    commands[k] = *at;
  }
  state.expansions.commands.push_back(std::move(commands));
  return int32_t(state.expansions.commands.size() - 1);
}

}  // namespace orbelc
