// `orbel debug` driven by command files: each case runs a session with its
// commands on standard input and compares standard output with the expected
// transcript (tests/tool/debug/NAME.commands and NAME.transcript).
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "process.h"
#include "read_file.h"
#include "tool_runner.h"

namespace {

using orbeltest::ReadFile;
using orbeltest::RunProcess;

struct SessionCase {
  const char *name;                       // the test's name
  const char *commands;                   // NAME.commands
  const char *transcript;                 // NAME.transcript
  std::vector<std::string> setup;         // an orbel command run first ("" for none)
  std::vector<std::string> arguments;     // after `orbel debug`
  const char *oldLineMap;                 // rewrite this line map in the first version's format (or nullptr)
};

void PrintTo(const SessionCase &session, std::ostream *out) { *out << session.name; }

const SessionCase kSessions[] = {
    {"breakpoints", "breakpoints", "breakpoints", {}, {"count.orb"}, nullptr},
    {"examine", "examine", "examine", {}, {"count.orb"}, nullptr},
    {"first_line", "first_line", "first_line", {}, {"count.orb"}, nullptr},
    {"calls", "calls", "calls", {}, {"calls.orb"}, nullptr},
    {"input", "input", "input", {}, {"echo.orb", "--input", "echo.input"}, nullptr},
    {"stack_full", "stack_full", "stack_full", {}, {"stack_full.orb"}, nullptr},
    {"optimized", "optimized", "optimized", {}, {"-O", "count.orb"}, nullptr},
    {"image", "image", "image", {"build", "count.orb", "-o", "count_plain.obx"}, {"count_plain.obx"}, nullptr},
    {"image_lines", "image_lines", "image_lines", {"build", "-g", "count.orb"}, {"count.obx"}, nullptr},
    {"locations", "locations", "locations", {}, {"squares.orb"}, nullptr},
    {"stepping", "stepping", "stepping", {}, {"squares.orb"}, nullptr},
    {"deep", "deep", "deep", {}, {"depths.orb"}, nullptr},
    {"frames", "frames", "frames", {}, {"calls.orb"}, nullptr},
    {"stepping_optimized", "stepping", "stepping_optimized", {}, {"-O", "squares.orb"}, nullptr},
    // Every engine stops at the same places with the same values.
    {"stepping_reference", "stepping", "stepping", {}, {"--engine", "reference", "squares.orb"}, nullptr},
    {"values_threaded", "values", "values", {}, {"--engine", "threaded", "squares.orb"}, nullptr},
    {"values", "values", "values", {}, {"squares.orb"}, nullptr},
    // Optimized, the variables live in other registers and show the same
    // values; some are optimized out.
    {"values_optimized", "values", "values_optimized", {}, {"-O", "squares.orb"}, nullptr},
    {"values_image_optimized", "values", "values_image_optimized", {"build", "-O", "-g", "squares.orb"},
     {"squares.obx"}, nullptr},
    {"optimized_out", "optimized_out", "optimized_out", {}, {"-O", "-Wno-unread-variable", "gone.orb"}, nullptr},
    {"optimized_out_image", "optimized_out", "optimized_out_image", {"build", "-O", "-g", "gone.orb"}, {"gone.obx"},
     nullptr},
    // An image with its line map (either version) knows what the source
    // does: the same transcript for both.
    {"values_image", "values", "values_image", {"build", "-g", "squares.orb"}, {"squares.obx"}, nullptr},
    {"values_image_version1", "values", "values_image", {"build", "-g", "squares.orb"}, {"squares.obx"},
     "squares.obx.lines"},
    {"locations_image_version1", "locations", "locations_image", {"build", "-g", "squares.orb"}, {"squares.obx"},
     "squares.obx.lines"},
};

// The line map as the first version wrote it: no letters, temporaries or
// labels.
std::string FirstVersionLineMap(const std::string &text) {
  std::string out;
  size_t begin = 0;
  while (begin < text.size()) {
    size_t end = text.find('\n', begin);
    std::string line = text.substr(begin, end - begin);
    begin = end == std::string::npos ? text.size() : end + 1;
    if (line.starts_with("orbel line map ")) line = "orbel line map 1";
    if (line.starts_with("label ") || line.starts_with("procedure ")) continue;
    if (line.starts_with("temporary ")) line = "variable" + line.substr(9);
    else if (line.starts_with("variable ")) line = line.substr(0, line.rfind(' '));
    out += line + "\n";
  }
  return out;
}

std::string CasesDir() { return ORBEL_DEBUG_CASES_DIR; }

// A folder with the test programs and inputs, so that the transcripts name
// them without a path.
class DebugSessionTest : public ::testing::TestWithParam<SessionCase>, protected orbeltest::ToolRunner {
 protected:
  void SetUp() override {
    for (const auto &entry : std::filesystem::directory_iterator(CasesDir())) {
      const std::string extension = entry.path().extension().string();
      if (extension == ".orb" || extension == ".input")
        std::filesystem::copy_file(entry.path(), dir.File(entry.path().filename().string()));
    }
  }
};

TEST_P(DebugSessionTest, PrintsItsTranscript) {
  const SessionCase &session = GetParam();
#ifdef ORBEL_SANITIZED
  // Filling a stack of 16 Mi values takes minutes under a sanitizer's
  // allocator (a fraction of a second without one).
  if (std::string(session.name) == "stack_full") GTEST_SKIP() << "stack-full runs are too slow under sanitizers";
#endif
  if (!session.setup.empty()) {
    orbeltest::ProcessResult setup = Orbel(session.setup);
    ASSERT_EQ(setup.status, 0) << setup.err;
  }
  if (session.oldLineMap) {
    const std::string old = FirstVersionLineMap(ReadFile(dir.File(session.oldLineMap)));
    ASSERT_TRUE(old.starts_with("orbel line map 1\n"));
    ASSERT_EQ(old.find("label"), std::string::npos);
    dir.Write(session.oldLineMap, old);
  }
  std::vector<std::string> arguments = session.arguments;
  arguments.insert(arguments.begin(), "debug");
  const std::string commands = ReadFile(CasesDir() + "/" + session.commands + ".commands");
  orbeltest::ProcessResult result = Orbel(arguments, commands);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, ReadFile(CasesDir() + "/" + session.transcript + ".transcript"));
}

