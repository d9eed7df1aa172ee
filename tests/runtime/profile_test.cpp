// The instruction profile: exact counts per address and per call path on the
// reference engine, whether a run goes in one piece or is paused and resumed
// many times; nothing counted on other engines, under a budget, or off.
#include <thread>

#include "host_harness.h"
#include "orbel/orbelrt_ext.h"

namespace orbelrt::test {
namespace {

// n rounds of: inc r0, call P, cmp n, jl r0 back; then exit 0; P: ret 0.
Program Rounds(uint32_t n) {
  Program p;
  p.Add(kUM2, Opcode::Set, {0, 0})      // 0
      .Add(kU, Opcode::Inc, {0})        // 12
      .Add(kL, Opcode::Call, {56})      // 20
      .Add(kUM, Opcode::Cmp, {n})       // 28
      .Add(kUL, Opcode::Jl, {0, 12})    // 36
      .Add(kUM, Opcode::Exit, {0})      // 48
      .Add(kUM, Opcode::Ret, {0});      // 56: P
  return p;
}

using Profile = HostInstance;

std::vector<uint64_t> Counts(ORBEL_cpu *cpu) {
  std::vector<uint64_t> counts(static_cast<size_t>(std::max<int64_t>(0, ORBEL_getprofilecounts(cpu, nullptr, 0))));
  EXPECT_EQ(ORBEL_getprofilecounts(cpu, counts.data(), static_cast<uint32_t>(counts.size())),
            static_cast<int64_t>(counts.size()));
  return counts;
}

std::vector<ORBEL_profilepath> Paths(ORBEL_cpu *cpu) {
  std::vector<ORBEL_profilepath> paths(static_cast<size_t>(std::max<int64_t>(0, ORBEL_getprofilepaths(cpu, nullptr, 0))));
  EXPECT_EQ(ORBEL_getprofilepaths(cpu, paths.data(), static_cast<uint32_t>(paths.size())),
            static_cast<int64_t>(paths.size()));
  return paths;
}

void ExpectRoundCounts(ORBEL_cpu *cpu, uint64_t n) {
  std::vector<uint64_t> expected(64, 0);
  expected[0] = 1;
  expected[12] = expected[20] = expected[28] = expected[36] = expected[56] = n;
  expected[48] = 1;
  EXPECT_EQ(Counts(cpu), expected);
  const std::vector<ORBEL_profilepath> paths = Paths(cpu);
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_EQ(paths[0].executed, 2 + 4 * n);  // the call counts in its caller's path
  EXPECT_EQ(paths[1].parent, 0u);
  EXPECT_EQ(paths[1].entry, 56u);
  EXPECT_EQ(paths[1].executed, n);  // the ret in the callee's
}

TEST_F(Profile, CountsExactlyInOneRunAndAcrossPauses) {
  SetCode(cpu, Rounds(1000).Image());
  ASSERT_EQ(ORBEL_setengine(cpu, "reference"), 1);
  EXPECT_EQ(ORBEL_getprofilecounts(cpu, nullptr, 0), -1) << "not profiling yet";
  ASSERT_EQ(ORBEL_setprofiling(cpu, 1), 1);
  ASSERT_EQ(ORBEL_start(cpu), 1);
  ASSERT_EQ(ORBEL_wait(cpu, 20000), 1);
  ExpectRoundCounts(cpu, 1000);
  // Many pauses in a long run: every instruction is counted once.
  constexpr uint32_t kLong = 3000000;
  SetCode(cpu, Rounds(kLong).Image());
  ASSERT_EQ(ORBEL_setprofiling(cpu, 1), 1);
  ASSERT_EQ(ORBEL_start(cpu), 1);
  EXPECT_EQ(ORBEL_setprofiling(cpu, 0), 0) << "refused while running";
  int pauses = 0;
  for (;;) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    ORBEL_pause(cpu);
    ORBEL_runinfo info{};
    ASSERT_EQ(ORBEL_wait(cpu, 20000), 1);
    ORBEL_getruninfo(cpu, &info);
    if (info.reason != ORBEL_END_PAUSED) break;
    ++pauses;
    ASSERT_EQ(ORBEL_resume(cpu), 1);
  }
  ExpectRoundCounts(cpu, kLong);
  RecordProperty("pauses", pauses);
  ASSERT_EQ(ORBEL_setprofiling(cpu, 0), 1);
  EXPECT_EQ(ORBEL_getprofilepaths(cpu, nullptr, 0), -1);
}

TEST_F(Profile, OtherEnginesAreNotCounted) {
  SetCode(cpu, Rounds(50).Image());
  ASSERT_EQ(ORBEL_setprofiling(cpu, 1), 1);
  const int32_t engines = ORBEL_enginecount();
  for (int32_t k = 0; k < engines; ++k) {
    const std::string name = ORBEL_enginename(k);
    if (name == "reference") continue;
    ORBEL_reset(cpu);
    ASSERT_EQ(ORBEL_setengine(cpu, name.c_str()), 1);
    ASSERT_EQ(ORBEL_start(cpu), 1);
    ASSERT_EQ(ORBEL_wait(cpu, 20000), 1);
    EXPECT_EQ(Counts(cpu), std::vector<uint64_t>(64, 0)) << name;
  }
  ASSERT_EQ(ORBEL_setprofiling(cpu, 0), 1);
}

// A run cut into steps, budgeted runs and runs to breakpoints (as a
// debugger or a watching tool makes it) counts as the same run uncut: each
// instruction once, the breakpoint's stop counting nothing, every cut of the
// budget tried against the instruction it falls on.
TEST_F(Profile, StepsBudgetsAndBreakpointsCountAsOneRun) {
  SetCode(cpu, Rounds(50).Image());
  for (uint64_t budget : {1u, 2u, 3u, 4u, 5u, 7u, 10u}) {
    ORBEL_reset(cpu);
    ASSERT_EQ(ORBEL_setengine(cpu, "reference"), 1);
    ASSERT_EQ(ORBEL_setprofiling(cpu, 1), 1);
    ASSERT_EQ(ORBEL_step(cpu), 1);
    ASSERT_EQ(ORBEL_setbudget(cpu, budget), 1);
    ASSERT_EQ(ORBEL_start(cpu), 1);
    ASSERT_EQ(ORBEL_wait(cpu, 20000), 1);
    ASSERT_EQ(ORBEL_setbreakpoint(cpu, 56), 1);  // the procedure's ret
    for (int stop = 0; stop < 3; ++stop) {
      ASSERT_EQ(ORBEL_start(cpu), 1);
      ASSERT_EQ(ORBEL_wait(cpu, 20000), 1);
      ASSERT_EQ(ORBEL_step(cpu), 1);
    }
    ASSERT_EQ(ORBEL_setbudget(cpu, budget), 1);  // runs that meet the breakpoint inside their budget
    for (int stop = 0; stop < 6; ++stop) {
      ASSERT_EQ(ORBEL_start(cpu), 1);
      ASSERT_EQ(ORBEL_wait(cpu, 20000), 1);
    }
    ASSERT_EQ(ORBEL_clearbreakpoint(cpu, 56), 1);
    ASSERT_EQ(ORBEL_setbudget(cpu, 0), 1);
    ASSERT_EQ(ORBEL_start(cpu), 1);
    ASSERT_EQ(ORBEL_wait(cpu, 20000), 1);
    ExpectRoundCounts(cpu, 50);
    ASSERT_EQ(ORBEL_setprofiling(cpu, 0), 1);
  }
}

}  // namespace
}  // namespace orbelrt::test
