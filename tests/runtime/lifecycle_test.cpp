// The lifecycle through the C API: start, pause, resume, reset, setcode,
// free, and where execution continues after each.
#include "host_harness.h"

namespace orbelrt::test {
namespace {

using Lifecycle = HostInstance;

// Drives instances through the C API and checks what the calls return and which words the program
// sends to its output handler. Start and resume return 1 when they set a run going and 0 when
// refused; pause returns 1 only if it stopped a run. The position and registers survive a pause or
// the end of a run, while reset and setcode begin again at offset 0 with fresh registers. Programs
// run apart from the test thread, so the tests wait for output or for idleness before they look.
// The output log is cumulative, so later checks count from the size noted earlier.
TEST_F(Lifecycle, NewInstanceRunsTheEmptyProgram) {
  EXPECT_EQ(ORBEL_isrunning(cpu), 0);
  EXPECT_EQ(ORBEL_pause(cpu), 0);
  EXPECT_EQ(ORBEL_resume(cpu), 0);
  EXPECT_EQ(ORBEL_start(cpu), 1);
  ASSERT_TRUE(WaitUntilIdle(cpu));
  EXPECT_EQ(ORBEL_start(cpu), 1);
  ASSERT_TRUE(WaitUntilIdle(cpu));
}

TEST_F(Lifecycle, StartTwiceThenAgainAfterTheEnd) {
  Program p;
  p.Add(kUM2, Opcode::Set, {1, 5}).Add(kU, Opcode::Out, {1});
  SetCode(cpu, p.Image());
  EXPECT_EQ(ORBEL_isrunning(cpu), 0) << "setcode does not start";
  ASSERT_EQ(ORBEL_start(cpu), 1);
  ASSERT_TRUE(WaitUntilIdle(cpu));
  EXPECT_EQ(Output(), std::vector<uint32_t>{5});
  EXPECT_EQ(ORBEL_start(cpu), 1) << "pc is at the end: the run ends at once";
  ASSERT_TRUE(WaitUntilIdle(cpu));
  EXPECT_EQ(Output(), std::vector<uint32_t>{5});

  // Loading a new program moves execution off the end of the old one, so the next start has
  // something to run.
  SetCode(cpu, CountingForever().Image());
  ASSERT_EQ(ORBEL_start(cpu), 1);
  EXPECT_EQ(ORBEL_isrunning(cpu), 1) << "running as soon as start returns";
  EXPECT_EQ(ORBEL_start(cpu), 0);
  // Resume is only for a paused run, so a running one refuses it just as it refuses start.
  EXPECT_EQ(ORBEL_resume(cpu), 0);
}

TEST_F(Lifecycle, PauseResumeContinuesExactlyWhereItStopped) {
  SetCode(cpu, CountingForever().Image());
  ASSERT_EQ(ORBEL_start(cpu), 1);
  // Waiting for 100 outputs makes sure the pause lands in the middle of the loop and not before
  // its first instruction.
  ASSERT_TRUE(OutputLog::Get().WaitFor(cpu, 100));
  ASSERT_EQ(ORBEL_pause(cpu), 1);
  EXPECT_EQ(ORBEL_isrunning(cpu), 0);
  EXPECT_EQ(ORBEL_pause(cpu), 0) << "already paused";
  EXPECT_EQ(ORBEL_start(cpu), 0) << "a paused run needs resume";
  // Taking the size here is sound only if pause returns after execution has really stopped; a late
  // output would make the comparison after the sleep fail.
  const size_t seen = Output().size();
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(Output().size(), seen) << "nothing runs while paused";
  ASSERT_EQ(ORBEL_resume(cpu), 1);
  ASSERT_TRUE(OutputLog::Get().WaitFor(cpu, seen + 100));
  ASSERT_EQ(ORBEL_pause(cpu), 1);
  std::vector<uint32_t> out = Output();
  // An instruction skipped by the pause would leave a gap such as 1, 3, and one run twice a repeat
  // such as 1, 2, 2.
  for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], i + 1) << "every count exactly once, in order";
}

// Resume sets running before the worker wakes: in that window a second start
// or resume is refused, and a pause stops the continued run.
TEST_F(Lifecycle, ResumeWindow) {
  SetCode(cpu, CountingForever().Image());
  ASSERT_EQ(ORBEL_start(cpu), 1);
  // Each round pauses right after the previous round's resume, often before the worker has woken.
  // That pause must still return 1, and the many rounds give the race a chance to show.
  for (int i = 0; i < 500; ++i) {
    ASSERT_EQ(ORBEL_pause(cpu), 1) << i;
    ASSERT_EQ(ORBEL_resume(cpu), 1) << i;
    ASSERT_EQ(ORBEL_isrunning(cpu), 1) << i;
    ASSERT_EQ(ORBEL_start(cpu), 0) << i;
    ASSERT_EQ(ORBEL_resume(cpu), 0) << i;
  }
  ASSERT_EQ(ORBEL_pause(cpu), 1);
  std::vector<uint32_t> out = Output();
  // The count must run on without a gap or repeat across all 501 pauses.
  for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], i + 1);
}

