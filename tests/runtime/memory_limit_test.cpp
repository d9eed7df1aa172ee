// The memory limit inside: the stacks' count cap and room, and the JIT's
// push paths with and without its stack fields in machine registers.
#include <gtest/gtest.h>

#include "machine.h"
#include "memory_limit.h"
#ifdef ORBEL_HAVE_JIT
#include "jit_state.h"
#endif

namespace orbelrt::test {
namespace {

TEST(CountCap, PushesStopAtTheCapAndTheRoomFollowsTheCapacity) {
  IntVector v(4);
  EXPECT_EQ(v.Room(), 4u);
  v.SetCountCap(6);
  for (uint32_t i = 0; i < 6; ++i) ASSERT_TRUE(v.Push(i));
  EXPECT_EQ(v.Room(), 6u);  // capacity 8, cap 6
  EXPECT_FALSE(v.Push(6));
  EXPECT_FALSE(v.PushWithinCapacity(6));
  EXPECT_EQ(v.Count(), 6u);
  v.SetCountCap(0xFFFFFFFFu);
  EXPECT_EQ(v.Room(), 8u);
  EXPECT_TRUE(v.Push(6));
  ASSERT_TRUE(v.Assign(std::vector<uint32_t>{1, 2, 3, 4, 5}.data(), 5));
  EXPECT_EQ(v.Capacity(), 8u);
  EXPECT_EQ(v.Pop(), 5u);
  EXPECT_FALSE(IntVector(4, 8).Assign(std::vector<uint32_t>(9).data(), 9));  // beyond the depth limit
}

// push r1; inc r1; jmp 0 under a limit of the file plus `values` values,
// on the JIT with `gp` general registers for VM registers and stack fields.
void PushUntilTheLimit(uint32_t gp, uint32_t values) {
  Program p;
  p.Add(kU, Opcode::Push, {1}).Add(kU, Opcode::Inc, {1}).Add(kL, Opcode::Jmp, {0});
  Machine m(p);
#ifdef ORBEL_HAVE_JIT
  const JitLimits saved = Limits();
  Limits().gp = gp;
  m.cpu.engine = static_cast<uint8_t>(FindEngine("jit"));
#endif
  SetMemoryLimit(m.cpu, 255 * 4 + 4ull * values + 2);
  m.Run();
#ifdef ORBEL_HAVE_JIT
  Limits() = saved;
#endif
  EXPECT_EQ(m.cpu.lastEnd.reason, ORBEL_END_MEMORY_LIMIT);
  EXPECT_EQ(m.cpu.lastEnd.pc, 0u);
  EXPECT_EQ(m.cpu.pc, 0u);
  EXPECT_EQ(m.cpu.dataStack.Count(), values);
  EXPECT_EQ(m.R(1), values);
  EXPECT_EQ(MemoryUse(m.cpu), 255 * 4 + 4ull * values);
}

TEST(MemoryLimit, JitPushesStopAtTheLimitWithStackFieldsInRegisters) {
  for (uint32_t values : {0u, 7u, 512u, 513u, 3000u}) PushUntilTheLimit(10, values);
}

TEST(MemoryLimit, JitPushesStopAtTheLimitWithStackFieldsInMemory) {
  for (uint32_t values : {0u, 7u, 512u, 513u, 3000u}) PushUntilTheLimit(0, values);
}

// A grant held by one stack is taken back when the other, or an anew, needs it.
TEST(MemoryLimit, GrantsAreTakenBackWhereTheyAreNeeded) {
  VirtualCpu cpu;
  SetMemoryLimit(cpu, 255 * 4 + 4 * 100);
  ASSERT_TRUE(GrantStackRoom(cpu, cpu.dataStack));
  EXPECT_EQ(cpu.dataStack.Room(), 100u);  // all that is free, within its chunk
  ASSERT_TRUE(GrantStackRoom(cpu, cpu.callStack));
  EXPECT_EQ(cpu.callStack.Room(), 100u);  // the data stack's grant taken back
  EXPECT_EQ(cpu.dataStack.Room(), 0u);
  EXPECT_TRUE(MemoryFits(cpu, 400));
  EXPECT_EQ(cpu.callStack.Room(), 0u);
  EXPECT_FALSE(MemoryFits(cpu, 404));
  SetMemoryLimit(cpu, 0);
  EXPECT_EQ(cpu.callStack.Room(), cpu.callStack.Capacity());
}

}  // namespace
}  // namespace orbelrt::test
