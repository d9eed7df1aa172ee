// Dead and overwritten stores, and the dense register renumbering.
#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "command_shapes.h"
#include "optimizer_passes.h"
#include "range_min_max.h"

namespace orbelc {

namespace {

// The jump edges as the overwritten-store test asks about them: by source
// address (list order) with their targets, and by target with their sources.
class StretchQueries {
 public:
  explicit StretchQueries(const AnalysisIndex &index)
      : index_(index), bySource_(Collect(index, true)), byTarget_(Collect(index, false)),
        targetsBySource_(Second(bySource_)), sourcesByTarget_(Second(byTarget_)) {}

  // A jump with its source in [a, b] goes below a or above b.
  bool JumpLeaves(int64_t a, int64_t b) const {
    const size_t first = Lower(bySource_, a), last = Lower(bySource_, b + 1);
    return first < last && (targetsBySource_.Low(first, last) < a || targetsBySource_.High(first, last) > b);
  }
  // A jump from below a or above b lands in (a, b].
  bool JumpEnters(int64_t a, int64_t b) const {
    const size_t first = Lower(byTarget_, a + 1), last = Lower(byTarget_, b + 1);
    return first < last && (sourcesByTarget_.Low(first, last) < a || sourcesByTarget_.High(first, last) > b);
  }
  // A ret or exit ends within [low, high].
  bool ExitEndsWithin(int64_t low, int64_t high) const {
    auto it = std::lower_bound(index_.exitEnds.begin(), index_.exitEnds.end(), low,
                               [](int32_t end, int64_t value) { return end < value; });
    return it != index_.exitEnds.end() && *it <= high;
  }

 private:
  using Pairs = std::vector<std::pair<int64_t, int64_t>>;

  static Pairs Collect(const AnalysisIndex &index, bool keyedBySource) {
    Pairs pairs;
    pairs.reserve(index.jumpEdges.size());
    for (const JumpEdge &edge : index.jumpEdges) {
      const Command &command = index.CommandOf(edge.source);
      const int64_t source = index.addresses[edge.source];
      const int64_t target = static_cast<int32_t>(TargetOperand(command, index.ops[edge.source]).value);
      pairs.emplace_back(keyedBySource ? source : target, keyedBySource ? target : source);
    }
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto &x, const auto &y) { return x.first < y.first; });
    return pairs;
  }
  static std::vector<int64_t> Second(const Pairs &pairs) {
    std::vector<int64_t> values;
    values.reserve(pairs.size());
    for (const auto &pair : pairs) values.push_back(pair.second);
    return values;
  }
  static size_t Lower(const Pairs &pairs, int64_t key) {
    return static_cast<size_t>(
        std::lower_bound(pairs.begin(), pairs.end(), key, [](const auto &pair, int64_t v) { return pair.first < v; }) -
        pairs.begin());
  }

  const AnalysisIndex &index_;
  Pairs bySource_, byTarget_;
  RangeMinMax targetsBySource_, sourcesByTarget_;
};

// Renumbers every register densely from 0, most used first, and sets the
// register count.
void RenumberRegisters(OptimizerContext &context) {
  AnalysisIndex &index = context.index;
  struct Record {
    uint32_t oldNumber;
    int64_t uses;
  };
  std::vector<Record> records;
  records.reserve(index.registerOrder.size());
  for (const uint32_t slot : index.registerOrder) {
    const RegisterUse &use = index.registerUses[slot];
    records.push_back({use.registerNumber, static_cast<int64_t>(use.readers.size() + use.writers.size())});
  }
  std::stable_sort(records.begin(), records.end(), [](const Record &a, const Record &b) { return a.uses > b.uses; });

  std::unordered_map<uint32_t, uint32_t> newNumber;
  newNumber.reserve(records.size());
  for (uint32_t i = 0; i < records.size(); ++i) newNumber.emplace(records[i].oldNumber, i);
  context.registerCount = static_cast<int32_t>(records.size());
  if (RegisterTracking *tracking = context.tracking) {
    for (int32_t &followed : tracking->renumbering) {
      if (followed < 0) continue;
      const auto it = newNumber.find(static_cast<uint32_t>(followed));
      followed = it == newNumber.end() ? -1 : static_cast<int32_t>(it->second);
    }
    for (auto &[command, registers] : tracking->removedWrites) {
      size_t kept = 0;
      for (const uint32_t old : registers)
        if (const auto it = newNumber.find(old); it != newNumber.end()) registers[kept++] = it->second;
      registers.resize(kept);
    }
  }

  for (Command &command : context.list) {
    for (int i = 0; i < command.count && i < 3; ++i) {
      Operand &operand = command.operands[i];
      if (!IsRegisterKind(operand.kind)) continue;
      auto it = newNumber.find(operand.value);
      if (it != newNumber.end()) operand.value = it->second;
    }
  }
}

}  // namespace

