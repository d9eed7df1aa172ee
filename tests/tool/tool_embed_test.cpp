// `orbel run --memory-limit`, `run --snapshot-at` and `resume` as a user runs
// them: statuses, messages, and a run split by a snapshot that prints what
// the whole run prints; a ret on an empty call stack warned of once, or
// stopped at with --strict.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "process.h"
#include "tool_runner.h"

namespace {

using orbeltest::ProcessResult;

// Pushes 1, 2, 3, ... for ever (the push on line 4, address 8).
constexpr const char *kPushForever =
    "var {[n]}\n"
    "loop:\n"
    "inc u[n]\n"
    "push u[n]\n"
    "jmp l[loop]\n";

// Prints 1 to 40, one a line, reading a number first.
constexpr const char *kCountTo40 =
    "var {[a], [x]}\n"
    "siop 4\n"
    "in i[x]\n"
    "siop 0\n"
    "@@:\n"
    "inc u[a]\n"
    "out u[a]\n"
    "cmp 40\n"
    "jl u[a] l[@b]\n"
    "siop 1\n"
    "out i[x]\n";

class ToolEmbedTest : public ::testing::Test, protected orbeltest::ToolRunner {};

TEST_F(ToolEmbedTest, MemoryLimitStopsThePushThatDoesNotFit) {
  dir.Write("push.orb", kPushForever);
  // 255 registers and 10 values: 1060 bytes; the 11th push stops.
  for (const char *size : {"1060", "1063"}) {
    ProcessResult result = Orbel({"run", "--memory-limit", size, "push.orb"});
    EXPECT_EQ(result.status, 8) << result.err;
    EXPECT_EQ(result.err, "push.orb:4: stopped: memory limit reached at address 8\n");
  }
  // Watched by --stats, the run ends there too.
  ProcessResult watched = Orbel({"run", "--stats", "--memory-limit", "1060", "push.orb"});
  EXPECT_FALSE(watched.killedByHarness);
  EXPECT_EQ(watched.status, 8) << watched.err;
  EXPECT_NE(watched.err.find("push.orb:4: stopped: memory limit reached at address 8\n"), std::string::npos);
  // The register file alone does not fit.
  ProcessResult tiny = Orbel({"run", "--memory-limit", "1K", "push.orb"});
  EXPECT_EQ(tiny.status, 8);
  ProcessResult tinier = Orbel({"run", "--memory-limit", "1000", "push.orb"});
  EXPECT_EQ(tinier.status, 8);
  EXPECT_EQ(tinier.err, "orbel: push.orb: not loaded: the register file of 255 cells (1020 bytes) does not fit the "
                        "memory limit of 1000 bytes\n");
  // K is 1024: the file fits, one value does not.
  EXPECT_EQ(tiny.err, "push.orb:4: stopped: memory limit reached at address 8\n");
}

TEST_F(ToolEmbedTest, BadSizesAndCountsAreUsageErrors) {
  dir.Write("push.orb", kPushForever);
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
           {"run", "--memory-limit", "12X", "push.orb"},
           {"run", "--memory-limit", "-5", "push.orb"},
           {"run", "--memory-limit", "99999999999999999999G", "push.orb"},
           {"run", "--snapshot-at", "0", "s.snap", "push.orb"},
           {"run", "--snapshot-at", "ten", "s.snap", "push.orb"},
           {"run", "--snapshot-at", "10", "s.snap", "--trace", "push.orb"},
           {"resume", "missing.snap"},
       }) {
    ProcessResult result = Orbel(args);
    EXPECT_EQ(result.status, 2) << args[2] << ": " << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  }
}

// Stopped after N instructions and resumed, the two runs print what one
// uninterrupted run prints, whatever the engines; the resumed run reads its
// console input afresh.
TEST_F(ToolEmbedTest, SnapshotAndResumeContinueTheRun) {
  dir.Write("count.orb", kCountTo40);
  ProcessResult whole = Orbel({"run", "count.orb"}, "7\n");
  ASSERT_EQ(whole.status, 0) << whole.err;
  for (const char *engine : {"reference", "threaded", "jit"}) {
    ProcessResult first = Orbel({"run", "--snapshot-at", "50", "state.snap", "count.orb"}, "7\n");
    EXPECT_EQ(first.status, 9) << first.err;
    // three instructions, eleven turns of four, then inc, out, cmp: the jl of line 9 is next
    EXPECT_EQ(first.err, "count.orb:9: stopped: snapshot after 50 instructions at address 48, written to state.snap\n");
    ProcessResult rest = Orbel({"resume", "--engine", engine, "state.snap", "count.orb"}, "");
    if (rest.status == 2 && rest.err.find("no engine") != std::string::npos) continue;  // built without it
    EXPECT_EQ(rest.status, 0) << rest.err;
    EXPECT_EQ(first.out + rest.out, whole.out) << engine;
  }
  // The image of the same source is the same program.
  ASSERT_EQ(Orbel({"build", "count.orb", "-o", "count.obx"}).status, 0);
  ProcessResult fromImage = Orbel({"resume", "state.snap", "count.obx"}, "");
  EXPECT_EQ(fromImage.status, 0) << fromImage.err;
  // A budget beyond the end: the run ends as usual, with no snapshot.
  ProcessResult ended = Orbel({"run", "--snapshot-at", "100000", "late.snap", "count.orb"}, "7\n");
  EXPECT_EQ(ended.status, 0);
  EXPECT_EQ(ended.out, whole.out);
  EXPECT_FALSE(std::ifstream(dir.File("late.snap")).good());
}