INSTANTIATE_TEST_SUITE_P(Sessions, DebugSessionTest, ::testing::ValuesIn(kSessions),
                         [](const ::testing::TestParamInfo<SessionCase> &info) { return info.param.name; });

class DebugToolTest : public DebugSessionTest {};

// Ctrl-C while the program runs pauses it and returns to the prompt; the
// session goes on.
TEST_F(DebugToolTest, InterruptPausesARunningProgram) {
  dir.Write("loop.orb",
            "var {[a]}\n"
            "set u[a] 7\n"
            "out u[a]\n"
            "@@:\n"
            "inc u[a]\n"
            "jmp l[@b]\n");
  orbeltest::ChildProcess child({ORBEL_TOOL, "debug", "loop.orb"}, dir.path());
  child.WriteInput("run\n");
  ASSERT_TRUE(child.WaitForOutput("starting program loop.orb\n", 20));
  child.Signal(SIGINT);
  // The program's output so far comes before the stop line.
  ASSERT_TRUE(child.WaitForOutput("7\ninterrupted at loop.orb:", 20));
  // A counted step that would take minutes stops at Ctrl-C too.
  child.WriteInput("step 4000000000\n");
  ASSERT_TRUE(child.WaitForOutput("(orbel) step 4000000000\n", 20));
  child.Signal(SIGINT);
  ASSERT_TRUE(child.WaitForOutput("(orbel) step 4000000000\ninterrupted at loop.orb:", 20));
  child.WriteInput("print u[a]\nquit\n");
  orbeltest::ProcessResult result = child.Wait(20);
  EXPECT_EQ(result.status, 0);
  EXPECT_NE(result.out.find("(orbel) print u[a]\nu[a] = "), std::string::npos) << result.out;
}

// Any command line, with any argument, is answered and the session goes on:
// a fixed-seed stream of commands, arguments at the edges and garbage,
// against a source and an image without a line map.
TEST_F(DebugToolTest, RandomCommandsNeverEndTheSession) {
  const std::vector<std::string> words = {"break", "b", "delete", "run", "continue", "step", "next", "finish",
                                          "print", "p", "regs", "stack", "list", "info", "help", "frob",
                                          "", "s", "n", "c", "l", "i", "#", "del", "fin", "st",
                                          "tbreak", "condition", "enable", "disable", "watch", "display", "undisplay",
                                          "x/4", "x/3f", "p/x", "set", "bt", "where", "until", "advance", "si", "ni",
                                          "stepi", "nexti", "disassemble", "info line", "regs all"};
  const std::vector<std::string> arguments = {
      "", "0", "1", "5", "7", "19", "24", "*0", "*8", "*40", "*41", "*4294967295", "*99999999999", "4294967295",
      "2147483648", "-1", "0x10", "0x", "u[k]", "i[rest]", "f[result]", "u[r4294967295]", "r2", "u[", "[]",
      "u[]", "calls.orb:18", ":", "b", "r", "registers", "x y z", "\t", "\xff", "sum", "sum_zero", "u[k] + 1",
      "k[0..3]", "u[k][4294967295]", "rest[0..4294967295]", "var u[k] = 5", "var k = 1.5", "1 u[k] == 1",
      "i[k] / 0 % 0", "$pc", "f[k] << 1", "(((1)))", std::string(5000, '('), std::string(5000, '-') + "1",
      "1 ^^ 2 || 3 && !4", "var r4294967295 = 1", "var $pc = 1", "2 1.5e"};
  std::mt19937 random(20261218);
  std::string commands;
  for (int k = 0; k < 400; ++k) {
    commands += words[random() % words.size()];
    const std::string &argument = arguments[random() % arguments.size()];
    if (!argument.empty()) commands += " " + argument;
    commands += "\n";
  }
  commands += "quit\n";
  ASSERT_EQ(Orbel({"build", "calls.orb", "-o", "calls_plain.obx"}).status, 0);
  for (const char *program : {"calls.orb", "calls_plain.obx"}) {
    orbeltest::ProcessResult result = Orbel({"debug", program}, commands);
    EXPECT_FALSE(result.killedByHarness) << program;
    EXPECT_EQ(result.status, 0) << program;
    EXPECT_EQ(result.err, "") << program;
    // Every command was echoed, up to the last one.
    EXPECT_NE(result.out.find("(orbel) quit\n"), std::string::npos) << program;
  }
}

