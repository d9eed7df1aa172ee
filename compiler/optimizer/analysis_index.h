// The AnalysisIndex: which commands write and read each register, the jump
// edges with their target commands, the end addresses of every ret and exit,
// and the code size; rebuilt in one walk over the CommandList.
#pragma once

#include <cassert>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "command_shapes.h"
#include "command.h"

namespace orbelc {

// Position of a command in the list at the last rebuild.
using CommandId = uint32_t;
inline constexpr int32_t kNoCommand = -1;

struct RegisterUse {
  uint32_t registerNumber = 0;
  uint32_t bucket = 0;              // of the decimal key text, 0..511
  std::vector<CommandId> writers;   // in list order, once per operand
  std::vector<CommandId> readers;
};

struct JumpEdge {
  CommandId source = 0;
  int32_t target = kNoCommand;  // first command at the target address
};

struct AnalysisIndex {
  std::vector<CommandList::iterator> commands;  // by CommandId
  std::vector<int32_t> addresses;               // running-sum address by CommandId
  std::vector<Opcode> ops;                      // opcode by CommandId
  std::vector<uint8_t> deleted;                 // set once a pass deletes the command
  std::vector<RegisterUse> registerUses;        // in order of first use
  std::vector<uint32_t> registerOrder;          // indices into registerUses, iteration order
  std::vector<JumpEdge> jumpEdges;
  std::vector<int32_t> exitEnds;
  int32_t codeSize = 0;

  // First command at each address, addresses ascending.
  std::vector<std::pair<int32_t, CommandId>> firstAtAddress;
  // Register number to index in registerUses.
  std::vector<int32_t> denseRegisterSlot;
  std::unordered_map<uint32_t, int32_t> sparseRegisterSlot;

  // Set by every edit of the list: a deletion, a size change, a rewrite by
  // a rule; cleared by RebuildIndex. A pass may keep reading the index after
  // its own edits (it decides from the list as it stood when it began), but
  // the next pass needs a rebuilt one. Two edits leave the index right and
  // do not mark it: ThreadJumps keeps the edges it retargets current, and
  // the register renumbering maps registers one to one, so the groupings
  // stay (only the numbers in registerUses are the old ones).
  bool edited = false;
  void MarkEdited() { edited = true; }
  // Checked (in debug builds) where a pass starts reading the index.
  void ExpectCurrent() const { assert(!edited && "the list changed since the index was rebuilt"); }

  Command &CommandOf(CommandId id) const { return *commands[id]; }
  // Bytes from the command to the next one (its size).
  int32_t SizeOf(CommandId id) const {
    return (id + 1 < addresses.size() ? addresses[id + 1] : codeSize) - addresses[id];
  }
};

// The bucket (0..511) of a register key: h = h * 65599 + byte over the
// decimal text, bytes read as signed.
uint32_t RegisterKeyBucket(uint32_t registerNumber);

// Clears the index and fills it from the list.
void RebuildIndex(AnalysisIndex &index, CommandList &list);

// The first command before which the running sum of sizes equals the
// address (a label standing there comes before its instruction), or
// kNoCommand. Valid while the list is as the last rebuild saw it.
int32_t FindCommandAt(const AnalysisIndex &index, int32_t address);

}  // namespace orbelc
