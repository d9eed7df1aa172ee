// `orbel run --trace[=N]` and `--stats` on small programs, and the line map
// file that `orbel build -g` writes next to an image.
#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "process.h"
#include "read_file.h"
#include "tool_runner.h"

namespace {

using orbeltest::ProcessResult;
using orbeltest::ReadFile;

std::string CasesDir() { return ORBEL_DEBUG_CASES_DIR; }

int LineCount(const std::string &text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

// The first lines of a text.
std::string Head(const std::string &text, int lines) {
  size_t end = 0;
  for (int k = 0; k < lines && end != std::string::npos; ++k) end = text.find('\n', end) + 1;
  return text.substr(0, end);
}

class TraceTest : public ::testing::Test, protected orbeltest::ToolRunner {
 protected:
  void SetUp() override {
    for (const char *name : {"count.orb", "calls.orb", "stack_full.orb", "depths.orb", "empty_ret.orb"})
      std::filesystem::copy_file(CasesDir() + "/" + name, dir.File(name));
  }
};

// count.orb executes 18 instructions: two sets, three rounds of five, one out.
constexpr const char *kCountTraceHead =
    "     0  count.orb:4   set   u[r0] 0                 u[r0] = 0\n"
    "    12  count.orb:5   set   u[r1] 0                 u[r1] = 0\n"
    "    24  count.orb:7   inc   u[r0]                   u[r0] = 1\n"
    "    32  count.orb:8   add   u[r1] u[r1] u[r0]       u[r1] = 1\n"
    "    48  count.orb:9   out   u[r0]\n"
    "    56  count.orb:11  cmp   3\n"
    "    64  count.orb:12  jl    u[r0] l[l_24]\n"
    "    24  count.orb:7   inc   u[r0]                   u[r0] = 2\n";
constexpr const char *kCountOutput = "1\n2\n3\n6\n";

TEST_F(TraceTest, TraceWritesTheFirstNInstructionsAndTheRunGoesOn) {
  ProcessResult result = Orbel({"run", "--trace=8", "count.orb"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, kCountOutput);
  EXPECT_EQ(result.err, kCountTraceHead);
}

TEST_F(TraceTest, BareTraceWritesEveryInstruction) {
  ProcessResult result = Orbel({"run", "--trace", "count.orb"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, kCountOutput);
  EXPECT_EQ(LineCount(result.err), 18);
  EXPECT_EQ(Head(result.err, 8), kCountTraceHead);
  EXPECT_TRUE(result.err.ends_with("    76  count.orb:13  out   u[r1]\n")) << result.err;
  // A limit beyond the run's length traces it all, once.
  EXPECT_EQ(Orbel({"run", "--trace=1000", "count.orb"}).err, result.err);
}

TEST_F(TraceTest, TraceShowsTheWrittenRegistersInTheirType) {
  dir.Write("writes.orb",
            "var {[a], [b], [h]}\n"
            "push \"-2\"\n"
            "pop i[a]\n"
            "siop 4\n"
            "in u[a] u[b]\n"
            "itf i[b]\n"
            "anew u[h] 4\n"
            "aset u[h] u[a] 2\n"
            "aget u[h] u[b] 2\n");
  ProcessResult result = Orbel({"run", "--trace", "writes.orb"}, "7 -3\n");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err,
            "     0  writes.orb:2  push  -2\n"
            "     8  writes.orb:3  pop   i[r0]                   i[r0] = -2\n"
            "    16  writes.orb:4  siop  4\n"
            "    24  writes.orb:5  in    u[r0] u[r1]             u[r0] = 7, u[r1] = 4294967293\n"
            "    36  writes.orb:6  itf   i[r1]                   f[r1] = -3\n"
            "    44  writes.orb:7  anew  u[r2] 4                 u[r2] = 1\n"
            "    56  writes.orb:8  aset  u[r2] u[r0] 2\n"
            "    72  writes.orb:9  aget  u[r2] u[r1] 2           u[r1] = 7\n");
}

TEST_F(TraceTest, BadTraceLimitsAreCommandLineErrors) {
  for (const char *option : {"--trace=0", "--trace=-3", "--trace=x"}) {
    ProcessResult result = Orbel({"run", option, "count.orb"});
    EXPECT_EQ(result.status, 2) << option;
    EXPECT_EQ(result.out, "") << option;
    EXPECT_NE(result.err.find("--trace"), std::string::npos) << option << ": " << result.err;
  }
}

TEST_F(TraceTest, StatsCountInstructionsAndTheDeepestStacks) {
  const struct {
    const char *program;
    const char *output;
    int status, executed, callDepth, dataDepth;
  } kCases[] = {
      {"count.orb", kCountOutput, 0, 18, 0, 0},
      // sum(3) calls itself down to sum(0): four frames; each level keeps k
      // and passes an argument. The exit 4 is the status, as without --stats.
      {"calls.orb", "6\n", 4, 46, 4, 4},
      // Deep enough that most of the run goes on the worker with a budget,
      // and a push loop that the watch steps through.
      {"depths.orb", "", 0, 77075, 3001, 5000},
  };
  for (const auto &c : kCases) {
    ProcessResult result = Orbel({"run", "--stats", c.program});
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.out, c.output);
    const std::string err = result.err;
    EXPECT_NE(err.find("instructions executed  " + std::to_string(c.executed) + "\n"), std::string::npos) << err;
    EXPECT_NE(err.find("run time               "), std::string::npos) << err;
    EXPECT_NE(err.find("instructions/second    "), std::string::npos) << err;
    EXPECT_NE(err.find("deepest call stack     " + std::to_string(c.callDepth) + "\n"), std::string::npos) << err;
    EXPECT_NE(err.find("deepest data stack     " + std::to_string(c.dataDepth) + "\n"), std::string::npos) << err;
    // The count is the trace's length (the trace steps every instruction);
    // an exit inside the trace still gives its status.
    ProcessResult all = Orbel({"run", "--trace", c.program});
    EXPECT_EQ(LineCount(all.err), c.executed);
    EXPECT_EQ(all.status, c.status);
    EXPECT_EQ(all.out, c.output);
    // Watching after a trace counts the traced instructions too.
    ProcessResult traced = Orbel({"run", "--trace=5", "--stats", c.program});
    EXPECT_NE(traced.err.find("instructions executed  " + std::to_string(c.executed) + "\n"), std::string::npos)
        << traced.err;
  }
}

// A ret on an empty call stack stops the run once (for the warning, or for
// good with --strict): the count is what the program executed, the stopped
// ret once, wherever the stop falls in the watch (a step of the trace, a
// worker run of the watch).
TEST_F(TraceTest, StatsAndTraceCountARetOnAnEmptyCallStackOnce) {
  const struct {
    bool strict;
    const char *output;
    int status, executed, warnings;
  } kCases[] = {
      // Two rounds of five and the exit.
      {false, "1\n2\n", 0, 10, 1},
      // One round, ending at the ret, which counts as executed.
      {true, "1\n", 11, 5, 0},
  };
  const std::string warning = "warning: ret with an empty call stack continues at address 0";
  for (const auto &c : kCases) {
    for (const std::vector<std::string> &watch :
         {std::vector<std::string>{"--stats"}, {"--trace=4", "--stats"}, {"--trace=5", "--stats"}, {"--trace", "--stats"}}) {
      std::vector<std::string> arguments = {"run"};
      std::string what = c.strict ? "--strict" : "";
      if (c.strict) arguments.push_back("--strict");
      for (const std::string &option : watch) {
        arguments.push_back(option);
        what += " " + option;
      }
      arguments.push_back("empty_ret.orb");
      ProcessResult result = Orbel(arguments);
      EXPECT_EQ(result.status, c.status) << what;
      EXPECT_EQ(result.out, c.output) << what;
      EXPECT_NE(result.err.find("instructions executed  " + std::to_string(c.executed) + "\n"), std::string::npos)
          << what << "\n" << result.err;
      EXPECT_NE(result.err.find("deepest call stack     0\n"), std::string::npos) << what << "\n" << result.err;
      size_t warnings = 0;
      for (size_t at = result.err.find(warning); at != std::string::npos; at = result.err.find(warning, at + 1))
        ++warnings;
      EXPECT_EQ(warnings, size_t(c.warnings)) << what << "\n" << result.err;
    }
    // The trace has one line per instruction executed up to the ret, which
    // it shows once; the rest of a run that goes on after it is not traced.
    ProcessResult all = Orbel(c.strict ? std::vector<std::string>{"run", "--strict", "--trace", "empty_ret.orb"}
                                       : std::vector<std::string>{"run", "--trace", "empty_ret.orb"});
    EXPECT_EQ(all.status, c.status);
    int traceLines = 0;
    std::istringstream lines(all.err);
    for (std::string line; std::getline(lines, line);)
      if (line.find("  empty_ret.orb:") != std::string::npos) ++traceLines;
    EXPECT_EQ(traceLines, 5) << all.err;
    EXPECT_EQ(all.out, c.output);
  }
}

// A time-out ends a watched run as a plain one, with the counts so far.
TEST_F(TraceTest, StatsOfARunStoppedByItsTimeLimit) {
  dir.Write("forever.orb",
            "var {[a]}\n"
            "@@:\n"
            "push u[a]\n"
            "pop u[a]\n"
            "jmp l[@b]\n");
  for (const char *trace : {"--stats", "--trace=3"}) {
    ProcessResult result = Orbel({"run", "--stats", trace, "-t", "0.3", "forever.orb"});
    EXPECT_EQ(result.status, 124) << trace;
    EXPECT_NE(result.err.find("deepest data stack     1\n"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("time-out after 0.3 seconds"), std::string::npos) << result.err;
  }
}

TEST_F(TraceTest, BuildGWritesTheLineMapFileThatRunFindsForTheImage) {
  ASSERT_EQ(Orbel({"build", "-g", "count.orb"}).status, 0);
  const std::string map = ReadFile(dir.File("count.obx.lines"));
  // The image line carries the size and checksum of this very image.
  EXPECT_TRUE(map.starts_with("orbel line map 2\nimage 57 ")) << map;
  EXPECT_TRUE(map.ends_with("source count.orb\n"
                            "variable 0 n u\n"
                            "variable 1 total u\n"
                            "label 24 6 again\n"
                            "0 4\n12 5\n24 7\n32 8\n48 9\n56 11\n64 12\n76 13\n"))
      << map;
  // The image runs and traces exactly as the source does.
  ProcessResult image = Orbel({"run", "--trace=8", "count.obx"});
  EXPECT_EQ(image.status, 0);
  EXPECT_EQ(image.out, kCountOutput);
  EXPECT_EQ(image.err, kCountTraceHead);
  // A line map of the first version (no letters, no labels), with line ends
  // CR LF and lines of other first words (from a later version), reads the
  // same.
  const std::string imageLine = Head(map, 2).substr(map.find('\n') + 1);
  const std::string version1 = "orbel line map 1\nlater something\n" + imageLine +
                               "source count.orb\nvariable 0 n\nvariable 1 total\n"
                               "0 4\n12 5\n24 7\n32 8\n48 9\n56 11\n64 12\n76 13\n";
  std::string crlf;
  for (char ch : version1) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  dir.Write("count.obx.lines", crlf);
  EXPECT_EQ(Orbel({"run", "--trace=8", "count.obx"}).err, kCountTraceHead);
  // Without -g no line map is written and the trace names addresses only.
  ASSERT_EQ(Orbel({"build", "count.orb", "-o", "plain.obx"}).status, 0);
  EXPECT_FALSE(std::filesystem::exists(dir.File("plain.obx.lines")));
  EXPECT_EQ(Head(Orbel({"run", "--trace=2", "plain.obx"}).err, 2),
            "     0  set   u[r0] 0                 u[r0] = 0\n"
            "    12  set   u[r1] 0                 u[r1] = 0\n");
}

TEST_F(TraceTest, RuntimeStopOfAnImageNamesTheSourceLineFromItsLineMap) {
#ifdef ORBEL_SANITIZED
  GTEST_SKIP() << "stack-full runs are too slow under sanitizers";
#endif
  ASSERT_EQ(Orbel({"build", "-g", "stack_full.orb", "-o", "mapped.obx"}).status, 0);
  ASSERT_EQ(Orbel({"build", "stack_full.orb", "-o", "plain.obx"}).status, 0);
  ProcessResult mapped = Orbel({"run", "mapped.obx"});
  EXPECT_EQ(mapped.status, 6);
  EXPECT_EQ(mapped.err, "stack_full.orb:5: stopped: data stack full at address 8\n");
  ProcessResult plain = Orbel({"run", "plain.obx"});
  EXPECT_EQ(plain.status, 6);
  EXPECT_EQ(plain.err, "plain.obx: stopped: data stack full at address 8\n");
}

TEST_F(TraceTest, LineMapOfAProgramEndingInALabelReadsBack) {
  // The last line's label names the end of the code, where a jump ends the
  // program; the line map written for it must be one that run accepts.
  dir.Write("ends.orb", "var {[x]}\n    set u[x] 1\n    jmp l[done]\ndone:\n");
  ASSERT_EQ(Orbel({"build", "-g", "ends.orb"}).status, 0);
  EXPECT_NE(ReadFile(dir.File("ends.obx.lines")).find("label 20 4 done\n"), std::string::npos);
  ProcessResult result = Orbel({"run", "--trace=1", "ends.obx"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err.find("line map"), std::string::npos) << result.err;
  EXPECT_EQ(result.err.find("outside the image"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("ends.orb:2"), std::string::npos) << result.err;
}

TEST_F(TraceTest, LineMapOfTheSourceInAnotherFolderIsFoundFromTheImage) {
  std::filesystem::create_directory(dir.File("out"));
  ASSERT_EQ(Orbel({"build", "-g", "count.orb", "-o", "out/count.obx"}).status, 0);
  EXPECT_NE(ReadFile(dir.File("out/count.obx.lines")).find("source ../count.orb\n"), std::string::npos);
  ProcessResult result = Orbel({"run", "--trace=1", "out/count.obx"});
  EXPECT_EQ(result.err, "     0  count.orb:4   set   u[r0] 0                 u[r0] = 0\n");
}

TEST_F(TraceTest, StaleOrBrokenLineMapFilesAreIgnoredWithAWarning) {
  ASSERT_EQ(Orbel({"build", "-g", "calls.orb", "-o", "calls.obx"}).status, 0);
  // The first two lines of a good line map of count.obx.
  ASSERT_EQ(Orbel({"build", "-g", "count.orb", "-o", "count.obx"}).status, 0);
  const std::string good = ReadFile(dir.File("count.obx.lines"));
  const std::string header = Head(good, 2);
  ASSERT_EQ(Orbel({"build", "count.orb", "-o", "count.obx"}).status, 0);
  const struct {
    std::string text;
    const char *warning;
  } kCases[] = {
      {"", "made for another image"},  // the line map of calls.obx
      {"something else\n", "line 1: not an orbel line map"},
      {"orbel line map 1\nimage x y\n", "line 2: bad image line"},
      {"orbel line map 1\n0 4\n", "no image line"},
      {header + "0 4\n24 7\n12 5\n", "line 5: addresses out of order"},
      {header + "0 0\n", "line 3: bad address line"},
      {header + "99999999999 4\n", "line 3: bad address line"},
      {header + "0 4 extra\n", "line 3: bad address line"},
      {header + "variable 1\n", "line 3: bad variable line"},
      {header + "variable x n\n", "line 3: bad variable line"},
      {header + "source \n", "line 3: empty source path"},
      // Nothing in a line map may point outside the image: count.obx has two
      // registers and 84 bytes of code.
      {header + "variable 2 n u\n", "line 3: register 2 is outside the register file"},
      {header + "variable 4294967295 n\n", "line 3: register 4294967295 is outside the register file"},
      {header + "temporary 7 t\n", "line 3: register 7 is outside the register file"},
      {header + "variable 0 n uq\n", "line 3: bad variable line"},
      {header + "84 4\n", "line 3: address 84 is outside the image"},
      {header + "label 85 6 again\n", "line 3: address 85 is outside the image"},
      {header + "procedure 4294967295 1 p\n", "line 3: address 4294967295 is outside the image"},
      {header + "label 24 x again\n", "line 3: bad label line"},
      {header + "label 24 6\n", "line 3: bad label line"},
      {header + "gap 0 12 4\n", "line 3: bad gap line"},
      {header + "gap 2 0 4\n", "line 3: register 2 is outside the register file"},
      {header + "gap 0 0 85\n", "line 3: address 85 is outside the image"},
      {header + "optimized\n", "line 3: bad optimized line"},
  };
  for (const auto &c : kCases) {
    if (!c.text.empty()) dir.Write("count.obx.lines", c.text);
    else std::filesystem::copy_file(dir.File("calls.obx.lines"), dir.File("count.obx.lines"),
                                    std::filesystem::copy_options::overwrite_existing);
    ProcessResult result = Orbel({"run", "--trace=1", "count.obx"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, kCountOutput);
    EXPECT_NE(result.err.find(c.warning), std::string::npos) << result.err;
    EXPECT_TRUE(result.err.ends_with("     0  set   u[r0] 0                 u[r0] = 0\n")) << result.err;
  }
  // A build without -g removes the line map of the image it replaces.
  ASSERT_EQ(Orbel({"build", "calls.orb", "-o", "calls.obx"}).status, 0);
  EXPECT_FALSE(std::filesystem::exists(dir.File("calls.obx.lines")));
}

}  // namespace