TEST_F(Lifecycle, StartWindowRightAfterNew) {
  // A new instance for each round means start may come before its worker has begun to wait; the
  // start must not be lost or accepted twice.
  for (int i = 0; i < 200; ++i) {
    ORBEL_cpu *fresh = ORBEL_new();
    ASSERT_NE(fresh, nullptr);
    SetCode(fresh, CountingForever().Image());
    ASSERT_EQ(ORBEL_start(fresh), 1);
    ASSERT_EQ(ORBEL_isrunning(fresh), 1) << i;
    ASSERT_EQ(ORBEL_start(fresh), 0) << i;
    // Frees the instance while it runs. This test attached no output handler to it, so there is no
    // log entry to forget.
    ORBEL_free(fresh);
  }
}

TEST_F(Lifecycle, ExitThenStartContinuesAfterItAndResetStartsOver) {
  Program p;
  // Exit sits at offset 20 and is 8 bytes long, so the first run prints 1 and ends, and the second
  // continues at 28 and prints 2. After the reset the run begins at 0 and prints 1 again.
  p.Add(kUM2, Opcode::Set, {1, 1})
      .Add(kU, Opcode::Out, {1})
      .Add(kUM, Opcode::Exit, {0})
      .Add(kUM2, Opcode::Set, {1, 2})
      .Add(kU, Opcode::Out, {1});
  SetCode(cpu, p.Image());
  ASSERT_EQ(ORBEL_start(cpu), 1);
  ASSERT_TRUE(WaitUntilIdle(cpu));
  EXPECT_EQ(Output(), (std::vector<uint32_t>{1}));
  ASSERT_EQ(ORBEL_start(cpu), 1);
  ASSERT_TRUE(WaitUntilIdle(cpu));
  EXPECT_EQ(Output(), (std::vector<uint32_t>{1, 2}));
  ORBEL_reset(cpu);
  ASSERT_EQ(ORBEL_start(cpu), 1);
  ASSERT_TRUE(WaitUntilIdle(cpu));
  EXPECT_EQ(Output(), (std::vector<uint32_t>{1, 2, 1}));
}

TEST_F(Lifecycle, ResetWhileRunningOrPausedStartsAgainFromZero) {
  SetCode(cpu, CountingForever().Image());
  for (bool pauseFirst : {false, true}) {
    ASSERT_EQ(ORBEL_start(cpu), 1);
    // Read after start, so it may already include words of this run; the wait then asks for 50
    // more.
    const size_t before = Output().size();
    ASSERT_TRUE(OutputLog::Get().WaitFor(cpu, before + 50));
    if (pauseFirst) {
      ASSERT_EQ(ORBEL_pause(cpu), 1);
    }
    ORBEL_reset(cpu);
    EXPECT_EQ(ORBEL_isrunning(cpu), 0);
    EXPECT_EQ(ORBEL_resume(cpu), 0) << "reset leaves the instance idle";
    // Taken once reset has stopped the run, so index stopped is the first word of the next run. It
    // must be 1, because a kept register would continue the old count.
    const size_t stopped = Output().size();
    ASSERT_EQ(ORBEL_start(cpu), 1);
    ASSERT_TRUE(OutputLog::Get().WaitFor(cpu, stopped + 1));
    EXPECT_EQ(Output()[stopped], 1u) << "fresh registers, pc 0";
    ASSERT_EQ(ORBEL_pause(cpu), 1);
    // Leaves the instance idle for the next round, whose start would be refused if it were still
    // paused.
    ORBEL_reset(cpu);
  }
}

TEST_F(Lifecycle, SetcodeWhileRunningPausesAndLoadsWithoutStarting) {
  SetCode(cpu, CountingForever().Image());
  ASSERT_EQ(ORBEL_start(cpu), 1);
  ASSERT_TRUE(OutputLog::Get().WaitFor(cpu, 10));
  Program p;
  // Add instead of set, so a value left in register 1 would show in the output: only a zeroed
  // register gives exactly 1000.
  p.Add(kUM2, Opcode::Add, {1, 1000}).Add(kU, Opcode::Out, {1});
  SetCode(cpu, p.CompressedImage());
  EXPECT_EQ(ORBEL_isrunning(cpu), 0);
  const size_t stopped = Output().size();
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(Output().size(), stopped);
  ASSERT_EQ(ORBEL_start(cpu), 1);
  ASSERT_TRUE(WaitUntilIdle(cpu));
  ASSERT_EQ(Output().size(), stopped + 1);
  EXPECT_EQ(Output().back(), 1000u) << "registers are fresh";
}

