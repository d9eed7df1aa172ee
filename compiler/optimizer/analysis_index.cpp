// RebuildIndex and the iteration order of the register map.
#include "analysis_index.h"

#include <algorithm>
#include <string>

#include "command_shapes.h"

namespace orbelc {

namespace {

constexpr uint32_t kRegisterBuckets = 512;
// Register numbers below this are looked up in a flat table.
constexpr uint32_t kDenseRegisterLimit = 1u << 20;

enum class Use : uint8_t { kWrite, kRead };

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

  void Add(CommandId id, const Command &command, int operand, Use use) {
    RegisterUse &entry = EntryFor(command.operands[operand].value);
    (use == Use::kWrite ? entry.writers : entry.readers).push_back(id);
  }

  // One row of the entry table: which operands the command writes and reads,
  // in the order they are recorded.
  void AddRegisterEntries(CommandId id, const Command &command, Op op) {
    const uint8_t form = command.form;
    const bool one = form >= 32 && form <= 34;
    const bool twoRegisters = form >= 64 && form <= 66;
    const bool registerImmediate = form >= 70 && form <= 72;
    const bool threeRegisters = form >= 128 && form <= 130;
    const bool twoRegistersImmediate = form >= 131 && form <= 133;
    constexpr Use W = Use::kWrite, R = Use::kRead;
    switch (op) {
      case Op::kItf: case Op::kFti:
        if (one) { Add(id, command, 0, W); Add(id, command, 0, R); }
        else if (twoRegisters) { Add(id, command, 0, W); Add(id, command, 1, R); }
        break;
      case Op::kAget:
        if (form == 128) { Add(id, command, 0, R); Add(id, command, 1, W); Add(id, command, 2, R); }
        else if (form == 131) { Add(id, command, 0, R); Add(id, command, 1, W); }
        break;
      case Op::kAset:
        if (form == 128) { Add(id, command, 0, R); Add(id, command, 1, R); Add(id, command, 2, R); }
        else if (form == 131) { Add(id, command, 0, R); Add(id, command, 1, R); }
        break;
      case Op::kIn: case Op::kOut: {
        const Use use = op == Op::kIn ? W : R;
        if (one) Add(id, command, 0, use);
        else if (twoRegisters) { Add(id, command, 0, use); Add(id, command, 1, use); }
        else if (threeRegisters) { Add(id, command, 0, use); Add(id, command, 1, use); Add(id, command, 2, use); }
        break;
      }
      case Op::kPush: case Op::kAfree: case Op::kCmp: case Op::kRet: case Op::kSiop: case Op::kExit:
        if (one) Add(id, command, 0, R);
        break;
      case Op::kJe: case Op::kJne: case Op::kJg: case Op::kJl: case Op::kJng: case Op::kJnl:
        if (IsRegisterKind(command.operands[0].kind) && command.count >= 1) Add(id, command, 0, R);
        break;
      case Op::kPop:
        if (one) Add(id, command, 0, W);
        break;
      case Op::kInc: case Op::kDec:
        if (one) { Add(id, command, 0, W); Add(id, command, 0, R); }
        break;
      case Op::kSet: case Op::kNot: case Op::kBnot: case Op::kAnew:
        if (registerImmediate) Add(id, command, 0, W);
        else if (twoRegisters || twoRegistersImmediate) { Add(id, command, 0, W); Add(id, command, 1, R); }
        else if (threeRegisters) { Add(id, command, 0, W); Add(id, command, 1, R); Add(id, command, 2, R); }
        break;
      case Op::kAdd: case Op::kSub: case Op::kMul: case Op::kDiv: case Op::kMod: case Op::kShl:
      case Op::kShr: case Op::kAnd: case Op::kOr: case Op::kXor: case Op::kBand: case Op::kBor:
      case Op::kBxor:
        if (registerImmediate) { Add(id, command, 0, W); Add(id, command, 0, R); }
        else if (twoRegisters || twoRegistersImmediate) { Add(id, command, 0, W); Add(id, command, 1, R); Add(id, command, 0, R); }
        else if (threeRegisters) { Add(id, command, 0, W); Add(id, command, 1, R); Add(id, command, 2, R); }
        break;
      default:
        break;
    }
  }
};

}  // namespace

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
    index.ops.push_back(OpOf(*it));
    running = static_cast<int32_t>(static_cast<uint32_t>(running) + it->size);
  }
  index.deleted.assign(count, 0);

  IndexBuilder builder{index};
  for (CommandId id = 0; id < count; ++id) {
    const Command &command = *index.commands[id];
    const Op op = index.ops[id];
    builder.AddRegisterEntries(id, command, op);
    if (HasJumpTarget(op))
      index.jumpEdges.push_back({id, FindCommandAt(index, static_cast<int32_t>(TargetOperand(command, op).value))});
    if (op == Op::kRet || op == Op::kExit)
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
