// Jump threading and unreachable-code removal, driven by the index's jump
// edges, exit ends and code size.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "command_shapes.h"
#include "optimizer_passes.h"
#include "range_min_max.h"

namespace orbelc {

namespace {

// Sweeps end when one changes nothing; every retarget is right on its own,
// so stopping early at this bound (never reached by real programs) only
// leaves some jumps unthreaded.
constexpr int kMaxThreadingSweeps = 1000;

int32_t TargetValue(const AnalysisIndex &index, CommandId id) {
  return static_cast<int32_t>(TargetOperand(index.CommandOf(id), index.ops[id]).value);
}

struct Range {
  int64_t start;
  int64_t end;
};

// Jump edges ordered by target value, with their source addresses in a
// range min/max tree, to find the first entry into a range from outside it
// in logarithmic time.
class EntryFinder {
 public:
  explicit EntryFinder(const AnalysisIndex &index) : edges_(SortedEdges(index)), sources_(Sources(edges_)) {}

  // Shrinks the range's end to the first address at which a jump from
  // outside the range enters it, until no jump from outside enters it at
  // all (a jump whose source the shrinking leaves outside counts too).
  void Shrink(Range &range) const {
    while (range.end > range.start) {
      const size_t first = LowerBound(range.start), last = LowerBound(range.end);
      const size_t entry = sources_.FirstOutside(first, last, range.start, range.end - 1);
      if (entry == RangeMinMax::kNone) return;
      range.end = edges_[entry].target;
    }
  }

 private:
  struct Edge {
    int64_t target;
    int64_t source;
  };

  static std::vector<Edge> SortedEdges(const AnalysisIndex &index) {
    std::vector<Edge> edges;
    edges.reserve(index.jumpEdges.size());
    for (const JumpEdge &edge : index.jumpEdges)
      edges.push_back({TargetValue(index, edge.source), index.addresses[edge.source]});
    std::sort(edges.begin(), edges.end(), [](const Edge &a, const Edge &b) { return a.target < b.target; });
    return edges;
  }
  static std::vector<int64_t> Sources(const std::vector<Edge> &edges) {
    std::vector<int64_t> sources;
    sources.reserve(edges.size());
    for (const Edge &edge : edges) sources.push_back(edge.source);
    return sources;
  }

  size_t LowerBound(int64_t target) const {
    return static_cast<size_t>(
        std::lower_bound(edges_.begin(), edges_.end(), target,
                         [](const Edge &edge, int64_t value) { return edge.target < value; }) -
        edges_.begin());
  }

  std::vector<Edge> edges_;
  RangeMinMax sources_;
};

}  // namespace

void ThreadJumps(OptimizerContext &context) {
  AnalysisIndex &index = context.index;
  index.ExpectCurrent();
  for (int sweep = 0; sweep < kMaxThreadingSweeps; ++sweep) {
    bool changed = false;
    for (JumpEdge &edge : index.jumpEdges) {
      if (edge.target == kNoCommand) continue;
      Command &source = index.CommandOf(edge.source);
      const Command &target = index.CommandOf(static_cast<CommandId>(edge.target));
      const Opcode sourceOp = index.ops[edge.source], targetOp = index.ops[static_cast<CommandId>(edge.target)];
      Operand &sourceTarget = TargetOperand(source, sourceOp);
      bool retargeted = false;
      if (targetOp == Opcode::Jmp) {
        const uint32_t value = target.operands[0].value;
        if (sourceTarget.value != value) {
          sourceTarget.value = value;
          retargeted = true;
        }
      } else if (IsConditionalJump(targetOp) && targetOp == sourceOp && target.form == source.form &&
                 source.operands[0].value == target.operands[0].value) {
        // The same test in the same type on the same register, with nothing
        // in between that could change it or the compared value.
        if (sourceTarget.value != target.operands[1].value) {
          sourceTarget.value = target.operands[1].value;
          retargeted = true;
        }
      }
      if (retargeted) {
        edge.target = FindCommandAt(index, static_cast<int32_t>(sourceTarget.value));
        changed = true;
      }
    }
    if (!changed) return;
  }
}

bool RemoveUnreachableCode(OptimizerContext &context) {
  AnalysisIndex &index = context.index;
  index.ExpectCurrent();
  const EntryFinder entries(index);
  std::vector<Range> candidates;

  for (const JumpEdge &edge : index.jumpEdges) {
    const Opcode op = index.ops[edge.source];
    const int64_t address = index.addresses[edge.source];
    const int64_t size = index.SizeOf(edge.source);
    const int64_t target = TargetValue(index, edge.source);
    // A call to the next instruction is no jump-to-next: it pushes a return
    // address, so the callee's ret runs the code after it a second time.
    if (op != Opcode::Call && address + size == target) candidates.push_back({address, address + size});
    if (op == Opcode::Jmp) {
      Range range{address + size, target};
      if (range.end > range.start) {
        entries.Shrink(range);
        if (range.start != range.end) candidates.push_back(range);
      }
    }
  }
  for (const int32_t exitEnd : index.exitEnds) {
    Range range{exitEnd, index.codeSize};
    if (range.end > range.start) {
      entries.Shrink(range);
      if (range.start != range.end) candidates.push_back(range);
    }
  }
  if (candidates.empty()) return false;

  // The union of the candidates; a range that reaches the end of the code
  // takes the label commands standing there with it.
  const int64_t codeSize = index.codeSize;
  for (Range &range : candidates)
    if (range.end == codeSize) range.end = codeSize + 1;
  std::sort(candidates.begin(), candidates.end(), [](const Range &a, const Range &b) { return a.start < b.start; });
  std::vector<Range> merged;
  for (const Range &range : candidates) {
    if (!merged.empty() && range.start <= merged.back().end) merged.back().end = std::max(merged.back().end, range.end);
    else merged.push_back(range);
  }

  size_t next = 0;
  context.deletingUnreachable = true;
  for (CommandId id = 0; id < index.commands.size(); ++id) {
    const int64_t address = index.addresses[id];
    while (next < merged.size() && merged[next].end <= address) ++next;
    if (next == merged.size()) break;
    if (address >= merged[next].start) DeleteIndexedCommand(context, id);
  }
  context.deletingUnreachable = false;
  SettleAddresses(context);
  return true;
}

}  // namespace orbelc
