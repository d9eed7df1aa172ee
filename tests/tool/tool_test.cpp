// The orbel tool as a user runs it: real files in a temporary folder, the
// tool as a subprocess, its exit status and both output streams checked.
#include <signal.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "process.h"
#include "read_file.h"
#include "tool_runner.h"

namespace {

using orbeltest::ChildProcess;
using orbeltest::ProcessResult;
using orbeltest::ReadFile;

// Prints 1, 2, 3 on port 0; the anonymous label is at address 0.
constexpr const char *kCountToThree =
    "var {[a]}\n"
    "@@:\n"
    "inc u[a]\n"
    "out u[a]\n"
    "cmp 3\n"
    "jl u[a] l[@b]\n";

// Prints 7, then loops for ever.
constexpr const char *kPrintThenLoop =
    "var {[a]}\n"
    "set u[a] 7\n"
    "out u[a]\n"
    "@@:\n"
    "jmp l[@b]\n";

// Copies standard input to standard output byte by byte (ports 5, 6, 3).
constexpr const char *kCopyInput =
    "var {[c], [end]}\n"
    "@@:\n"
    "siop 5\n"
    "in u[c]\n"
    "siop 6\n"
    "in u[end]\n"
    "cmp 0\n"
    "jne u[end] l[@f]\n"
    "siop 3\n"
    "out u[c]\n"
    "jmp l[@b]\n"
    "@@:\n";

// Counts line feeds, not lines: a message that lacks its final newline counts as 0. The checks for
// exactly one line therefore also require that line to be terminated.
int LineCount(const std::string &text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

// GoogleTest builds a new fixture object for each test, so each one starts with its own `dir` and
// the file names used in one test cannot meet those of another. Protected inheritance is enough
// because TEST_F bodies are members of classes derived from this one.
class ToolTest : public ::testing::Test, protected orbeltest::ToolRunner {};

TEST_F(ToolTest, HelpAndVersion) {
  ProcessResult help = Orbel({"--help"});
  EXPECT_EQ(help.status, 0);
  for (const char *command : {"build", "run", "list", "dis"}) EXPECT_NE(help.out.find(command), std::string::npos);

  ProcessResult version = Orbel({"--version"});
  EXPECT_EQ(version.status, 0);
  // rfind with position 0 can match only at the very start, which makes it a prefix test; the same
  // idiom is used below for messages and headers.
  EXPECT_EQ(version.out.rfind("orbel ", 0), 0u) << version.out;

  const std::pair<const char *, const char *> commands[] = {
      {"build", "SOURCE"}, {"run", "FILE"}, {"list", "SOURCE"}, {"dis", "IMAGE"}};
  for (const auto &[command, positional] : commands) {
    ProcessResult result = Orbel({command, "--help"});
    EXPECT_EQ(result.status, 0) << command;
    EXPECT_NE(result.out.find(positional), std::string::npos) << result.out;
  }
  EXPECT_NE(Orbel({"run", "--help"}).out.find("port 6"), std::string::npos);
}

TEST_F(ToolTest, BadCommandLineGivesOneLineAndStatus2) {
  // The source exists, so the cases that name it can fail only on their arguments; a missing file
  // would give status 3. The .obx names below are deliberately not created: status 2 for them
  // shows that the command line is judged before a file is opened.
  dir.Write("p.orb", kCountToThree);
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"frobnicate"},
      {"frobnicate", "p.orb"},
      {"run"},
      {"build", "p.orb", "--bogus"},
      {"run", "p.orb", "--timeout", "soon"},
      {"run", "p.orb", "--timeout", "-1"},
      {"dis", "a.obx", "b.obx"},
      {"list", "image.obx"},  // listing is for sources; dis is for images
  };
  for (const auto &args : cases) {
    ProcessResult result = Orbel(args);
    // The label for failures is the first and last argument: the case ending in "soon" is shown as
    // "run soon". The empty case has no args[0] to read and needs its own text.
    std::string shown = args.empty() ? "(nothing)" : args[0] + (args.size() > 1 ? " " + args.back() : "");
    EXPECT_EQ(result.status, 2) << shown;
    EXPECT_EQ(LineCount(result.err), 1) << shown << ": " << result.err;
    EXPECT_EQ(result.err.rfind("orbel: ", 0), 0u) << result.err;
    // Usage errors must leave standard output empty, so that a pipe reading it never receives
    // message text.
    EXPECT_EQ(result.out, "") << shown;
  }
}

