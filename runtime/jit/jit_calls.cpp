// What translated code calls out to for what it does not inline: any
// instruction, run by the reference engine's own handler for its shape,
// the slow paths of pushes and pops (growing and shrinking a stack), and
// the array table; each with the reference engine's semantics.
#include <array>

#include "handler_shapes.h"
#include "jit_layout.h"
#include "jit_state.h"

namespace orbelrt {
namespace {

// The handler of every opcode × operand count, as the dispatch loop has them.
constexpr std::array<InstructionHandler, kOpcodeCount * 3> BuildHandlers() {
  std::array<InstructionHandler, kOpcodeCount * 3> handlers{};
#define ORBEL_JIT_HANDLERS(code, name, text, s1, s2, s3, types)        \
  handlers[code * 3 + 0] = HandlerOf<Shape::s1, Opcode::name, 1>();    \
  handlers[code * 3 + 1] = HandlerOf<Shape::s2, Opcode::name, 2>();    \
  handlers[code * 3 + 2] = HandlerOf<Shape::s3, Opcode::name, 3>();
  ORBEL_INSTRUCTIONS(ORBEL_JIT_HANDLERS)
#undef ORBEL_JIT_HANDLERS
  return handlers;
}
constexpr std::array<InstructionHandler, kOpcodeCount * 3> kHandlers = BuildHandlers();

}  // namespace

void JitState::RefreshArrays() {
  frame.slotData = JitLayout::SlotData(cpu.arrays);
  frame.slotCount = JitLayout::SlotCount(cpu.arrays);
}

uint32_t JitStepInstruction(JitState *state, uint32_t pc) {
  VirtualCpu &cpu = state->cpu;
  const uint8_t *p = cpu.code.data() + pc;
  const uint8_t *next = kHandlers[p[1] * 3 + (p[2] - 8) / 4](cpu, cpu.registers.data(), p);
  state->RefreshArrays();
  return static_cast<uint32_t>(next - cpu.code.data());
}

uint32_t JitPushSlow(JitState *state, uint32_t dataStack, uint32_t value, uint32_t pc, uint32_t continuePc) {
  VirtualCpu &cpu = state->cpu;
  const uint8_t *code = cpu.code.data();
  const uint8_t *to = PushSlowly(cpu, dataStack ? cpu.dataStack : cpu.callStack, value, code + pc, code + continuePc);
  return static_cast<uint32_t>(to - code);
}

uint32_t JitPopSlow(JitState *state, uint32_t dataStack) {
  VirtualCpu &cpu = state->cpu;
  return dataStack ? cpu.dataStack.Pop() : cpu.callStack.Pop();
}


uint32_t JitArrayNew(JitState *state, uint32_t length) {
  uint32_t handle = 0;
  Semantics<Opcode::Anew>::Make(state->cpu, &handle, length);
  state->RefreshArrays();
  return handle;
}

void JitArrayFree(JitState *state, uint32_t handle) {
  uint32_t *cells[3] = {&handle, nullptr, nullptr};
  Semantics<Opcode::Afree>::Run<1>(state->cpu, cells, nullptr, nullptr);
  state->RefreshArrays();
}

void JitRecordTrapPlace(JitState *state, uint32_t pc) {
  VirtualCpu &cpu = state->cpu;
  if (cpu.trapPending) RecordTrapPlace(cpu, cpu.code.data() + pc);
}

}  // namespace orbelrt
