// The extension calls where threads meet: port handlers of a run or a step
// calling their own instance, a reset from another thread during a step, and
// a second pause while the first one waits.
#include <atomic>

#include "host_harness.h"
#include "orbel/orbelrt_ext.h"

namespace orbelrt::test {
namespace {

// siop 1; in r1; siop 0; out r1
Program InThenOut() {
  Program p;
  p.Add(kUM, Opcode::Siop, {1}).Add(kU, Opcode::In, {1}).Add(kUM, Opcode::Siop, {0}).Add(kU, Opcode::Out, {1});
  return p;
}

using Extensions = HostInstance;

// During a step the handler runs on the stepping thread: the calls that would
// wait for the step are refused, the others answer as for a stopped
// instance that cannot be started.
void SelfCallingStepHandler(ORBEL_cpu *cpu, int32_t, int32_t, uint32_t *r1, uint32_t *, uint32_t *) {
  uint32_t right = 0;
  ORBEL_cpustate state;
  ORBEL_runinfo info;
  right += ORBEL_start(cpu) == 0;
  right += ORBEL_resume(cpu) == 0;
  right += ORBEL_pause(cpu) == 0;
  right += ORBEL_step(cpu) == 0;
  right += ORBEL_isrunning(cpu) == 0;
  right += ORBEL_getstate(cpu, &state) == 0;
  right += ORBEL_setbudget(cpu, 5) == 0;
  right += ORBEL_wait(cpu, -1) == 1;
  right += ORBEL_getruninfo(cpu, &info) == 1 && info.state == ORBEL_STATE_IDLE;
  ORBEL_reset(cpu);
  ORBEL_setcode(cpu, nullptr, 0);
  right += ORBEL_trysetcode(cpu, nullptr, 0) == 0;
  ORBEL_free(cpu);
  *r1 = right;
}

TEST_F(Extensions, HandlerOfAStepCallingItsOwnInstance) {
  ORBEL_addioporthandler(cpu, 1, SelfCallingStepHandler);
  SetCode(cpu, InThenOut().Image());
  for (int i = 0; i < 4; ++i) ASSERT_EQ(ORBEL_step(cpu), 1) << i;
  EXPECT_EQ(Output(), std::vector<uint32_t>{10}) << "every call answered as expected, program kept";
  ORBEL_runinfo info;
  ASSERT_EQ(ORBEL_getruninfo(cpu, &info), 1);
  EXPECT_EQ(info.reason, ORBEL_END_STEP);
  EXPECT_EQ(info.pc, 32u);
  EXPECT_EQ(ORBEL_step(cpu), 0);
}

void SelfCallingRunHandler(ORBEL_cpu *cpu, int32_t, int32_t, uint32_t *r1, uint32_t *, uint32_t *) {
  uint32_t right = 0;
  ORBEL_cpustate state;
  ORBEL_runinfo info;
  uint32_t value = 0;
  right += ORBEL_wait(cpu, 1000) == 0;  // its own run cannot end meanwhile
  right += ORBEL_step(cpu) == 0;
  right += ORBEL_getstate(cpu, &state) == 0;
  right += ORBEL_getregisters(cpu, 0, 1, &value) == 0;
  right += ORBEL_setbreakpoint(cpu, 0) == 0;
  right += ORBEL_getruninfo(cpu, &info) == 1 && info.state == ORBEL_STATE_RUNNING;
  ORBEL_setuserdata(cpu, &value);
  right += ORBEL_getuserdata(cpu) == &value;
  ORBEL_setuserdata(cpu, nullptr);
  *r1 = right;
}

TEST_F(Extensions, HandlerOfARunCallingItsOwnInstance) {
  ORBEL_addioporthandler(cpu, 1, SelfCallingRunHandler);
  SetCode(cpu, InThenOut().Image());
  ASSERT_EQ(ORBEL_start(cpu), 1);
  ASSERT_EQ(ORBEL_wait(cpu, 20000), 1);
  EXPECT_EQ(Output(), std::vector<uint32_t>{7});
}

// A device that holds its caller until released.
struct Gate {
  std::atomic<bool> entered{false}, open{false};
  static Gate &Get() {
    static Gate gate;
    return gate;
  }
  static void Handler(ORBEL_cpu *, int32_t, int32_t, uint32_t *r1, uint32_t *, uint32_t *) {
    Gate &gate = Get();
    gate.entered = true;
    while (!gate.open) std::this_thread::yield();
    *r1 = 42;
  }
  void Reset() {
    entered = false;
    open = false;
  }
};

TEST_F(Extensions, ResetFromAnotherThreadWaitsForTheStep) {
  Gate::Get().Reset();
  ORBEL_addioporthandler(cpu, 1, Gate::Handler);
  SetCode(cpu, InThenOut().Image());
  ASSERT_EQ(ORBEL_step(cpu), 1);  // siop 1
  std::atomic<int> stepped{-1};
  std::thread stepper([&] { stepped = ORBEL_step(cpu); });  // in r1: held in the handler
  while (!Gate::Get().entered) std::this_thread::yield();
  std::atomic<bool> resetDone{false};
  std::thread resetter([&] {
    ORBEL_reset(cpu);
    resetDone = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(resetDone) << "the reset waits for the step";
  EXPECT_EQ(ORBEL_start(cpu), 0) << "no run starts during a step";
  Gate::Get().open = true;
  stepper.join();
  resetter.join();
  EXPECT_EQ(stepped, 1);
  ORBEL_cpustate state;
  ASSERT_EQ(ORBEL_getstate(cpu, &state), 1);
  EXPECT_EQ(state.pc, 0u) << "the reset came after the step";
  uint32_t r1 = 1;
  ASSERT_EQ(ORBEL_getregisters(cpu, 1, 1, &r1), 1);
  EXPECT_EQ(r1, 0u);
}

// The first pause waits until the run has stopped; a second one meanwhile
// finds no run to pause and returns 0 at once, though the program still
// executes. Two threads pause at once: whichever comes second returns 0
// while the other still waits.
TEST_F(Extensions, SecondPauseDuringAPauseReturnsZeroAtOnce) {
  Gate::Get().Reset();
  ORBEL_addioporthandler(cpu, 1, Gate::Handler);
  SetCode(cpu, InThenOut().Image());
  ASSERT_EQ(ORBEL_start(cpu), 1);
  while (!Gate::Get().entered) std::this_thread::yield();
  std::atomic<int> results[2] = {-1, -1};
  std::thread pausers[2] = {std::thread([&] { results[0] = ORBEL_pause(cpu); }),
                            std::thread([&] { results[1] = ORBEL_pause(cpu); })};
  while (results[0] == -1 && results[1] == -1) std::this_thread::yield();
  const int second = results[0] != -1 ? 0 : 1;
  EXPECT_EQ(results[second], 0);
  EXPECT_EQ(results[1 - second], -1) << "the first pause still waits";
  EXPECT_EQ(ORBEL_isrunning(cpu), 1) << "still executing the held `in`";
  ORBEL_runinfo info;
  ASSERT_EQ(ORBEL_getruninfo(cpu, &info), 1);
  EXPECT_EQ(info.state, ORBEL_STATE_RUNNING);
  Gate::Get().open = true;
  for (std::thread &t : pausers) t.join();
  EXPECT_EQ(results[1 - second], 1);
  ASSERT_EQ(ORBEL_getruninfo(cpu, &info), 1);
  EXPECT_EQ(info.state, ORBEL_STATE_PAUSED);
  EXPECT_EQ(info.reason, ORBEL_END_PAUSED);
  EXPECT_EQ(info.pc, 16u) << "stopped after the `in`";
  ASSERT_EQ(ORBEL_resume(cpu), 1);
  ASSERT_EQ(ORBEL_wait(cpu, 20000), 1);
  EXPECT_EQ(Output(), std::vector<uint32_t>{42});
}

}  // namespace
}  // namespace orbelrt::test
