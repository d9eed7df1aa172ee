// The dispatch loop: fixed-size instructions executed in place, one table
// lookup by size and opcode and one indirect call each, and a relaxed flag
// test for the stop request. The stream was validated at load time, so no
// instruction needs a check here.
//
// The loop is chosen when a run starts: without a budget and without
// breakpoints the plain loop runs, which does nothing else per instruction;
// otherwise a loop that also counts the budget down or tests the breakpoint
// bytes, instantiated only for the features in use.
#include <array>

#include "handler_shapes.h"

namespace orbelrt {
namespace {

// The three handler tables, by operand count (size byte 8, 12, 16), laid
// out one after the other with 64 slots each, so that an instruction's slot
// is size × 16 + opcode − 128: one shift and one add from its two bytes.
constexpr int kTableStride = 64;
static_assert(kOpcodeCount <= kTableStride);
constexpr int SlotOf(int size, int opcode) { return size * 16 + opcode - 8 * 16; }
static_assert(SlotOf(12, 0) == kTableStride && SlotOf(16, 0) == 2 * kTableStride);

constexpr std::array<InstructionHandler, 3 * kTableStride> BuildHandlerTables() {
  std::array<InstructionHandler, 3 * kTableStride> tables{};
#define ORBEL_HANDLER_SLOTS(code, name, text, s1, s2, s3, types)             \
  tables[SlotOf(8, code)] = HandlerOf<Shape::s1, Opcode::name, 1>();         \
  tables[SlotOf(12, code)] = HandlerOf<Shape::s2, Opcode::name, 2>();        \
  tables[SlotOf(16, code)] = HandlerOf<Shape::s3, Opcode::name, 3>();
  ORBEL_INSTRUCTIONS(ORBEL_HANDLER_SLOTS)
#undef ORBEL_HANDLER_SLOTS
  return tables;
}
constexpr std::array<InstructionHandler, 3 * kTableStride> kHandlerTables = BuildHandlerTables();

inline const uint8_t *Execute(VirtualCpu &cpu, uint32_t *regs, const uint8_t *p) {
  return kHandlerTables[SlotOf(p[2], p[1])](cpu, regs, p);
}

// The end of a run that stopped at p: the end of the program unless an
// instruction (exit, a full stack) has recorded its own end.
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

// The loop with a budget (kBudget) and/or breakpoints (kBreakpoints). Every
// dispatched instruction takes one from the budget, including a call or push
// that finds its stack full; at 0 the run stops before the next one. The
// first instruction of the run is exempt from its breakpoint, so that a run
// resumed at a breakpoint goes on.
template <bool kBudget, bool kBreakpoints>
void RunChecked(VirtualCpu &cpu) {
  const uint8_t *code = cpu.code.data();
  const uint8_t *p = code + cpu.pc;
  const uint8_t *const end = code + cpu.code.size();
  uint32_t *const regs = cpu.registers.data();
  const uint8_t *const marks = cpu.breakpoints.data();
  const uint64_t budget = cpu.budget;
  uint64_t left = budget;
  uint8_t reason = ORBEL_END_NONE;
  auto step = [&](bool exempt) -> bool {
    if (p == end || cpu.stopRequested.load(std::memory_order_relaxed)) return false;
    if constexpr (kBudget) {
      if (left == 0) [[unlikely]] {
        reason = ORBEL_END_BUDGET;
        return false;
      }
      --left;
    }
    if constexpr (kBreakpoints) {
      if (marks[p - code] != 0 && !exempt) [[unlikely]] {
        if constexpr (kBudget) ++left;
        reason = ORBEL_END_BREAKPOINT;
        return false;
      }
    }
    p = Execute(cpu, regs, p);
    return true;
  };
  if (step(true)) {
    while (step(false) && step(false) && step(false) && step(false)) {
    }
  }
  RecordEnd(cpu, p);
  if (reason != ORBEL_END_NONE) {
    cpu.lastEnd.reason = reason;
    cpu.lastEnd.pc = cpu.pc;
  }
  if constexpr (kBudget) {
    cpu.budget = left;
    cpu.lastEnd.executed = budget - left;
  }
}

}  // namespace

void RunReference(VirtualCpu &cpu) {
  const bool breakpoints = !cpu.breakpoints.empty();
  if (cpu.budgetSet) {
    if (breakpoints) RunChecked<true, true>(cpu);
    else RunChecked<true, false>(cpu);
  } else if (breakpoints) {
    RunChecked<false, true>(cpu);
  } else {
    RunPlain(cpu);
  }
}

void StepReference(VirtualCpu &cpu) {
  const uint8_t *p = Execute(cpu, cpu.registers.data(), cpu.code.data() + cpu.pc);
  cpu.pc = static_cast<uint32_t>(p - cpu.code.data());
  cpu.stopRequested.store(false, std::memory_order_relaxed);  // set by exit or a full stack
  if (cpu.lastEnd.reason == ORBEL_END_NONE) {
    cpu.lastEnd.reason = ORBEL_END_STEP;
    cpu.lastEnd.pc = cpu.pc;
  }
  cpu.lastEnd.executed = 1;
}

}  // namespace orbelrt
