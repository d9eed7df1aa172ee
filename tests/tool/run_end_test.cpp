// How `orbel run` reports each end of a run: one status per stop, and the
// message naming the stop, its line and address. Traps have no console port
// that raises them, so their report is checked here, from the run info.
#include <gtest/gtest.h>

#include "exit_status.h"
#include "run_end.h"

namespace orbeltool {
namespace {

struct EndCase {
  int32_t reason;
  uint32_t pc, exitValue;
  int status;
  const char *message;
};

TEST(RunEnd, EachStopHasItsStatusAndMessage) {
  const std::vector<uint32_t> lineMap = {0, 3, 96, 12};  // (address, line) pairs
  const EndCase cases[] = {
      {ORBEL_END_PROGRAM, 120, 0, kExitOk, ""},
      {ORBEL_END_EXIT, 96, 300, 44, ""},
      {ORBEL_END_TRAP, 96, 3, kExitTrap, "prog.orb:12: stopped: trap 3 at address 96"},
      {ORBEL_END_TRAP, 40, 0xFFFFFFFFu, kExitTrap, "prog.orb: stopped: trap 4294967295 at address 40"},
      {ORBEL_END_MEMORY_LIMIT, 0, 0, kExitMemoryLimit, "prog.orb:3: stopped: memory limit reached at address 0"},
      {ORBEL_END_CALL_STACK_FULL, 96, 0, kExitProgramStopped, "prog.orb:12: stopped: call stack full at address 96"},
      {ORBEL_END_DATA_STACK_FULL, 40, 0, kExitProgramStopped, "prog.orb: stopped: data stack full at address 40"},
  };
  for (const EndCase &c : cases) {
    SCOPED_TRACE(c.message);
    ORBEL_runinfo info{ORBEL_STATE_IDLE, c.reason, c.pc, c.exitValue, 0};
    const RunEndReport report = ReportRunEnd(info, "prog.orb", lineMap);
    EXPECT_EQ(report.status, c.status);
    EXPECT_EQ(report.message, c.message);
  }
}

TEST(RunEnd, ToolStatusesAreDistinct) {
  const int statuses[] = {kExitOk,          kExitCompileError,    kExitUsage,           kExitFileError,
                          kExitMalformedImage, kExitRuntimeError, kExitProgramStopped,  kExitTrap,
                          kExitMemoryLimit, kExitSnapshotWritten, kExitSnapshotRefused, kExitTimeout,
                          kExitInterrupted, kExitOutputClosed,    kExitInternal};
  for (size_t i = 0; i < std::size(statuses); ++i)
    for (size_t k = 0; k < i; ++k) EXPECT_NE(statuses[i], statuses[k]);
}

}  // namespace
}  // namespace orbeltool
