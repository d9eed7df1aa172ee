// Numbering of the threaded interpreter's handlers: the decoder picks a
// slot per record, the interpreter's table gives the slot's address.
//
// Instruction slots come first, one per operand count, opcode and form
// (as many form slots per count as the count with the most forms has), then
// the sentinel, the poll record, and the fused pairs.
#pragma once

#include "instruction_table.h"

namespace orbelrt {

inline constexpr int kFormSlots = orbelisa::kMaxFormsPerCount;

constexpr int InstructionSlot(int count, int opcode, int form) {
  return ((count - 1) * kOpcodeCount + opcode) * kFormSlots + (form - orbelisa::FirstFormCode(count));
}

inline constexpr int kInstructionSlots = orbelisa::kMaxOperands * kOpcodeCount * kFormSlots;
inline constexpr int kTypes = orbelisa::kValueTypes;  // u i f
// Fused slots per (first instruction, type) for this many conditional jumps,
// numbered by orbelisa::BranchNumber; the interpreter's macros list them.
inline constexpr int kBranches = 8;
static_assert(orbelisa::kBranchCount <= kBranches, "more conditional jumps than fused slots: add slots");

enum : int {
  kSlotEnd = kInstructionSlots,  // the sentinel after the last instruction
  kSlotPoll,                     // tests the stop flag, then goes on
  kSlotCmpBranch,                // cmp + conditional jump: by immediate?, branch, type
  kSlotStepBranch = kSlotCmpBranch + 2 * kBranches * kTypes,  // inc/dec + conditional jump
  kSlotCount = kSlotStepBranch + 2 * kTypes * kBranches * kTypes,
};

// cmp with a register (immediate false) or immediate operand, then the
// conditional jump numbered `branch` (orbelisa::BranchNumber) of value type
// `type`.
constexpr int CmpBranchSlot(bool immediate, int branch, int type) {
  return kSlotCmpBranch + ((immediate ? 1 : 0) * kBranches + branch) * kTypes + type;
}
// inc (dec false) or dec of type `stepType` on a register, then the
// conditional jump `branch` of type `branchType`.
constexpr int StepBranchSlot(bool dec, int stepType, int branch, int branchType) {
  return kSlotStepBranch + (((dec ? 1 : 0) * kTypes + stepType) * kBranches + branch) * kTypes + branchType;
}

}  // namespace orbelrt
