// Numbering of the threaded interpreter's handlers: the decoder picks a
// slot per record, the interpreter's table gives the slot's address.
//
// Instruction slots come first, one per operand count, opcode and form
// (nine form slots per count: 32..38, 64..72, 128..133), then the sentinel,
// the poll record, and the fused pairs.
#pragma once

#include "instruction_table.h"

namespace orbelrt {

inline constexpr int kFormSlots = 9;

constexpr int FormBase(int count) { return count == 1 ? 32 : count == 2 ? 64 : 128; }

constexpr int InstructionSlot(int count, int opcode, int form) {
  return ((count - 1) * kOpcodeCount + opcode) * kFormSlots + (form - FormBase(count));
}

inline constexpr int kInstructionSlots = 3 * kOpcodeCount * kFormSlots;
inline constexpr int kBranchOpcodes = 6;  // je jne jg jl jng jnl, in opcode order
inline constexpr int kTypes = 3;          // u i f

enum : int {
  kSlotEnd = kInstructionSlots,  // the sentinel after the last instruction
  kSlotPoll,                     // tests the stop flag, then goes on
  kSlotCmpBranch,                // cmp + conditional jump: by immediate?, branch, type
  kSlotStepBranch = kSlotCmpBranch + 2 * kBranchOpcodes * kTypes,  // inc/dec + conditional jump
  kSlotCount = kSlotStepBranch + 2 * kTypes * kBranchOpcodes * kTypes,
};

// cmp with a register (immediate false) or immediate operand, then the
// conditional jump `branch` (0: je .. 5: jnl) of value type `type`.
constexpr int CmpBranchSlot(bool immediate, int branch, int type) {
  return kSlotCmpBranch + ((immediate ? 1 : 0) * kBranchOpcodes + branch) * kTypes + type;
}
// inc (dec false) or dec of type `stepType` on a register, then the
// conditional jump `branch` of type `branchType`.
constexpr int StepBranchSlot(bool dec, int stepType, int branch, int branchType) {
  return kSlotStepBranch + (((dec ? 1 : 0) * kTypes + stepType) * kBranchOpcodes + branch) * kTypes + branchType;
}

}  // namespace orbelrt