TEST_F(Lifecycle, RejectedImageLoadsTheEmptyProgram) {
  Program p;
  // The out comes before the bad jump, so an empty log shows that the whole image was refused and
  // not just cut off at the fault.
  p.Add(kU, Opcode::Out, {1}).Add(kL, Opcode::Jmp, {3});  // target inside an instruction
  SetCode(cpu, p.Image());
  ASSERT_EQ(ORBEL_start(cpu), 1);
  ASSERT_TRUE(WaitUntilIdle(cpu));
  EXPECT_TRUE(Output().empty());
  uint8_t shortImage[4] = {0, 1, 2, 3};
  // Four bytes are less than the header. The null pointer and the negative length that follow must
  // be refused as well, and the instance must still start and finish.
  ORBEL_setcode(cpu, shortImage, 4);
  ORBEL_setcode(cpu, nullptr, 100);
  ORBEL_setcode(cpu, shortImage, -5);
  ASSERT_EQ(ORBEL_start(cpu), 1);
  ASSERT_TRUE(WaitUntilIdle(cpu));
}

TEST_F(Lifecycle, ImageBufferIsNotKept) {
  Program p;
  p.Add(kUM2, Opcode::Set, {1, 9}).Add(kU, Opcode::Out, {1});
  {
    std::vector<uint8_t> image = p.Image();
    SetCode(cpu, image);
    // Overwrites the bytes and then lets the vector go before the start, so printing 9 proves that
    // setcode took what it needed during the call.
    std::fill(image.begin(), image.end(), 0xFF);
  }
  ASSERT_EQ(ORBEL_start(cpu), 1);
  ASSERT_TRUE(WaitUntilIdle(cpu));
  EXPECT_EQ(Output(), std::vector<uint32_t>{9});
}

TEST_F(Lifecycle, FreeWhileRunningOrPaused) {
  for (int paused : {0, 1}) {
    ORBEL_cpu *other = ORBEL_new();
    ORBEL_addioporthandler(other, 0, OutputLog::Handler);
    SetCode(other, CountingForever().Image());
    ASSERT_EQ(ORBEL_start(other), 1);
    ASSERT_TRUE(OutputLog::Get().WaitFor(other, 10));
    if (paused) {
      ASSERT_EQ(ORBEL_pause(other), 1);
    }
    ORBEL_free(other);
    // The log is looked up by handle, and a later instance may get the same address. Forgetting
    // comes after free, when the handler can no longer add words.
    OutputLog::Get().Forget(other);
  }
  // This instance still works after others were freed.
  Program p;
  p.Add(kUM2, Opcode::Set, {1, 3}).Add(kU, Opcode::Out, {1});
  SetCode(cpu, p.Image());
  ASSERT_EQ(ORBEL_start(cpu), 1);
  ASSERT_TRUE(WaitUntilIdle(cpu));
  EXPECT_EQ(Output(), std::vector<uint32_t>{3});
}

// A handler that calls the exports on its own instance: start and resume
// are refused because it is running; pause, reset, setcode and free would
// wait for the handler's own thread and are refused too.
void SelfCallingHandler(ORBEL_cpu *cpu, int32_t, int32_t, uint32_t *r1, uint32_t *, uint32_t *) {
  uint32_t refused = 0;
  refused += ORBEL_start(cpu) == 0;
  refused += ORBEL_resume(cpu) == 0;
  refused += ORBEL_pause(cpu) == 0;
  refused += ORBEL_isrunning(cpu) == 1;
  // These three return nothing, so their refusal shows only in the program going on to its final
  // out.
  ORBEL_reset(cpu);
  ORBEL_setcode(cpu, nullptr, 0);
  ORBEL_free(cpu);
  *r1 = refused;
}

TEST_F(Lifecycle, HandlerCallingItsOwnInstance) {
  ORBEL_addioporthandler(cpu, 1, SelfCallingHandler);
  Program p;
  // Port 1 reaches the handler, which stores its count in register 1; port 0 then prints it. The 4
  // stands for start, resume and pause refused and isrunning returning 1.
  p.Add(kUM, Opcode::Siop, {1}).Add(kU, Opcode::In, {1}).Add(kUM, Opcode::Siop, {0}).Add(kU, Opcode::Out, {1});
  SetCode(cpu, p.Image());
  ASSERT_EQ(ORBEL_start(cpu), 1);
  ASSERT_TRUE(WaitUntilIdle(cpu));
  EXPECT_EQ(Output(), std::vector<uint32_t>{4});
}

TEST_F(Lifecycle, HandlersCanBeReplacedWhileRunning) {
  SetCode(cpu, CountingForever().Image());
  ASSERT_EQ(ORBEL_start(cpu), 1);
  for (int i = 0; i < 200; ++i) {
    // Odd rounds remove the handler, so words sent meanwhile are lost and this test cannot expect
    // an unbroken count.
    ORBEL_addioporthandler(cpu, 0, i % 2 ? nullptr : OutputLog::Handler);
    std::this_thread::yield();
  }
  // Round 199 is odd and left the port empty, so without this line the wait below would see no new
  // output.
  ORBEL_addioporthandler(cpu, 0, OutputLog::Handler);
  const size_t seen = Output().size();
  ASSERT_TRUE(OutputLog::Get().WaitFor(cpu, seen + 10));
  ASSERT_EQ(ORBEL_pause(cpu), 1);
}

}  // namespace
}  // namespace orbelrt::test