TEST_F(ToolEmbedTest, ResumeRefusesASnapshotOfAnotherProgramOrADamagedOne) {
  dir.Write("count.orb", kCountTo40);
  dir.Write("push.orb", kPushForever);
  ASSERT_EQ(Orbel({"run", "--snapshot-at", "20", "state.snap", "count.orb"}, "1\n").status, 9);
  ProcessResult other = Orbel({"resume", "state.snap", "push.orb"});
  EXPECT_EQ(other.status, 10);
  EXPECT_EQ(other.err.find("orbel: state.snap: snapshot not restored: the snapshot is of another program"), 0u)
      << other.err;
  dir.Write("damaged.snap", "ORBS and then nothing a snapshot holds");
  ProcessResult damaged = Orbel({"resume", "damaged.snap", "count.orb"});
  EXPECT_EQ(damaged.status, 10);
  EXPECT_NE(damaged.err.find("snapshot not restored"), std::string::npos) << damaged.err;
  ProcessResult missing = Orbel({"resume", "none.snap", "count.orb"});
  EXPECT_EQ(missing.status, 3);
  // Resumed under a memory limit its state does not fit.
  ASSERT_EQ(Orbel({"run", "--snapshot-at", "300", "deep.snap", "push.orb"}).status, 9);
  ProcessResult limited = Orbel({"resume", "--memory-limit", "1100", "deep.snap", "push.orb"});
  EXPECT_EQ(limited.status, 10);
  EXPECT_NE(limited.err.find("beyond the memory limit"), std::string::npos) << limited.err;
}


// Runs into `show` for lack of a jump over it: its ret (line 8, address 52)
// finds no return address three times, going on at address 0 each time.
constexpr const char *kFallsIntoProc =
    "var {[n]}\n"
    "proc show {[x]}\n"
    "siop 0\n"
    "out u[n]\n"
    "inc u[n]\n"
    "cmp 3\n"
    "je u[n] l[done]\n"
    "ret 0\n"
    "done:\n"
    "exit 5\n";

TEST_F(ToolEmbedTest, RetOnAnEmptyCallStackWarnsOnceOrStopsWhenStrict) {
  dir.Write("fall.orb", kFallsIntoProc);
  for (const char *engine : {"reference", "threaded", "jit"}) {
    // The program counts on u[n] starting at 0.
    ProcessResult warned = Orbel({"run", "-Wno-uninitialized", "--engine", engine, "fall.orb"});
    if (warned.status == 2) continue;  // an engine this host lacks
    EXPECT_EQ(warned.status, 5) << engine << warned.err;
    EXPECT_EQ(warned.out, "0\n1\n2\n") << engine;
    EXPECT_EQ(warned.err, "fall.orb:8: warning: ret with an empty call stack continues at address 0\n") << engine;
    ProcessResult strict = Orbel({"run", "-Wno-uninitialized", "--strict", "--engine", engine, "fall.orb"});
    EXPECT_EQ(strict.status, 11) << engine;
    EXPECT_EQ(strict.out, "0\n") << engine;
    EXPECT_EQ(strict.err, "fall.orb:8: stopped: ret with an empty call stack at address 52\n") << engine;
  }
  // Called, the same procedure returns where it was called from: no word of it.
  dir.Write("called.orb", std::string("jmp l[main]\n") + kFallsIntoProc + "main:\npush 0\ncall l[show]\nexit 6\n");
  ProcessResult called = Orbel({"run", "-Wno-uninitialized", "--strict", "called.orb"});
  EXPECT_EQ(called.status, 6) << called.err;
  EXPECT_EQ(called.out, "0\n");
  EXPECT_EQ(called.err, "");
}

}  // namespace
