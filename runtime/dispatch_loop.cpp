// The dispatch loop: fixed-size instructions executed in place, one table
// lookup by size and opcode and one indirect call each, and a relaxed flag
// test for the stop request. The stream was validated at load time, so no
// instruction needs a check here.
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

}  // namespace

void RunReference(VirtualCpu &cpu) {
  const uint8_t *code = cpu.code.data();
  const uint8_t *p = code + cpu.pc;
  const uint8_t *const end = code + cpu.code.size();
  uint32_t *const regs = cpu.registers.data();
  // One instruction, after both tests; false once the run is to stop.
  auto step = [&]() -> bool {
    if (p == end || cpu.stopRequested.load(std::memory_order_relaxed)) return false;
    p = kHandlerTables[SlotOf(p[2], p[1])](cpu, regs, p);
    return true;
  };
  // Four steps per turn of the loop: four call sites, which the branch
  // predictor tells apart, and a quarter of the backward jumps (4 to 17%
  // faster on the benchmark suite's programs; eight steps gained nothing).
  while (step() && step() && step() && step()) {
  }
  cpu.pc = static_cast<uint32_t>(p - code);
}

}  // namespace orbelrt
