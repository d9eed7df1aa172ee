// The dispatch loop: fixed-size instructions executed in place, one table
// lookup by size and opcode and one indirect call each, and a relaxed flag
// test for the stop request. The stream was validated at load time, so no
// instruction needs a check here.
//
// The loop is chosen when a run starts: without a budget the plain loop
// runs, which does nothing else per instruction; with one, a loop that
// counts it down, testing it once per four instructions while at least four
// are left. Breakpoints cost no loop anything: for the run, the opcode byte
// of each breakpoint's instruction becomes kBreakpointOpcode, whose handler
// stops the run there, and the bytes are restored before the run returns.
#include <array>

#include "handler_shapes.h"
#include "instruction_profile.h"

namespace orbelrt {
namespace {

// The three handler tables, by operand count (size byte 8, 12, 16), laid
// out one after the other with 64 slots each, so that an instruction's slot
// is size × 16 + opcode − 128: one shift and one add from its two bytes.
constexpr int kTableStride = 64;
static_assert(kOpcodeCount <= kTableStride);
constexpr int SlotOf(int size, int opcode) { return size * 16 + opcode - 8 * 16; }
static_assert(SlotOf(12, 0) == kTableStride && SlotOf(16, 0) == 2 * kTableStride);

// No valid stream has this opcode (the validator allows only the opcodes
// below kOpcodeCount), so its slots are free for the handler of a breakpoint.
constexpr uint8_t kBreakpointOpcode = kTableStride - 1;
static_assert(kBreakpointOpcode >= kOpcodeCount);

// Reached instead of the instruction at a breakpoint: the run stops before it.
const uint8_t *BreakpointHandler(VirtualCpu &cpu, uint32_t *, const uint8_t *p) {
  cpu.lastEnd.reason = ORBEL_END_BREAKPOINT;
  cpu.lastEnd.pc = static_cast<uint32_t>(p - cpu.code.data());
  cpu.stopRequested.store(true, std::memory_order_relaxed);
  return p;
}

constexpr std::array<InstructionHandler, 3 * kTableStride> BuildHandlerTables() {
  std::array<InstructionHandler, 3 * kTableStride> tables{};
#define ORBEL_HANDLER_SLOTS(code, name, text, s1, s2, s3, types)             \
  tables[SlotOf(8, code)] = HandlerOf<Shape::s1, Opcode::name, 1>();         \
  tables[SlotOf(12, code)] = HandlerOf<Shape::s2, Opcode::name, 2>();        \
  tables[SlotOf(16, code)] = HandlerOf<Shape::s3, Opcode::name, 3>();
  ORBEL_INSTRUCTIONS(ORBEL_HANDLER_SLOTS)
#undef ORBEL_HANDLER_SLOTS
  for (int size : {8, 12, 16}) tables[SlotOf(size, kBreakpointOpcode)] = BreakpointHandler;
  return tables;
}
constexpr std::array<InstructionHandler, 3 * kTableStride> kHandlerTables = BuildHandlerTables();

inline const uint8_t *Execute(VirtualCpu &cpu, uint32_t *regs, const uint8_t *p) {
  return kHandlerTables[SlotOf(p[2], p[1])](cpu, regs, p);
}

// The end of a run that stopped at p: the end of the program unless an
// instruction (exit, a full stack, a breakpoint) has recorded its own end.
void RecordEnd(VirtualCpu &cpu, const uint8_t *p) {
  cpu.pc = static_cast<uint32_t>(p - cpu.code.data());
  if (cpu.pc == cpu.code.size() && cpu.lastEnd.reason == ORBEL_END_NONE) {
    cpu.lastEnd.reason = ORBEL_END_PROGRAM;
    cpu.lastEnd.pc = cpu.pc;
  }
}

void RunPlain(VirtualCpu &cpu) {
  const uint8_t *code = cpu.code.data();
  const uint8_t *p = code + cpu.pc;
  const uint8_t *const end = code + cpu.code.size();
  uint32_t *const regs = cpu.registers.data();
  // One instruction, after both tests; false once the run is to stop.
  auto step = [&]() -> bool {
    if (p == end || cpu.stopRequested.load(std::memory_order_relaxed)) return false;
    p = Execute(cpu, regs, p);
    return true;
  };
  // Four steps per turn of the loop: four call sites, which the branch
  // predictor tells apart, and a quarter of the backward jumps (4 to 17%
  // faster on the benchmark suite's programs; eight steps gained nothing).
  while (step() && step() && step() && step()) {
  }
  RecordEnd(cpu, p);
}

// The plain loop's steps, each dispatched instruction taking one from the
// budget (a call or push that finds its stack full too). While four or more
// are left, the budget is tested once per turn of four steps, and a step that
// stops the run says by its place how many of the four were taken. Once the
// budget is used up the run stops before the next instruction, unless it has
// reached the end or been asked to stop anyway.
void RunBudgeted(VirtualCpu &cpu) {
  const uint8_t *code = cpu.code.data();
  const uint8_t *p = code + cpu.pc;
  const uint8_t *const end = code + cpu.code.size();
  uint32_t *const regs = cpu.registers.data();
  const uint64_t budget = cpu.budget;
  uint64_t left = budget;
  auto step = [&]() -> bool {
    if (p == end || cpu.stopRequested.load(std::memory_order_relaxed)) return false;
    p = Execute(cpu, regs, p);
    return true;
  };
  while (left >= 4) {
    if (!step()) goto stopped;
    if (!step()) {
      left -= 1;
      goto stopped;
    }
    if (!step()) {
      left -= 2;
      goto stopped;
    }
    if (!step()) {
      left -= 3;
      goto stopped;
    }
    left -= 4;
  }
  for (; left > 0; --left)
    if (!step()) goto stopped;
  if (p != end && !cpu.stopRequested.load(std::memory_order_relaxed)) {
    cpu.lastEnd.reason = ORBEL_END_BUDGET;
    cpu.lastEnd.pc = static_cast<uint32_t>(p - code);
  }
stopped:
  // A breakpoint's handler was dispatched in place of its instruction.
  if (cpu.lastEnd.reason == ORBEL_END_BREAKPOINT) ++left;
  RecordEnd(cpu, p);
  cpu.budget = left;
  cpu.lastEnd.executed += budget - left;
}

void RunLoop(VirtualCpu &cpu) {
  if (cpu.budgetSet) RunBudgeted(cpu);
  else RunPlain(cpu);
}

// A run with breakpoints: the first instruction goes on past its own
// breakpoint, so it is executed before the opcode bytes are replaced. If the
// run cannot execute it (end, stop request, no budget left), the loop
// records that at once.
void RunWithBreakpoints(VirtualCpu &cpu, InstructionProfile *profile) {
  std::vector<uint8_t> &code = cpu.code;
  const bool canStep = cpu.pc < code.size() && !cpu.stopRequested.load(std::memory_order_relaxed) &&
                       (!cpu.budgetSet || cpu.budget > 0);
  if (canStep) {
    if (cpu.budgetSet) {
      --cpu.budget;
      cpu.lastEnd.executed = 1;
    }
    const uint32_t depth = cpu.callStack.Count();
    const uint32_t at = cpu.pc;
    cpu.pc = static_cast<uint32_t>(Execute(cpu, cpu.registers.data(), code.data() + cpu.pc) - code.data());
    if (profile != nullptr) {
      profile->Align(depth);
      CountInstruction(*profile, at, depth, cpu.callStack.Count(), cpu.pc);
    }
  }
  const std::vector<uint32_t> &addresses = cpu.breakpointAddresses;
  std::vector<uint8_t> opcodes(addresses.size());
  for (size_t i = 0; i < addresses.size(); ++i) {
    opcodes[i] = code[addresses[i] + 1];
    code[addresses[i] + 1] = kBreakpointOpcode;
  }
  if (profile != nullptr) RunCounted(cpu, *profile);
  else RunLoop(cpu);
  for (size_t i = 0; i < addresses.size(); ++i) code[addresses[i] + 1] = opcodes[i];
}

}  // namespace

// The profiled loop, with the budget (when one is set) taken as RunBudgeted
// takes it: one per dispatched instruction, the run stopping before the next
// once it is used up. A breakpoint's handler, dispatched in place of its
// instruction, is neither counted nor taken from the budget.
void RunCounted(VirtualCpu &cpu, InstructionProfile &profile) {
  const uint8_t *code = cpu.code.data();
  const uint8_t *p = code + cpu.pc;
  const uint8_t *const end = code + cpu.code.size();
  uint32_t *const regs = cpu.registers.data();
  const bool budgeted = cpu.budgetSet;
  const uint64_t budget = cpu.budget;
  uint64_t left = budget;
  profile.Align(cpu.callStack.Count());
  while (p != end && !cpu.stopRequested.load(std::memory_order_relaxed)) {
    if (budgeted) {
      if (left == 0) {
        cpu.lastEnd.reason = ORBEL_END_BUDGET;
        cpu.lastEnd.pc = static_cast<uint32_t>(p - code);
        break;
      }
      --left;
    }
    const uint32_t depth = cpu.callStack.Count();
    const uint8_t *at = p;
    p = Execute(cpu, regs, p);
    if (p == at && cpu.lastEnd.reason == ORBEL_END_BREAKPOINT) {
      if (budgeted) ++left;
      break;
    }
    CountInstruction(profile, static_cast<uint32_t>(at - code), depth, cpu.callStack.Count(),
                     static_cast<uint32_t>(p - code));
  }
  RecordEnd(cpu, p);
  if (budgeted) {
    cpu.budget = left;
    cpu.lastEnd.executed += budget - left;
  }
}

void RunReference(VirtualCpu &cpu) {
  InstructionProfile *profile = ProfileOf(cpu);
  if (!cpu.breakpointAddresses.empty()) RunWithBreakpoints(cpu, profile);
  else if (profile != nullptr) RunCounted(cpu, *profile);
  else RunLoop(cpu);
}

void RunReferenceBudgeted(VirtualCpu &cpu) { RunBudgeted(cpu); }

void StepReference(VirtualCpu &cpu) {
  const uint32_t depth = cpu.callStack.Count();
  const uint32_t at = cpu.pc;
  const uint8_t *p = Execute(cpu, cpu.registers.data(), cpu.code.data() + cpu.pc);
  if (InstructionProfile *profile = ProfileOf(cpu)) {
    profile->Align(depth);
    CountInstruction(*profile, at, depth, cpu.callStack.Count(), static_cast<uint32_t>(p - cpu.code.data()));
  }
  cpu.pc = static_cast<uint32_t>(p - cpu.code.data());
  cpu.stopRequested.store(false, std::memory_order_relaxed);  // set by exit or a full stack
  if (cpu.lastEnd.reason == ORBEL_END_NONE) {
    cpu.lastEnd.reason = ORBEL_END_STEP;
    cpu.lastEnd.pc = cpu.pc;
  }
  cpu.lastEnd.executed = 1;
}

}  // namespace orbelrt
