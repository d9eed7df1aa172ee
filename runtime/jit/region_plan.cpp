// Planning a region: decoding its window and finding its blocks and entries.
#include "region_plan.h"

#include <algorithm>

namespace orbelrt::jit {
namespace {

// The window: at most kRegionInstructions from start, ending before any
// instruction without a handler.
void Decode(const uint8_t *code, size_t codeSize, uint32_t start, RegionPlan &plan) {
  const size_t left = codeSize - start;
  const size_t window = std::min<size_t>(left, kRegionInstructions * 16);
  plan.instructions = DecodeStream(code + start, window);
  if (plan.instructions.size() > kRegionInstructions) plan.instructions.resize(kRegionInstructions);
  // The stream is validated and pc is always an instruction start; should
  // either ever not hold, the region ends before the first instruction
  // that has no handler, and the engine loop finds no entry there.
  for (size_t i = 0; i < plan.instructions.size(); ++i) {
    const DecodedInstruction &d = plan.instructions[i];
    const FormInfo info = DecodeForm(d.form);
    if (ShapeOf(d.opcode, d.count) == Shape::None || !info.valid || info.operandCount != d.count) {
      plan.instructions.resize(i);
      break;
    }
  }
  for (DecodedInstruction &d : plan.instructions) d.address += start;
  plan.end = plan.instructions.empty() ? start : plan.instructions.back().address + plan.instructions.back().size;
  plan.indexByWord.assign((plan.end - start) / 4 + 1, -1);
  for (size_t i = 0; i < plan.instructions.size(); ++i) plan.indexByWord[(plan.instructions[i].address - start) / 4] = static_cast<int>(i);
}

// Blocks start at jump targets in the window and after transfers; the
// instruction after a call is an entry (a return comes back there).
void FindBlocks(RegionPlan &plan) {
  const size_t n = plan.instructions.size();
  plan.leader.assign(n + 1, 0);
  plan.entry.assign(n + 1, 0);
  plan.hotHead.assign(n + 1, 0);
  plan.leader[0] = plan.entry[0] = 1;
  for (size_t i = 0; i < n; ++i) {
    const DecodedInstruction &d = plan.instructions[i];
    if (HasTarget(d)) {
      const int t = plan.IndexOf(TargetOf(d));
      if (t >= 0) plan.leader[t] = plan.entry[t] = 1;
      if (t >= 0 && (static_cast<size_t>(t) <= i || static_cast<Opcode>(d.opcode) == Opcode::Call)) plan.hotHead[t] = 1;
    }
    if (IsTransfer(d)) plan.leader[i + 1] = 1;
    if (static_cast<Opcode>(d.opcode) == Opcode::Call) {
      plan.entry[i + 1] = 1;
      if (i + 1 < n) plan.returnAddresses.push_back(d.address + d.size);
    }
  }
  plan.chargeStart.assign(n + 1, 0);
  for (size_t i = 0; i < n; ++i) {
    const bool fallThroughOnly = i > 0 && !plan.entry[i] && orbelisa::FlowOf(plan.instructions[i - 1].opcode) == Flow::Branch &&
                                 HasTarget(plan.instructions[i - 1]) && !plan.IsBackward(i - 1);
    plan.chargeStart[i] = plan.leader[i] && !fallThroughOnly;
  }
  plan.blockLength.assign(n, 0);
  plan.positionInBlock.assign(n, 0);
  for (size_t i = 0; i < n;) {
    size_t j = i + 1;
    while (j < n && !plan.chargeStart[j]) ++j;
    for (size_t k = i; k < j; ++k) {
      plan.blockLength[k] = static_cast<uint32_t>(j - i);
      plan.positionInBlock[k] = static_cast<uint32_t>(k - i);
    }
    i = j;
  }
  // A call in the region pays for its callee's first charge with its own,
  // unless that charge is its own or pays for a call of its own (so a
  // charge's count is known where it starts); a callee's charge that ends
  // in a call to itself never pays for it, so callers of a recursive
  // procedure still do.
  const std::vector<uint32_t> own = plan.blockLength;
  auto calleeOf = [&](size_t k) {
    return static_cast<Opcode>(plan.instructions[k].opcode) == Opcode::Call ? plan.IndexOf(TargetOf(plan.instructions[k])) : -1;
  };
  plan.paysCallee.assign(n, 0);
  for (size_t i = 0; i < n; ++i) {
    const int t = calleeOf(i);
    if (t < 0 || !plan.chargeStart[size_t(t)]) continue;
    const size_t start = i - plan.positionInBlock[i];
    const size_t last = size_t(t) + own[size_t(t)] - 1;
    if (start == size_t(t) || (calleeOf(last) >= 0 && calleeOf(last) != t)) continue;
    plan.paysCallee[i] = 1;
    for (size_t k = start; k <= i; ++k) plan.blockLength[k] += own[size_t(t)];
  }
}

}  // namespace

RegionPlan PlanRegion(const uint8_t *code, size_t codeSize, uint32_t start) {
  RegionPlan plan;
  plan.start = start;
  Decode(code, codeSize, start, plan);
  if (!plan.instructions.empty()) FindBlocks(plan);
  return plan;
}

}  // namespace orbelrt::jit
