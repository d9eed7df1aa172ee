#include "tier.h"

#include "instruction_table.h"

namespace orbelrt {
namespace {

// Runs at most `count` instructions on the reference engine: true when the
// run goes on after them. A budget of `count` is lent to the reference
// engine for it, and its budget stop is taken back; every other end stays
// recorded as the reference engine recorded it (false). A budget that ends
// within them is the reference engine's to end on.
bool RunReferenceFor(VirtualCpu &cpu, uint32_t count) {
  if (cpu.budgetSet && cpu.budget <= count) {
    RunReference(cpu);
    return false;
  }
  // budgetSet stays as it is: hosts read it while the run goes on.
  const uint64_t budget = cpu.budget;
  const uint64_t executed = cpu.lastEnd.executed;
  const uint32_t endPc = cpu.lastEnd.pc;
  cpu.budget = count;
  RunReferenceBudgeted(cpu);
  const uint64_t taken = count - cpu.budget;
  cpu.budget = cpu.budgetSet ? budget - taken : budget;
  cpu.lastEnd.executed = executed;  // the caller accounts for the run's whole budget
  if (cpu.lastEnd.reason != ORBEL_END_BUDGET) return false;
  cpu.lastEnd.reason = ORBEL_END_NONE;
  cpu.lastEnd.pc = endPc;
  return true;
}

// How far ahead of pc the next instruction that may transfer control is:
// the instructions up to and including it, or kTierColdStretch of them
// without one (`transfer` false). 0 at the end of the program.
uint32_t InstructionsToTransfer(const VirtualCpu &cpu, uint32_t pc, bool &transfer) {
  const uint8_t *code = cpu.code.data();
  uint32_t count = 0;
  transfer = false;
  while (pc < cpu.code.size() && count < kTierColdStretch) {
    ++count;
    transfer = orbelisa::FlowOf(code[pc + 1]) != Flow::Next;
    if (transfer) break;
    pc += code[pc + 2];  // the size byte of a validated instruction
  }
  return count;
}

}  // namespace

bool TierCounts::Reserve(size_t codeSize) {
  counts_.reset(static_cast<uint8_t *>(std::calloc(codeSize / 4 + 1, 1)));
  return counts_ != nullptr;
}

bool RunColdStretch(VirtualCpu &cpu) {
  if (!RunReferenceFor(cpu, kTierColdStretch)) return false;
  // Read ahead a part at a time, so that a stop request waits for the
  // reading of at most one part.
  for (bool transfer = false; !transfer;) {
    const uint32_t part = InstructionsToTransfer(cpu, cpu.pc, transfer);
    if (part == 0) return true;  // at the end: the engine loop ends the run
    if (!RunReferenceFor(cpu, part)) return false;
  }
  return true;
}

}  // namespace orbelrt
