// Deletion, gap closing and the one-sweep address settlement.
#include "list_editing.h"

#include <algorithm>
#include <vector>

#include "command_shapes.h"

namespace orbelc {

namespace {

// Before `command` goes: what is recorded at it, and the registers it
// writes, now stand at the command after it.
void RecordRemovedWrites(OptimizerContext &context, CommandList::iterator command) {
  auto &removed = context.tracking->removedWrites;
  const auto next = std::next(command);
  const Command *after = next == context.list.end() ? nullptr : &*next;
  std::vector<uint32_t> moved;
  if (const auto at = removed.find(&*command); at != removed.end()) {
    moved = std::move(at->second);
    removed.erase(at);
  }
  if (!context.deletingUnreachable) {
    uint32_t written[3];
    const int count = WrittenRegisters(*command, written);
    moved.insert(moved.end(), written, written + count);
  }
  if (!moved.empty()) {
    std::vector<uint32_t> &target = removed[after];
    target.insert(target.end(), moved.begin(), moved.end());
  }
}

}  // namespace

void DeleteCommand(OptimizerContext &context, CommandList::iterator command) {
  const int32_t size = command->size;
  if (context.tracking) RecordRemovedWrites(context, command);
  context.list.erase(command);
  CloseGap(context, size);
}

void DeleteIndexedCommand(OptimizerContext &context, CommandId id) {
  if (context.index.deleted[id]) return;
  context.index.deleted[id] = 1;
  DeleteCommand(context, context.index.commands[id]);
}

void CloseGap(OptimizerContext &context, int32_t delta) {
  context.index.MarkEdited();
  context.index.codeSize = static_cast<int32_t>(static_cast<uint32_t>(context.index.codeSize) -
                                                static_cast<uint32_t>(delta));
  context.pendingShrink += delta;
  context.addressesStale = true;
}

void SettleAddresses(OptimizerContext &context) {
  if (!context.addressesStale) return;
  context.addressesStale = false;

  // The address fields still hold the addresses of the start of the pass,
  // ascending in list order. Pair each surviving command's old address with
  // its new one. A target names the position in front of the first command
  // that stood at it, which is now in front of the first survivor at or
  // after that address (or the end of the code).
  struct Move {
    int32_t oldAddress;
    int32_t newAddress;
  };
  std::vector<Move> moves;
  moves.reserve(context.list.size());
  int32_t running = 0;
  for (Command &command : context.list) {
    moves.push_back({command.address, running});
    command.address = running;
    running += command.size;
  }
  const int64_t newEnd = running;
  const int64_t oldEnd = newEnd + context.pendingShrink;
  context.pendingShrink = 0;

  auto relocate = [&](uint32_t target) -> uint32_t {
    const auto value = static_cast<int32_t>(target);
    // Below every command, nothing moved; beyond the end, everything did.
    if (value < 0) return target;
    if (value > oldEnd) return static_cast<uint32_t>(value + (newEnd - oldEnd));
    auto it = std::lower_bound(moves.begin(), moves.end(), value,
                               [](const Move &move, int32_t v) { return move.oldAddress < v; });
    return static_cast<uint32_t>(it == moves.end() ? newEnd : it->newAddress);
  };
  for (Command &command : context.list) {
    const Opcode op = command.opcode;
    if (!HasJumpTarget(op)) continue;
    Operand &target = TargetOperand(command, op);
    target.value = relocate(target.value);
  }
}

}  // namespace orbelc
