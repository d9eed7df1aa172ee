// What a region is before any code is emitted: the window of instructions
// from an entry pc, its straight-line blocks, the instructions that are
// entries from the engine loop, and the return addresses of its calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "image.h"
#include "instruction_table.h"

namespace orbelrt::jit {

// Instructions per region: also bounds the straight-line run between two
// stop-flag tests (the engine loop tests it between regions).
inline constexpr size_t kRegionInstructions = 1024;

// Control flow by the instruction's row: where it may jump (its operand
// with the Target role) and whether the instructions after it start a block.
inline int TargetIndex(const DecodedInstruction &d) { return RolesOf(d.opcode, d.form).TargetIndex(); }
inline bool HasTarget(const DecodedInstruction &d) { return TargetIndex(d) >= 0; }
inline uint32_t TargetOf(const DecodedInstruction &d) { return d.operands[TargetIndex(d)]; }
inline bool IsTransfer(const DecodedInstruction &d) {
  const Flow flow = orbelisa::FlowOf(d.opcode);
  return flow != Flow::Next && (flow != Flow::Branch || TargetIndex(d) >= 0);
}

struct RegionPlan {
  uint32_t start = 0, end = 0;  // stream offsets of the window
  std::vector<DecodedInstruction> instructions;  // addresses are stream offsets
  std::vector<int> indexByWord;                  // per 4-byte word of the window: instruction index or -1
  // Per instruction (and one past the last): starts a block; is an entry.
  std::vector<uint8_t> leader, entry;
  // Per instruction: a backward jump or a call in the region goes there (a
  // loop's head, a procedure).
  std::vector<uint8_t> hotHead;
  // Per instruction: starts a *charge*, the run of blocks whose length the
  // budget pays at once. A block that only the not-taken side of a forward
  // branch reaches belongs to the charge before it (the taken side gives
  // its part back), so that an if without an else, or a loop's rare exit,
  // counts once per pass.
  std::vector<uint8_t> chargeStart;
  // Per instruction: the length of its charge and its place in it.
  std::vector<uint32_t> blockLength, positionInBlock;
  // Per instruction: a call whose charge also pays for the callee's first
  // charge (its length is in blockLength), so that the call goes on past
  // the callee's budget check.
  std::vector<uint8_t> paysCallee;
  std::vector<uint32_t> returnAddresses;  // of the calls in the region

  // The index of the instruction at `address`, or -1 outside the window.
  int IndexOf(uint32_t address) const {
    if (address < start || address >= end || (address - start) % 4) return -1;
    return indexByWord[(address - start) / 4];
  }
  // True for a transfer at instruction i whose target in the region is not after it.
  bool IsBackward(size_t i) const {
    if (!HasTarget(instructions[i])) return false;
    const int t = IndexOf(TargetOf(instructions[i]));
    return t >= 0 && static_cast<size_t>(t) <= i;
  }
  // Instructions of i's charge taken from the budget that will not run when
  // it stops, or leaves the charge, after (or before) instruction i.
  uint32_t RefundAfter(int i) const { return blockLength[i] - positionInBlock[i] - 1; }
  uint32_t RefundBefore(int i) const { return blockLength[i] - positionInBlock[i]; }
};

// The plan of the region of the validated stream `code` that starts at
// `start`; empty when no instruction there can be translated.
RegionPlan PlanRegion(const uint8_t *code, size_t codeSize, uint32_t start);

}  // namespace orbelrt::jit