// A register is dead when every command that reads it is deleted by this
// pass, or only writes that same register (inc u[a], add u[a], u[b], u[a]):
// its value then reaches nothing but itself. Dead registers lose every
// writer except pop and in. The registers with no readers at all start the
// worklist; deleting their writers removes reads of other registers, which
// may make those dead in turn. So a whole chain of dead writes goes in one
// pass (a chain of copies whose end is never read, or a run of increments
// of a register that nothing reads), and the driver's iteration count does
// not grow with the chain's length.
bool RemoveDeadStores(OptimizerContext &context) {
  AnalysisIndex &index = context.index;
  index.ExpectCurrent();
  const size_t registers = index.registerUses.size();
  const size_t commands = index.commands.size();

  // The register each command writes (the one that matters: every command
  // that writes only its destination writes exactly one register), and the
  // registers each command reads, once per operand, grouped by command.
  std::vector<int32_t> writtenSlot(commands, -1);
  std::vector<uint32_t> readStart(commands + 1, 0);
  for (uint32_t slot = 0; slot < registers; ++slot) {
    for (const CommandId writer : index.registerUses[slot].writers) writtenSlot[writer] = static_cast<int32_t>(slot);
    for (const CommandId reader : index.registerUses[slot].readers) ++readStart[reader + 1];
  }
  for (size_t id = 0; id < commands; ++id) readStart[id + 1] += readStart[id];
  std::vector<uint32_t> readSlots(readStart[commands]);
  {
    std::vector<uint32_t> fill(readStart.begin(), readStart.end() - 1);
    for (uint32_t slot = 0; slot < registers; ++slot)
      for (const CommandId reader : index.registerUses[slot].readers) readSlots[fill[reader]++] = slot;
  }
  // A read that only feeds the register it was read from.
  auto readsIntoItself = [&](CommandId id, uint32_t slot) {
    return WritesOnlyItsDestination(index.ops[id]) && writtenSlot[id] == static_cast<int32_t>(slot);
  };

  // Reads that keep each register alive.
  std::vector<uint32_t> liveReads(registers, 0);
  for (uint32_t slot = 0; slot < registers; ++slot)
    for (const CommandId reader : index.registerUses[slot].readers)
      if (!readsIntoItself(reader, slot)) ++liveReads[slot];

  std::vector<uint8_t> dead(registers, 0);
  std::vector<uint32_t> worklist;
  for (const uint32_t slot : index.registerOrder) {
    if (liveReads[slot] != 0) continue;
    dead[slot] = 1;
    worklist.push_back(slot);
  }
  bool changed = false;
  while (!worklist.empty()) {
    const uint32_t slot = worklist.back();
    worklist.pop_back();
    for (const CommandId writer : index.registerUses[slot].writers) {
      if (index.deleted[writer] || KeepsItsWrites(index.ops[writer])) continue;
      DeleteIndexedCommand(context, writer);
      changed = true;
      for (uint32_t r = readStart[writer]; r < readStart[writer + 1]; ++r) {
        const uint32_t readSlot = readSlots[r];
        if (readsIntoItself(writer, readSlot)) continue;
        if (--liveReads[readSlot] == 0 && !dead[readSlot]) {
          dead[readSlot] = 1;
          worklist.push_back(readSlot);
        }
      }
    }
  }
  SettleAddresses(context);
  RenumberRegisters(context);
  return changed;
}

bool RemoveOverwrittenStores(OptimizerContext &context) {
  AnalysisIndex &index = context.index;
  index.ExpectCurrent();
  if (index.commands.empty()) return false;
  const StretchQueries queries(index);
  const CommandId lastCommand = static_cast<CommandId>(index.commands.size() - 1);
  std::vector<CommandId> doomed;
  std::vector<uint8_t> collected(index.commands.size(), 0);

  for (const uint32_t slot : index.registerOrder) {
    const RegisterUse &use = index.registerUses[slot];
    std::vector<int64_t> readerAddresses;
    readerAddresses.reserve(use.readers.size());
    for (const CommandId reader : use.readers) readerAddresses.push_back(index.addresses[reader]);

    for (size_t w = 0; w < use.writers.size(); ++w) {
      const CommandId first = use.writers[w];
      if (KeepsItsWrites(index.ops[first])) continue;
      const bool final = w + 1 == use.writers.size();
      const CommandId second = final ? lastCommand : use.writers[w + 1];
      if (second == first) continue;
      // An f-form command that does nothing overwrites nothing.
      if (!final && HasFloatNoEffectForms(index.ops[second]) && IsFloatNoEffect(index.CommandOf(second))) continue;

      const int64_t a = index.addresses[first], b = index.addresses[second];
      auto reader = final ? std::upper_bound(readerAddresses.begin(), readerAddresses.end(), a)
                          : std::lower_bound(readerAddresses.begin(), readerAddresses.end(), a);
      if (reader != readerAddresses.end() && *reader <= b) continue;
      if (queries.JumpLeaves(a, b) || queries.JumpEnters(a, b)) continue;
      if (queries.ExitEndsWithin(a + index.SizeOf(first), b + index.SizeOf(second))) continue;
      if (collected[first]) continue;
      collected[first] = 1;
      doomed.push_back(first);
    }

    // When the final write goes, the write before it becomes final, and so
    // on back: a run of writes that nothing after them reads (increments
    // after the last read) goes in this pass, not one per driver round.
    // Every reader from a write on is then one of the writes that go.
    if (use.writers.empty() || !collected[use.writers.back()]) continue;
    const int64_t lastAddress = index.addresses[lastCommand];
    for (size_t w = use.writers.size() - 1; w-- > 0;) {
      const CommandId first = use.writers[w], later = use.writers[w + 1];
      if (first == later || collected[first]) continue;
      if (KeepsItsWrites(index.ops[first])) break;
      const int64_t a = index.addresses[first];
      const auto reader = std::upper_bound(readerAddresses.begin(), readerAddresses.end(), a);
      if (reader != readerAddresses.end() && *reader < index.addresses[later]) break;
      if (queries.JumpLeaves(a, lastAddress) || queries.JumpEnters(a, lastAddress)) break;
      if (queries.ExitEndsWithin(a + index.SizeOf(first), lastAddress + index.SizeOf(lastCommand))) break;
      collected[first] = 1;
      doomed.push_back(first);
    }
  }
  for (const CommandId id : doomed) DeleteIndexedCommand(context, id);
  SettleAddresses(context);
  return !doomed.empty();
}

}  // namespace orbelc