TEST_F(DebugToolTest, LoadErrorsEndTheSessionWithTheRunStatuses) {
  dir.Write("bad.orb", "frob u[a]\n");
  dir.Write("bad.obx", "not an image");
  const struct {
    std::vector<std::string> arguments;
    int status;
    const char *message;
  } kCases[] = {
      {{"debug", "bad.orb"}, 1, "bad.orb:1:"},
      {{"debug", "bad.obx"}, 4, "malformed image"},
      {{"debug", "missing.orb"}, 3, "missing.orb"},
      {{"debug", "count.orb", "--input", "missing.input"}, 3, "missing.input"},
      {{"debug", "count.orb", "--input", "."}, 3, "cannot read .: Is a directory"},
      {{"debug", "count.orb", "--input", "-"}, 2, "--input needs a file"},
      {{"debug", "-"}, 2, "FILE needs a file"},
      {{"debug", "--engine", "frob", "count.orb"}, 2, "the runtime has no engine 'frob'"},
  };
  for (const auto &c : kCases) {
    orbeltest::ProcessResult result = Orbel(c.arguments, "run\n");
    EXPECT_EQ(result.status, c.status) << c.arguments[1];
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "") << c.arguments[1];
  }
}

// The value check: every program of the examples and of these sessions,
// stopped at each of its lines by a plain and an optimized build, shows the
// same value for every variable both builds keep (one shown as optimized
// out is not compared).
struct LineStop {
  std::string note;                          // what break said
  std::map<std::string, std::string> values;  // variable -> its value as regs shows it
};

std::map<int, LineStop> StopsAtEveryLine(const orbeltest::ProcessResult &result) {
  std::map<int, LineStop> stops;
  const std::string &out = result.out;
  const std::string marker = "(orbel) delete\n";
  for (size_t at = out.find(marker); at != std::string::npos;) {
    const size_t next = out.find(marker, at + 1);
    const std::string block = out.substr(at, next == std::string::npos ? std::string::npos : next - at);
    at = next;
    std::smatch match;
    if (!std::regex_search(block, match, std::regex("\\(orbel\\) break (\\d+)\n([^\n]*)\n"))) continue;
    const int line = std::stoi(match[1]);
    LineStop stop{match[2], {}};
    const size_t run = block.find("(orbel) run\n");
    // Only a stop at the breakpoint counts (not the end of the program).
    if (run == std::string::npos || block.find("\nbreakpoint ", run) == std::string::npos) continue;
    const size_t regs = block.find("(orbel) regs\n");
    std::istringstream rows(block.substr(regs));
    std::string row;
    while (std::getline(rows, row))
      if (std::regex_match(row, match, std::regex("r\\d+ (\\w+) +(.*)"))) stop.values[match[1]] = match[2];
    stops[line] = stop;
  }
  return stops;
}

TEST_F(DebugToolTest, PlainAndOptimizedBuildsShowTheSameValuesAtEveryLine) {
  std::vector<std::filesystem::path> programs;
  for (const char *folder : {ORBEL_EXAMPLES_DIR, ORBEL_DEBUG_CASES_DIR})
    for (const auto &entry : std::filesystem::directory_iterator(folder))
      if (entry.path().extension() == ".orb") programs.push_back(entry.path());
  size_t compared = 0;
  for (const std::filesystem::path &program : programs) {
    const std::string source = ReadFile(program.string());
    const int lines = static_cast<int>(std::count(source.begin(), source.end(), '\n')) + 1;
    std::string commands;
    for (int line = 1; line <= lines; ++line)
      commands += "delete\nbreak " + std::to_string(line) + "\nrun\nregs\n";
    const std::map<int, LineStop> plain = StopsAtEveryLine(Orbel({"debug", program.string()}, commands));
    const std::map<int, LineStop> optimized = StopsAtEveryLine(Orbel({"debug", "-O", program.string()}, commands));
    ASSERT_FALSE(plain.empty()) << program;
    for (const auto &[line, stop] : plain) {
      auto other = optimized.find(line);
      // A line whose code the optimizer removed stops elsewhere.
      if (other == optimized.end() || other->second.note != stop.note) continue;
      for (const auto &[name, value] : stop.values) {
        auto kept = other->second.values.find(name);
        if (kept == other->second.values.end() || kept->second == "<optimized out>") continue;
        EXPECT_EQ(kept->second, value) << program.filename() << ":" << line << " " << name;
        ++compared;
      }
    }
  }
  EXPECT_GT(compared, 500u) << "too few values compared to mean anything";
}

}  // namespace
