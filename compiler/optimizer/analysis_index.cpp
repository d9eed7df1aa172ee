// RebuildIndex and the iteration order of the register map.
#include "analysis_index.h"

#include "optimizer.h"

#include <algorithm>
#include <array>
#include <string>

#include "command_shapes.h"
#include "optimizer.h"

namespace orbelc {

namespace {

constexpr uint32_t kRegisterBuckets = 512;
// Register numbers below this are looked up in a flat table.
constexpr uint32_t kDenseRegisterLimit = 1u << 20;

// The register entries of one command, by opcode and form: which operands
// it writes and reads, in the order they are recorded. Derived from the
// instruction set's register uses, for every form of an operand count the
// instruction has (so also for forms the compiler does not accept, such as
// exit with a register, which the format still defines).
struct UseEntry {
  uint8_t operand;
  bool write;
};
struct UseList {
  uint8_t count = 0;
  UseEntry entries[3] = {};
};

constexpr UseList ParseUses(const char *pattern) {
  UseList list;
  for (const char *p = pattern; p[0] != 0 && p[1] != 0; p += 2) {
    if ((p[0] != 'W' && p[0] != 'R') || p[1] < '0' || p[1] > '2' || list.count == 3) throw "bad register-use pattern";
    list.entries[list.count++] = {uint8_t(p[1] - '0'), p[0] == 'W'};
  }
  return list;
}

using UseTable = std::array<std::array<UseList, kFormCount>, kOpcodeCount>;

constexpr UseTable BuildUseTable() {
  UseTable table{};
  for (size_t op = 0; op < kOpcodeCount; ++op)
    for (size_t form = 0; form < kFormCount; ++form) {
      const orbelisa::Form shape = orbelisa::FormOf(uint8_t(form));
      if (!shape.valid() || ShapeWith(Opcode(op), shape.count) == Shape::None) continue;
      const int registers = RegisterOperandsOfForm(uint8_t(form));
      table[op][form] = ParseUses(kOpcodeFacts[op].uses.WithRegisters(registers));
    }
  return table;
}

constexpr UseTable kUseTable = BuildUseTable();

struct IndexBuilder {
  AnalysisIndex &index;

  RegisterUse &EntryFor(uint32_t registerNumber) {
    int32_t *slot;
    if (registerNumber < kDenseRegisterLimit) {
      if (registerNumber >= index.denseRegisterSlot.size())
        index.denseRegisterSlot.resize(std::max<size_t>(registerNumber + 1, index.denseRegisterSlot.size() * 2), -1);
      slot = &index.denseRegisterSlot[registerNumber];
    } else {
      slot = &index.sparseRegisterSlot.try_emplace(registerNumber, -1).first->second;
    }
    if (*slot < 0) {
      *slot = static_cast<int32_t>(index.registerUses.size());
      RegisterUse &use = index.registerUses.emplace_back();
      use.registerNumber = registerNumber;
      use.bucket = RegisterKeyBucket(registerNumber);
    }
    return index.registerUses[static_cast<size_t>(*slot)];
  }

  void AddRegisterEntries(CommandId id, const Command &command, Opcode op) {
    if (!IsInstruction(op) || command.form >= kFormCount) return;
    const UseList &uses = kUseTable[size_t(op)][command.form];
    for (uint8_t i = 0; i < uses.count; ++i) {
      RegisterUse &entry = EntryFor(command.operands[uses.entries[i].operand].value);
      (uses.entries[i].write ? entry.writers : entry.readers).push_back(id);
    }
  }
};

}  // namespace

int WrittenRegisters(const Command &command, uint32_t (&registers)[3]) {
  if (!IsInstruction(command.opcode) || command.form >= kFormCount) return 0;
  const UseList &uses = kUseTable[size_t(command.opcode)][command.form];
  int count = 0;
  for (uint8_t i = 0; i < uses.count; ++i)
    if (uses.entries[i].write) registers[count++] = command.operands[uses.entries[i].operand].value;
  return count;
}

uint32_t RegisterKeyBucket(uint32_t registerNumber) {
  const std::string key = std::to_string(registerNumber);
  uint32_t h = 0;
  for (char c : key) h = h * 65599u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
  return h % kRegisterBuckets;
}

void RebuildIndex(AnalysisIndex &index, CommandList &list) {
  index.commands.clear();
  index.addresses.clear();
  index.ops.clear();
  index.deleted.clear();
  index.registerUses.clear();
  index.registerOrder.clear();
  index.jumpEdges.clear();
  index.exitEnds.clear();
  index.firstAtAddress.clear();
  index.sparseRegisterSlot.clear();
  std::fill(index.denseRegisterSlot.begin(), index.denseRegisterSlot.end(), -1);
  index.codeSize = 0;
  index.edited = false;

  // First walk: ids and running-sum addresses, so that jump targets anywhere
  // in the list can be found in the second. Sizes are never negative, so
  // firstAtAddress comes out sorted.
  const size_t count = list.size();
  index.commands.reserve(count);
  index.addresses.reserve(count);
  index.ops.reserve(count);
  int32_t running = 0;
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (index.firstAtAddress.empty() || index.firstAtAddress.back().first != running)
      index.firstAtAddress.emplace_back(running, static_cast<CommandId>(index.commands.size()));
    index.commands.push_back(it);
    index.addresses.push_back(running);
    index.ops.push_back(it->opcode);
    running = static_cast<int32_t>(static_cast<uint32_t>(running) + it->size);
  }
  index.deleted.assign(count, 0);

  IndexBuilder builder{index};
  for (CommandId id = 0; id < count; ++id) {
    const Command &command = *index.commands[id];
    const Opcode op = index.ops[id];
    builder.AddRegisterEntries(id, command, op);
    if (HasJumpTarget(op))
      index.jumpEdges.push_back({id, FindCommandAt(index, static_cast<int32_t>(TargetOperand(command, op).value))});
    if (op == Opcode::Ret || op == Opcode::Exit)
      index.exitEnds.push_back(static_cast<int32_t>(static_cast<uint32_t>(index.codeSize) + command.size));
    index.codeSize = static_cast<int32_t>(static_cast<uint32_t>(index.codeSize) + command.size);
  }

  // Iteration order of the register map: buckets 0 to 511, and within a
  // bucket the key added last first (new keys go to the head of the chain).
  index.registerOrder.resize(index.registerUses.size());
  for (uint32_t i = 0; i < index.registerOrder.size(); ++i) index.registerOrder[i] = i;
  std::sort(index.registerOrder.begin(), index.registerOrder.end(), [&](uint32_t a, uint32_t b) {
    const uint32_t bucketA = index.registerUses[a].bucket, bucketB = index.registerUses[b].bucket;
    return bucketA != bucketB ? bucketA < bucketB : a > b;
  });
}

int32_t FindCommandAt(const AnalysisIndex &index, int32_t address) {
  auto it = std::lower_bound(index.firstAtAddress.begin(), index.firstAtAddress.end(), address,
                             [](const auto &entry, int32_t value) { return entry.first < value; });
  if (it == index.firstAtAddress.end() || it->first != address) return kNoCommand;
  return static_cast<int32_t>(it->second);
}

}  // namespace orbelc
