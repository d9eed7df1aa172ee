// The dispatch loop: fixed-size instructions executed in place, one table
// lookup by size and opcode and one indirect call each, and a relaxed flag
// test for the stop request. The stream was validated at load time, so no
// instruction needs a check here.
#include "handler_shapes.h"

namespace orbelrt {
namespace {

// The three handler tables, by operand count (size byte 8, 12, 16).
constexpr InstructionHandler kHandlerTables[3][kOpcodeCount] = {
#define ORBEL_HANDLER_1(code, name, text, s1, s2, s3, types) HandlerOf<Shape::s1, Opcode::name, 1>(),
#define ORBEL_HANDLER_2(code, name, text, s1, s2, s3, types) HandlerOf<Shape::s2, Opcode::name, 2>(),
#define ORBEL_HANDLER_3(code, name, text, s1, s2, s3, types) HandlerOf<Shape::s3, Opcode::name, 3>(),
    {ORBEL_INSTRUCTIONS(ORBEL_HANDLER_1)},
    {ORBEL_INSTRUCTIONS(ORBEL_HANDLER_2)},
    {ORBEL_INSTRUCTIONS(ORBEL_HANDLER_3)},
#undef ORBEL_HANDLER_1
#undef ORBEL_HANDLER_2
#undef ORBEL_HANDLER_3
};

}  // namespace

void RunProgram(VirtualCpu &cpu) {
  const uint8_t *code = cpu.code.data();
  const uint8_t *p = code + cpu.pc;
  const uint8_t *const end = code + cpu.code.size();
  uint32_t *const regs = cpu.registers.data();
  while (p != end && !cpu.stopRequested.load(std::memory_order_relaxed)) {
    p = kHandlerTables[(p[2] >> 2) - 2][p[1]](cpu, regs, p);
  }
  cpu.pc = static_cast<uint32_t>(p - code);
}

}  // namespace orbelrt
