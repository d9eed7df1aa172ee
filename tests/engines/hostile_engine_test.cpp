// Hostile images on every engine: registers and targets at their limits,
// calls 16 Mi deep, a full data stack, long straight-line streams, and a run
// on a small machine stack that proves no handler calls the next one.
#include <pthread.h>

#include "engine_harness.h"
#include "program_builder.h"
#include "threaded/threaded_program.h"

namespace orbelrt::enginetest {
namespace {

using test::Program;

// Runs the image on every engine, without a budget and with `budget`, and
// compares each with the reference engine.
void OnEveryEngine(const std::vector<uint8_t> &image, const std::string &what, uint64_t budget = 0) {
  for (uint64_t b : {uint64_t{0}, budget}) {
    const Snapshot want = RunOn(0, image, "", b);
    for (const EngineChoice &engine : AvailableEngines())
      if (engine.index != 0)
        ExpectSameState(want, RunOn(engine.index, image, "", b), what + " on " + engine.name + " budget " + std::to_string(b));
    if (b == budget) break;
  }
}

TEST(EngineHostile, RegistersAtTheEndOfTheLargestFile) {
  const uint32_t last = kMaxRegisterCount - 1;
  Program p;
  p.Add(70, Opcode::Set, {last, 7}).Add(128, Opcode::Add, {last, last, 0}).Add(32, Opcode::Inc, {last});
  p.Add(64, Opcode::Set, {1, last});
  OnEveryEngine(p.Image(kMaxRegisterCount), "last register");
  Rig rig(p.Image(kMaxRegisterCount));
  rig.Run();
  EXPECT_EQ(rig.cpu().registers[1], 8u);
  // One beyond the file: the image is refused and the empty program runs.
  Program beyond;
  beyond.Add(70, Opcode::Set, {last + 1, 7});
  OnEveryEngine(beyond.Image(kMaxRegisterCount), "register beyond the file");
}

TEST(EngineHostile, TargetsAtTheEndAndOnEveryInstruction) {
  // Jumps to the end of the stream, to itself with a counter, and a ret to
  // the end: every target kind the validator allows.
  Program p;
  p.Add(70, Opcode::Set, {1, 100});  // 0
  p.Add(36, Opcode::Cmp, {0});       // 12
  p.Add(32, Opcode::Dec, {1});       // 20
  p.Add(67, Opcode::Jne, {1, 20});   // 28
  p.Add(35, Opcode::Call, {0});      // 40: to the last instruction
  p.Add(35, Opcode::Jmp, {0});       // 48: to the end
  p.Add(32, Opcode::Ret, {0});       // 56
  p.Patch(4, 0, 56).Patch(5, 0, p.Here());
  OnEveryEngine(p.Image(), "targets", 50);
}

// A stack grows one chunk at a time; under the sanitizers every growth
// copies the whole stack, so 16 Mi values take hours: the plain build runs
// these two.
#ifdef ORBEL_SANITIZED
#define ORBEL_FULL_STACKS_OR_SKIP() GTEST_SKIP() << "full 16 Mi stacks: plain build only"
#else
#define ORBEL_FULL_STACKS_OR_SKIP() (void)0
#endif

TEST(EngineHostile, CallsSixteenMebiDeep) {
  ORBEL_FULL_STACKS_OR_SKIP();
  Program p;
  p.Add(35, Opcode::Call, {0});
  OnEveryEngine(p.Image(), "call to itself", uint64_t{1} << 30);
  const Snapshot end = RunOn(AvailableEngines().back().index, p.Image(), "", 0);
  EXPECT_EQ(end.end.reason, ORBEL_END_CALL_STACK_FULL);
  EXPECT_EQ(end.callStack.size(), kMaxStackDepth);
}

TEST(EngineHostile, DataStackFull) {
  ORBEL_FULL_STACKS_OR_SKIP();
  Program p;
  p.Add(36, Opcode::Push, {5}).Add(35, Opcode::Jmp, {0});
  OnEveryEngine(p.Image(), "push loop", uint64_t{1} << 30);
}

TEST(EngineHostile, BudgetsUpToTheLargest) {
  Program p;  // a loop of 3 × 100,000 instructions
  p.Add(70, Opcode::Set, {1, 100000}).Add(36, Opcode::Cmp, {0}).Add(32, Opcode::Dec, {1}).Add(67, Opcode::Jne, {1, 20});
  for (uint64_t budget : {uint64_t{1} << 63, (uint64_t{1} << 63) + 5, ~uint64_t{0}}) {
    OnEveryEngine(p.Image(), "budget " + std::to_string(budget), budget);
    EXPECT_EQ(RunOn(AvailableEngines().back().index, p.Image(), "", budget).budgetLeft, budget - 200002);
  }
}

TEST(EngineHostile, LongStraightLineStream) {
  // 2 Mi instructions without a transfer: poll records every kPollSpacing.
  Program p;
  for (int i = 0; i < (2 << 20); ++i) p.Add(i % 3 == 0 ? 32 : 34, i % 2 ? Opcode::Inc : Opcode::Dec, {uint32_t(1 + i % 5)});
  const std::vector<uint8_t> image = p.Image();
  OnEveryEngine(image, "straight line", (1 << 20) + 12345);
  const std::shared_ptr<const ThreadedProgram> decoded = DecodeThreaded(p.Stream());
  ASSERT_NE(decoded, nullptr);
  EXPECT_EQ(decoded->pollRecords, (size_t(2) << 20) / kPollSpacing - 1);
  EXPECT_LE(decoded->Bytes(), 4 * p.Stream().size() + decoded->pollRecords * sizeof(ThreadedRecord) + 28);
}

// Long and deep runs on a machine stack of 64 KiB: a handler that called
// the next one instead of jumping to it would overflow it within a few
// thousand instructions.
void *RunDeep(void *rig) {
  static_cast<Rig *>(rig)->Run();
  return nullptr;
}

TEST(EngineHostile, SmallMachineStack) {
  Program p;  // 1 Mi + 1 nested calls, then as many returns
  p.Add(70, Opcode::Set, {1, 1 << 20});  // 0
  p.Add(36, Opcode::Cmp, {0});           // 12
  p.Add(35, Opcode::Call, {36});         // 20
  p.Add(35, Opcode::Jmp, {80});          // 28: to the end
  p.Add(67, Opcode::Je, {1, 64});        // 36
  p.Add(32, Opcode::Dec, {1});           // 48
  p.Add(35, Opcode::Call, {36});         // 56
  p.Add(32, Opcode::Inc, {2});           // 64
  p.Add(32, Opcode::Ret, {0});           // 72
  ASSERT_EQ(p.Here(), 80u);
  for (const EngineChoice &engine : AvailableEngines()) {
    Rig rig(p.Image());
    ASSERT_TRUE(rig.Use(engine.index));
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 64 << 10);
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attributes, RunDeep, &rig), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    EXPECT_EQ(rig.cpu().registers[2], (1u << 20) + 1) << engine.name;
    EXPECT_EQ(rig.cpu().pc, p.Here()) << engine.name;
  }
}

}  // namespace
}  // namespace orbelrt::enginetest
