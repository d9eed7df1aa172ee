#include "expansion_cache.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "load_state.h"
#include "statement_parser.h"

namespace orbelc {
namespace {

bool IsRegisterKind(uint8_t kind) { return kind == kURegister || kind == kIRegister || kind == kFRegister; }

// The number of lines ExpandGeneratedLines reads from the text.
size_t LineCount(std::string_view lines) {
  if (lines.empty()) return 0;
  return size_t(std::count(lines.begin(), lines.end(), '\r')) + (lines.back() == '\r' ? 0 : 1);
}

}  // namespace

ExpansionMarks MarkExpansion(const LineContext &context) {
  const LoadState &state = context.state;
  return {state.commands.size(),         state.warnings.size(),         state.labelFixups.size(),
          state.labelReferences.size(),  state.labelDefinitions.size(), state.constantSubstitutions};
}

bool ReplayExpansion(LineContext &context, std::string_view lines, CommandList::iterator before) {
  LoadState &state = context.state;
  const auto kept = state.expansions.commands.find(lines);
  if (kept == state.expansions.commands.end()) return false;
  for (const Command &command : kept->second) {
    Command &copy = *NewCommand(state, before);
    copy = command;
    copy.line = context.line;
    copy.address = context.address;
    context.address = int32_t(uint32_t(context.address) + command.size);
    for (unsigned k = 0; k < command.count; ++k)
      if (IsRegisterKind(command.operands[k].kind))
        NoteVariableUse(state, int32_t(command.operands[k].value), context.line);
  }
  return true;
}

void RememberExpansion(LineContext &context, std::string_view lines, CommandList::iterator before,
                       const ExpansionMarks &mark) {
  LoadState &state = context.state;
  if (state.expansions.commands.size() >= ExpansionCache::kMaxEntries) return;
  const ExpansionMarks now = MarkExpansion(context);
  const size_t added = now.commands - mark.commands;
  if (added != LineCount(lines) || now.warnings != mark.warnings || now.labelFixups != mark.labelFixups ||
      now.labelReferences != mark.labelReferences || now.labelDefinitions != mark.labelDefinitions ||
      now.constantSubstitutions != mark.constantSubstitutions)
    return;
  std::vector<Command> commands(added);
  CommandList::iterator at = before;
  for (size_t k = added; k-- > 0;) {
    --at;
    if (at->IsLabel()) return;
    for (unsigned i = 0; i < at->count; ++i)
      if (at->operands[i].kind == kLabel) return;
    commands[k] = *at;
  }
  state.expansions.commands.emplace(std::string(lines), std::move(commands));
}

}  // namespace orbelc