TEST_F(ToolTest, MissingOrUnreadableFileGivesOneLineAndStatus3) {
  // A directory carrying a source's name: the path exists and its extension is right, yet it
  // cannot be read as a file. It must be reported like a missing file, not as an empty source.
  std::string folder = dir.File("folder.orb");
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  const std::vector<std::vector<std::string>> cases = {
      {"build", "missing.orb"}, {"run", "missing.orb"}, {"list", "missing.orb"}, {"dis", "missing.obx"},
      {"run", "folder.orb"},    {"build", "folder.orb"}, {"dis", "folder.orb"},
  };
  for (const auto &args : cases) {
    ProcessResult result = Orbel(args);
    EXPECT_EQ(result.status, 3) << args[0] << " " << args[1];
    EXPECT_EQ(LineCount(result.err), 1) << result.err;
    // args[1] is the path in each case, so the message has to name the file as the user typed it.
    EXPECT_NE(result.err.find(args[1]), std::string::npos) << result.err;
  }
}

TEST_F(ToolTest, RunsASourceFile) {
  dir.Write("count.orb", kCountToThree);
  ProcessResult result = Orbel({"run", "count.orb"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "1\n2\n3\n");
  EXPECT_EQ(result.err, "");
  // Optimizing may change the instructions but not what the program prints.
  EXPECT_EQ(Orbel({"run", "-O", "count.orb"}).out, "1\n2\n3\n");
}

TEST_F(ToolTest, BuildWritesAnImageThatRunsLikeTheSource) {
  dir.Write("count.orb", kCountToThree);
  ProcessResult build = Orbel({"build", "count.orb"});
  // Fatal on failure, since the checks below need the image. No -o is given, so its name comes
  // from the source: count.orb becomes count.obx.
  ASSERT_EQ(build.status, 0) << build.err;
  EXPECT_EQ(build.out, "");
  ASSERT_FALSE(ReadFile(dir.File("count.obx")).empty());
  EXPECT_EQ(Orbel({"run", "count.obx"}).out, "1\n2\n3\n");

  // Any other name is an image when it passes the validator.
  ASSERT_EQ(Orbel({"build", "count.orb", "-O", "-o", "count.bin"}).status, 0);
  ProcessResult fromBin = Orbel({"run", "count.bin"});
  EXPECT_EQ(fromBin.status, 0) << fromBin.err;
  EXPECT_EQ(fromBin.out, "1\n2\n3\n");
}

TEST_F(ToolTest, BuildReplacesAnExistingImage) {
  dir.Write("count.orb", kCountToThree);
  // The old file is much longer than the new image. If it were overwritten in place without being
  // cut, its size would stay 4096 and the size check below would fail.
  dir.Write("count.obx", std::string(4096, 'x'));
  ASSERT_EQ(Orbel({"build", "count.orb"}).status, 0);
  EXPECT_LT(ReadFile(dir.File("count.obx")).size(), 4096u);
  EXPECT_EQ(Orbel({"run", "count.obx"}).out, "1\n2\n3\n");
}

TEST_F(ToolTest, BuildNeverOverwritesItsSource) {
  // A source that already has the image extension: the derived output name would equal the input.
  // The build has to refuse with a usage error before writing, and the last check compares the
  // file's contents to prove it is untouched.
  dir.Write("prog.obx", kCountToThree);
  ProcessResult result = Orbel({"build", "prog.obx"});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(ReadFile(dir.File("prog.obx")), kCountToThree);
}

TEST_F(ToolTest, BuildReportsAnImageItCannotWrite) {
  dir.Write("count.orb", kCountToThree);
  // Two different moments of failure: the first path cannot be opened because its folders do not
  // exist, while /dev/full opens normally and refuses the data with a "no space" error. The second
  // catches a writer that checks only the open.
  for (const char *output : {"no/such/folder/count.obx", "/dev/full"}) {
    ProcessResult result = Orbel({"build", "count.orb", "-o", output});
    EXPECT_EQ(result.status, 3) << output;
    EXPECT_EQ(LineCount(result.err), 1) << result.err;
    EXPECT_NE(result.err.find(output), std::string::npos) << result.err;
  }
}

TEST_F(ToolTest, SourceUnderAnotherExtensionRunsAsSource) {
  // The .txt extension says nothing about the kind of file, so the contents decide: this text does
  // not pass the image validator and is run as a source.
  dir.Write("count.txt", kCountToThree);
  ProcessResult result = Orbel({"run", "count.txt"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "1\n2\n3\n");
}

TEST_F(ToolTest, ListPrintsTheAssemblyWithLineFeeds) {
  dir.Write("count.orb", kCountToThree);
  for (const char *flag : {"", "-O"}) {
    std::vector<std::string> args = {"list", "count.orb"};
    // The empty string stands for a run without a flag; it must not be passed on, or the tool
    // would see an extra empty argument.
    if (*flag) args.push_back(flag);
    ProcessResult result = Orbel(args);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out.find('\r'), std::string::npos);
    EXPECT_NE(result.out.find("out u[r0]"), std::string::npos) << result.out;
    // Fatal because back() on an empty string is undefined.
    ASSERT_FALSE(result.out.empty());
    EXPECT_EQ(result.out.back(), '\n');
  }
  ProcessResult plain = Orbel({"list", "count.orb"});
  // The listing names registers, not variables: [a] appears as r0, and the original source line is
  // kept as a comment beside it.
  EXPECT_NE(plain.out.find("var {[r0]}\n"), std::string::npos) << plain.out;
  EXPECT_NE(plain.out.find("# inc u[a]\n"), std::string::npos) << plain.out;
}

TEST_F(ToolTest, DisShowsAddressesMnemonicsOperandsAndLabels) {
  dir.Write("count.orb", kCountToThree);
  ASSERT_EQ(Orbel({"build", "count.orb"}).status, 0);
  ProcessResult result = Orbel({"dis", "count.obx"});
  ASSERT_EQ(result.status, 0) << result.err;
  // Everything after the header line is compared exactly. The addresses are byte offsets: the
  // first three instructions take 8 bytes each (0, 8, 16) and jl, with two operands, takes 12,
  // from 24 to 36, the code size in the header. The anonymous label has no name in the image and
  // is shown by its address, as l_0.
  EXPECT_EQ(result.out.substr(result.out.find('\n') + 1),
            "l_0:\n"
            "     0  inc   u[r0]\n"
            "     8  out   u[r0]\n"
            "    16  cmp   3\n"
            "    24  jl    u[r0] l[l_0]\n");
  EXPECT_EQ(result.out.rfind("# 1 register, 4 instructions, 36 bytes of code", 0), 0u) << result.out;
}

TEST_F(ToolTest, DisShowsImmediatesInTheirType) {
  dir.Write("values.orb",
            "var {[a], [b], [c]}\n"
            "set i[a] \"-5\"\n"
            "set f[b] 1.5\n"
            "set u[c] 4294967295\n"
            "cmp f[b]\n"
            "jng f[b] l[end]\n"
            "end:\n");
  ASSERT_EQ(Orbel({"build", "values.orb"}).status, 0);
  ProcessResult result = Orbel({"dis", "values.obx"});
  ASSERT_EQ(result.status, 0) << result.err;
  // Each set takes 12 bytes (0, 12, 24), cmp takes 8 from 36, and jng takes 12 from 44, so the
  // code ends at 56. The label `end` lies there, behind the last instruction, and must still get
  // its own line, l_56, or the jump would name a label that is not shown.
  for (const char *line : {"     0  set   i[r0] -5\n", "    12  set   f[r1] 1.5\n", "    24  set   u[r2] 4294967295\n",
                           "    44  jng   f[r1] l[l_56]\n", "l_56:\n"})
    EXPECT_NE(result.out.find(line), std::string::npos) << line << "in\n" << result.out;
}

TEST_F(ToolTest, MalformedImagesAreReportedByRunAndDis) {
  // The lengths are given explicitly because each string begins with a zero byte; built from the
  // bare literal, each would be empty. A change to the bytes needs the matching change to its
  // length.
  const std::pair<const char *, std::string> images[] = {
      {"short.obx", std::string("\0\1\0\0\0", 5)},
      {"registers.obx", std::string("\0\xff\xff\xff\x7f\0\0\0\0", 9)},
      {"opcode.obx", std::string("\0\0\0\0\0\0\0\0\0" "\x24\x63\x08\0\0\0\0\0", 17)},
      {"truncated.obx", std::string("\0\0\0\0\0\0\0\0\0" "\x24\x00\x08\0\0\0", 15)},
      {"inflate.obx", std::string("\0\0\0\0\0\x40\0\0\0" "not zlib data", 22)},
  };
  for (const auto &[name, bytes] : images) {
    dir.Write(name, bytes);
    for (const char *command : {"run", "dis"}) {
      ProcessResult result = Orbel({command, name});
      // Both commands must refuse the same images with the same status, so a check made by only
      // one of them fails here. Empty output shows that nothing was run or printed before the
      // refusal.
      EXPECT_EQ(result.status, 4) << command << " " << name << ": " << result.err;
      EXPECT_NE(result.err.find("malformed image"), std::string::npos) << result.err;
      EXPECT_EQ(LineCount(result.err), 1) << result.err;
      EXPECT_EQ(result.out, "");
    }
  }
}

TEST_F(ToolTest, EmptyImageRunsAndDisassembles) {
  // Nine zero bytes form a valid image with no registers and no code, unlike a file of length
  // zero. The header uses the plural for 0, where the one-register image above has the singular.
  dir.Write("empty.obx", std::string(9, '\0'));
  ProcessResult run = Orbel({"run", "empty.obx"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  ProcessResult dis = Orbel({"dis", "empty.obx"});
  EXPECT_EQ(dis.status, 0);
  EXPECT_EQ(dis.out, "# 0 registers, 0 instructions, 0 bytes of code\n");
}

TEST_F(ToolTest, TimeoutStopsAnEndlessLoopAndKeepsItsOutput) {
  dir.Write("loop.orb", kPrintThenLoop);
  ProcessResult result = Orbel({"run", "loop.orb", "--timeout", "0.3"});
  // Tells the tool's own time-out from the 60-second limit of the harness: without this check, a
  // tool that ignored --timeout would only look slow.
  EXPECT_FALSE(result.killedByHarness);
  EXPECT_EQ(result.status, 124);
  // The 7 is printed before the endless loop, so output still held in a buffer when time runs out
  // has to be delivered.
  EXPECT_EQ(result.out, "7\n");
  EXPECT_NE(result.err.find("time-out"), std::string::npos) << result.err;
}

TEST_F(ToolTest, TimeoutStopsAProgramWaitingForInput) {
  dir.Write("copy.orb", kCopyInput);
  ChildProcess child({ORBEL_TOOL, "run", "copy.orb", "--timeout", "0.3"}, dir.path());
  child.WriteInput("ab");  // the input stays open: the program waits for more
  // Closing the input here would let the program see the end through port 6, leave its loop and
  // finish by itself, with no time-out to observe.
  ProcessResult result = child.Wait(60, /*closeInput=*/false);
  EXPECT_FALSE(result.killedByHarness);
  EXPECT_EQ(result.status, 124);
  EXPECT_EQ(result.out, "ab");
}

TEST_F(ToolTest, StopSignalsEndTheRun) {
  // Prints 1 and waits for a byte (the output is flushed before the read),
  // then loops for ever.
  dir.Write("wait.orb",
            "var {[a], [c]}\n"
            "set u[a] 1\n"
            "out u[a]\n"
            "siop 5\n"
            "in u[c]\n"
            "@@:\n"
            "jmp l[@b]\n");
  struct StopCase {
    int signal;
    bool whileReading;
    int status;
  };
  // The expected status is 128 plus the signal number, as shells report it: SIGINT is 2, giving
  // 130, and SIGTERM is 15, giving 143. SIGINT is tried both in a blocked read and in a busy loop,
  // since the tool has to notice it in either state.
  for (const StopCase &c : {StopCase{SIGINT, true, 130}, StopCase{SIGINT, false, 130}, StopCase{SIGTERM, false, 143}}) {
    ChildProcess child({ORBEL_TOOL, "run", "wait.orb"}, dir.path());
    // Seeing the 1 proves that the program is running; a signal sent earlier could arrive while
    // the tool is still starting.
    ASSERT_TRUE(child.WaitForOutput("1\n", 30));
    if (!c.whileReading) {
      // The byte completes the read and the program enters its loop. Nothing it prints marks that
      // moment, so the pause gives it time to get there.
      child.WriteInput("x");
      usleep(100 * 1000);
    }
    child.Signal(c.signal);
    ProcessResult result = child.Wait(60, /*closeInput=*/false);
    EXPECT_FALSE(result.killedByHarness);
    EXPECT_EQ(result.status, c.status) << result.err;
    EXPECT_NE(result.err.find("interrupted"), std::string::npos) << result.err;
  }
}

TEST_F(ToolTest, ClosedStandardOutputEndsTheRun) {
  dir.Write("forever.orb",
            "var {[a]}\n"
            "@@:\n"
            "inc u[a]\n"
            "out u[a]\n"
            "jmp l[@b]\n");
  ChildProcess child({ORBEL_TOOL, "run", "forever.orb"}, dir.path());
  // One full line shows that the program is already writing, so closing the pipe hits a run in
  // progress.
  ASSERT_TRUE(child.WaitForOutput("\n", 30));
  child.CloseOutput();
  ProcessResult result = child.Wait(60);
  EXPECT_FALSE(result.killedByHarness);
  // 128 plus 13, the number of SIGPIPE: the status a shell shows for a program ended by a closed
  // pipe.
  EXPECT_EQ(result.status, 141);
  EXPECT_EQ(result.err, "orbel: forever.orb: standard output closed, program stopped\n");
}

TEST_F(ToolTest, UnwritableStandardOutputIsReported) {
  dir.Write("count.orb", kCountToThree);
  ASSERT_EQ(Orbel({"build", "count.orb"}).status, 0);
  for (const char *command : {"list count.orb", "dis count.obx"}) {
    // RunProcess captures standard output, so a shell is needed to redirect it to /dev/full, where
    // writes fail. The single quotes keep a tool path with spaces in one piece.
    ProcessResult result = orbeltest::RunProcess(
        {"bash", "-c", std::string("'" ORBEL_TOOL "' ") + command + " > /dev/full"}, "", 60, dir.path());
    EXPECT_EQ(result.status, 3) << command;
    EXPECT_NE(result.err.find("cannot write standard output"), std::string::npos) << result.err;
  }
}

TEST_F(ToolTest, ReadsStandardInput) {
  dir.Write("copy.orb", kCopyInput);
  // Mixes a two-byte UTF-8 character, a line feed, a control byte and 0xFF, so the copy has to be
  // exact byte for byte. A reader that confused 0xFF with the end of input would lose " end".
  const std::string bytes = "h\xC3\xA9llo\n\x01\xFF end";
  ProcessResult copy = Orbel({"run", "copy.orb"}, bytes);
  EXPECT_EQ(copy.status, 0);
  EXPECT_EQ(copy.out, bytes);

  // Port 6 is read after each number and tested before the add, so the read that fails contributes
  // nothing to the sum.
  dir.Write("sum.orb",
            "var {[n], [sum], [end]}\n"
            "@@:\n"
            "siop 4\n"
            "in i[n]\n"
            "siop 6\n"
            "in u[end]\n"
            "cmp 0\n"
            "jne u[end] l[@f]\n"
            "add i[sum] i[n]\n"
            "jmp l[@b]\n"
            "@@:\n"
            "siop 1\n"
            "out i[sum]\n");
  // Covers signs, repeated spaces and a line break between numbers: 10 - 3 + 5 - 40 = -28. The
  // final number has no newline after it and must still count. With empty input the first read
  // already fails, so the sum stays 0.
  EXPECT_EQ(Orbel({"run", "sum.orb"}, "10 -3\n  +5\n-40").out, "-28\n");
  EXPECT_EQ(Orbel({"run", "sum.orb"}, "").out, "0\n");
  EXPECT_EQ(Orbel({"run", "sum.orb"}, "4 5 six 7").out, "9\n");  // a non-number ends the input
}

TEST_F(ToolTest, ProgramRunnerComparesExpectLinesAndFeedsInputLines) {
  const std::string program =
      "var {[n]}\n"
      "siop 4\n"
      "in u[n]\n"
      "siop 0\n"
      "out u[n]\n"
      "# input: 41\n";
  dir.Write("good.orb", program + "# expect: 41\n");
  dir.Write("wrong.orb", program + "# expect: 42\n");
  // Without an expect line there is nothing to compare; the runner must fail such a program, or a
  // forgotten expectation would pass unnoticed.
  dir.Write("missing.orb", program);
  // No folder is passed to RunProcess here, unlike in Orbel, so the files are named through
  // dir.File.
  EXPECT_EQ(orbeltest::RunProcess({ORBEL_PROGRAM_RUNNER, ORBEL_TOOL, dir.File("good.orb")}).status, 0);
  EXPECT_EQ(orbeltest::RunProcess({ORBEL_PROGRAM_RUNNER, ORBEL_TOOL, dir.File("good.orb"), "-O"}).status, 0);
  ProcessResult wrong = orbeltest::RunProcess({ORBEL_PROGRAM_RUNNER, ORBEL_TOOL, dir.File("wrong.orb")});
  EXPECT_EQ(wrong.status, 1);
  EXPECT_NE(wrong.err.find("expected \"42\", got \"41\""), std::string::npos) << wrong.err;
  EXPECT_EQ(orbeltest::RunProcess({ORBEL_PROGRAM_RUNNER, ORBEL_TOOL, dir.File("missing.orb")}).status, 1);
}

}  // namespace
