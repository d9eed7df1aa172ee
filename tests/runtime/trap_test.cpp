// Host traps against a pause under way: the trap is the end, the instance
// paused. Driven through the lifecycle so the test can wait for the pause
// request itself.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine.h"
#include "lifecycle.h"
#include "program_builder.h"

namespace orbelrt::test {
namespace {

std::atomic<bool> handlerEntered{false};

// Waits until a pause has asked the run to stop, then traps.
void TrapOncePaused(ORBEL_cpu *handle, int32_t, int32_t, uint32_t *, uint32_t *, uint32_t *) {
  VirtualCpu &cpu = *CpuOf(handle);
  handlerEntered.store(true);
  while (!cpu.stopRequested.load()) std::this_thread::yield();
  EXPECT_TRUE(RequestTrap(cpu, 9));
}

TEST(Trap, WinsOverAPauseUnderWayAndLeavesTheInstancePaused) {
  Program p;
  p.Add(kUM2, Opcode::Set, {1, 5}).Add(kU, Opcode::Out, {1}).Add(kL, Opcode::Jmp, {0});
  const std::vector<uint8_t> image = p.Image();
  for (const char *engine : {"reference", "threaded", "jit"}) {
    const int index = FindEngine(engine);
    if (index < 0) continue;
    SCOPED_TRACE(engine);
    VirtualCpu *cpu = CreateCpu();
    ASSERT_NE(cpu, nullptr);
    ASSERT_TRUE(SelectEngine(*cpu, index));
    ASSERT_TRUE(LoadImage(*cpu, image.data(), image.size()));
    SetPortHandler(*cpu, 0, TrapOncePaused);
    handlerEntered.store(false);
    ASSERT_TRUE(StartRun(*cpu));
    while (!handlerEntered.load()) std::this_thread::yield();
    EXPECT_TRUE(PauseRun(*cpu));
    {
      std::lock_guard lock(cpu->stateLock);
      EXPECT_EQ(cpu->phase, Phase::Paused);
      EXPECT_EQ(cpu->reported.end.reason, ORBEL_END_TRAP);
      EXPECT_EQ(cpu->reported.end.exitValue, 9u);
      EXPECT_EQ(cpu->reported.end.pc, 12u);  // the out
      EXPECT_EQ(cpu->pc, 20u);               // the jmp after it
    }
    SetPortHandler(*cpu, 0, nullptr);
    DestroyCpu(cpu);
  }
}

}  // namespace
}  // namespace orbelrt::test
