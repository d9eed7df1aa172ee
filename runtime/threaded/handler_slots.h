// Numbering of the threaded interpreter's handlers: the decoder picks a
// slot per record, the interpreter's table gives the slot's address.
//
// Instruction slots come first, one per operand count, opcode and form
// (as many form slots per count as the count with the most forms has), then
// the sentinel, the poll record, the fused pairs and the push and pop runs.
#pragma once

#include <iterator>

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
// Runs of 2 to this many pushes of a register (or pops into one) share one
// handler, which tests the stack once for all of them.
inline constexpr int kLongestRun = 4;
// The float operations a float chain's steps have handlers for, numbered.
// (More of them, integer ones on a float's bits too, made the chains'
// dispatch slower than the stores they save.)
inline constexpr Opcode kFloatStepOpcodes[] = {Opcode::Set, Opcode::Add, Opcode::Sub, Opcode::Mul, Opcode::Div};
inline constexpr int kFloatStepOps = static_cast<int>(std::size(kFloatStepOpcodes));
// Where a float step's second source comes from.
enum FloatSource : int { kFromRegister = 0, kFromImmediate = 1, kFromResult = 2 };
static_assert(orbelisa::kBranchCount <= kBranches, "more conditional jumps than fused slots: add slots");

enum : int {
  kSlotEnd = kInstructionSlots,  // the sentinel after the last instruction
  kSlotPoll,                     // tests the stop flag, then goes on
  kSlotCmpBranch,                // cmp + conditional jump: by immediate?, branch, type
  kSlotStepBranch = kSlotCmpBranch + 2 * kBranches * kTypes,  // inc/dec + conditional jump
  kSlotPushRun = kSlotStepBranch + 2 * kTypes * kBranches * kTypes,  // pushes of registers: by length
  kSlotPopRun = kSlotPushRun + kLongestRun - 1,                       // pops into registers: by length
  kSlotFloatChain = kSlotPopRun + kLongestRun - 1,  // a record that runs a float chain
  kSlotCount,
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

namespace orbelrt {

constexpr int PushRunSlot(int length) { return kSlotPushRun + length - 2; }
constexpr int PopRunSlot(int length) { return kSlotPopRun + length - 2; }

}  // namespace orbelrt

namespace orbelrt {

// The kind of a float chain's step (FloatStep::kind) of operation number
// `op` (kFloatStepOpcodes) whose first source is the result before it (or
// its register) and whose second comes from `y`; then the kind of the end.
constexpr uint32_t FloatStepKind(int op, bool xFromResult, FloatSource y) {
  return static_cast<uint32_t>((op * 2 + (xFromResult ? 1 : 0)) * 3 + y);
}
inline constexpr uint32_t kFloatChainEnd = kFloatStepOps * 2 * 3;

}  // namespace orbelrt
