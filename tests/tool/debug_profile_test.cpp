// `orbel run --profile`: exact counts per line and per procedure on programs
// whose counts are known by construction, the collapsed call stacks parsed
// back, and totals that agree with --stats on every example program.
#include <cstdint>
#include <filesystem>
#include <map>
#include <regex>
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

// Copies the programs into the runner's folder, so that commands and collapsed stacks name them
// without a path, as in "calls.orb;sum".
class ProfileTest : public ::testing::Test, protected orbeltest::ToolRunner {
 protected:
  void SetUp() override {
    for (const char *name : {"rounds.orb", "calls.orb", "empty_ret.orb"})
      std::filesystem::copy_file(std::string(ORBEL_DEBUG_CASES_DIR) + "/" + name, dir.File(name));
  }
};

// The table's rows: line -> count, and procedure -> (exclusive, inclusive).
struct Table {
  // Stays 0 when the text has no total line, so a missing table shows up as a wrong total.
  uint64_t total = 0;
  std::map<int, uint64_t> lines;
  std::map<std::string, std::pair<uint64_t, uint64_t>> procedures;
};

// Reads the table line by line, with the last heading seen deciding how a row is taken. Lines that
// fit no pattern are skipped without a failure, so a changed row layout shows up as missing map
// entries in the tests.
Table ParseTable(const std::string &text) {
  Table table;
  std::istringstream in(text);
  std::string line;
  std::smatch match;
  enum { Head, Lines, Procedures } part = Head;
  // The procedure pattern allows a blank in "(top level)" through its optional second group, which
  // is why the two counts are groups 3 and 4. In a line row, group 1 is the line number and group
  // 2 its count.
  while (std::getline(in, line)) {
    if (std::regex_search(line, match, std::regex(": (\\d+) instructions executed$"))) table.total = std::stoull(match[1]);
    else if (line == "hottest lines:") part = Lines;
    else if (line == "procedures:") part = Procedures;
    else if (part == Lines && std::regex_match(line, match, std::regex(" +(\\d+) +(\\d+) +[0-9.]+%.*")))
      table.lines[std::stoi(match[1])] = std::stoull(match[2]);
    else if (part == Procedures &&
             std::regex_match(line, match, std::regex("  (\\S+( level\\))?) +(\\d+) +[0-9.]+% +(\\d+) +[0-9.]+%")))
      table.procedures[match[1]] = {std::stoull(match[3]), std::stoull(match[4])};
  }
  return table;
}

// Splits each line at its last blank, as the count comes last: "calls.orb;sum 12" becomes the key
// "calls.orb;sum" with 12. A line without a blank fails the test and is skipped.
std::map<std::string, uint64_t> ParseCollapsed(const std::string &text) {
  std::map<std::string, uint64_t> stacks;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    const size_t blank = line.rfind(' ');
    EXPECT_NE(blank, std::string::npos) << line;
    if (blank == std::string::npos) continue;
    // A repeated stack would overwrite the earlier count below and make the sum too small, so it
    // is reported here.
    EXPECT_EQ(stacks.count(line.substr(0, blank)), 0u) << "a stack written twice: " << line;
    stacks[line.substr(0, blank)] = std::stoull(line.substr(blank + 1));
  }
  return stacks;
}

TEST_F(ProfileTest, CountsEachLineAndProcedureExactly) {
  for (const char *optimize : {"", "-O"}) {
    std::vector<std::string> arguments = {"run", "--profile", "rounds.orb"};
    // Options go right after "run", ahead of the file name; the empty string stands for a run
    // without the option. Both runs must give the same counts.
    if (*optimize) arguments.insert(arguments.begin() + 1, optimize);
    ProcessResult result = Orbel(arguments);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "55\n");
    // Without a file name, --profile writes its table to standard error, which keeps the program's
    // own output clean to compare.
    const Table table = ParseTable(result.err);
    // set 1; ten rounds of inc, push, call, cmp, jl and of the procedure's
    // pop, add, ret; out and exit once.
    const std::map<int, uint64_t> lines = {{4, 1},   {6, 10},  {7, 10},  {8, 10}, {9, 10}, {10, 10},
                                           {11, 1},  {12, 1},  {14, 10}, {15, 10}, {16, 10}};
    EXPECT_EQ(table.lines, lines) << optimize << "\n" << result.err;
    // 1 + 5 * 10 + 2 = 53 at the top level and 3 * 10 = 30 in work make 83, which is also the top
    // level's inclusive count.
    EXPECT_EQ(table.total, 83u);
    const std::map<std::string, std::pair<uint64_t, uint64_t>> procedures = {{"(top level)", {53, 83}},
                                                                             {"work", {30, 30}}};
    EXPECT_EQ(table.procedures, procedures) << result.err;
  }
}

TEST_F(ProfileTest, RecursionCountsEachPathOnceInclusiveAndTheCollapsedStacksReadBack) {
  ProcessResult table = Orbel({"run", "--profile=calls.txt", "calls.orb"});
  ASSERT_EQ(table.status, 4) << table.err;
  // The table went to calls.txt, so nothing is left for standard error.
  EXPECT_EQ(table.err, "");
  const Table parsed = ParseTable(ReadFile(dir.File("calls.txt")));
  // sum(3): three rounds of 12 instructions and the last call's 5, called
  // from 5 top-level instructions; sum's inclusive count holds each of its
  // nested calls once.
  const std::map<std::string, std::pair<uint64_t, uint64_t>> procedures = {{"(top level)", {5, 46}},
                                                                           {"sum", {41, 41}}};
  // sum's own count is 3 * 12 + 5 = 41. Adding up the inclusive counts of all four nested calls
  // would give 41 + 29 + 17 + 5 = 92 instead.
  EXPECT_EQ(parsed.procedures, procedures);
  ProcessResult collapsed = Orbel({"run", "--profile=calls.folded", "--profile-format=collapsed", "calls.orb"});
  ASSERT_EQ(collapsed.status, 4) << collapsed.err;
  // The collapsed form keeps each depth of the recursion apart, so the 41 of sum is split into 12,
  // 12, 12 and 5. With the top level's 5 the stacks again add up to 46.
  const std::map<std::string, uint64_t> stacks = {{"calls.orb", 5},
                                                  {"calls.orb;sum", 12},
                                                  {"calls.orb;sum;sum", 12},
                                                  {"calls.orb;sum;sum;sum", 12},
                                                  {"calls.orb;sum;sum;sum;sum", 5}};
  EXPECT_EQ(ParseCollapsed(ReadFile(dir.File("calls.folded"))), stacks);
}

// A ret on an empty call stack stops the run once: where the run goes on
// after the warning, the ret is counted as it ran, not at the stop too;
// where --strict ends the run there, it counts once, as executed. The same
// with the run watched by --stats or --trace, whose steps and budgeted runs
// are counted as any other.
TEST_F(ProfileTest, ARetOnAnEmptyCallStackCountsOnce) {
  // Each total is the sum of its line counts: 4 * 2 + 2 = 10 where the run goes on, and 5 * 1 = 5
  // where --strict ends it.
  const struct {
    bool strict;
    int status;
    std::map<int, uint64_t> lines;
    uint64_t total;
  } kCases[] = {
      {false, 0, {{6, 2}, {7, 2}, {8, 2}, {9, 2}, {10, 1}, {12, 1}}, 10},
      {true, 11, {{6, 1}, {7, 1}, {8, 1}, {9, 1}, {12, 1}}, 5},
  };
  for (const auto &c : kCases)
    for (const char *watch : {"", "--stats", "--trace=3", "--trace=7"}) {
    std::vector<std::string> arguments = {"run", "--profile=profile.txt", "empty_ret.orb"};
    if (c.strict) arguments.insert(arguments.begin() + 1, "--strict");
    if (*watch != '\0') arguments.insert(arguments.begin() + 1, watch);
    ProcessResult result = Orbel(arguments);
    EXPECT_EQ(result.status, c.status) << result.err;
    const Table table = ParseTable(ReadFile(dir.File("profile.txt")));
    EXPECT_EQ(table.lines, c.lines) << (c.strict ? "--strict " : "") << watch;
    EXPECT_EQ(table.total, c.total);
    // No procedure is ever entered, so the exclusive and inclusive counts are both the whole
    // total.
    EXPECT_EQ(table.procedures.at("(top level)"), std::make_pair(c.total, c.total));
    // The second run reuses the arguments and writes to the same profile.txt, so the table has to
    // be parsed before this point.
    arguments.insert(arguments.begin() + 1, "--profile-format=collapsed");
    ASSERT_EQ(Orbel(arguments).status, c.status);
    const std::map<std::string, uint64_t> stacks = {{"empty_ret.orb", c.total}};
    EXPECT_EQ(ParseCollapsed(ReadFile(dir.File("profile.txt"))), stacks);
  }
}

TEST_F(ProfileTest, TotalsAgreeWithStatsAndTheOutputIsUnchanged) {
  for (const auto &entry : std::filesystem::directory_iterator(ORBEL_EXAMPLES_DIR)) {
    if (entry.path().extension() != ".orb") continue;
    const std::string path = entry.path().string();
    // Names both settings outright, so neither run depends on the default.
    for (const char *optimize : {"--optimize=false", "-O"}) {
      // Four runs of the same program: --stats alone gives the reference count, the next two give
      // the table and the stacks, and the last has both watchers on at once.
      ProcessResult plain = Orbel({"run", optimize, "--stats", path});
      ProcessResult profiled = Orbel({"run", optimize, "--profile=profile.txt", path});
      ProcessResult folded = Orbel({"run", optimize, "--profile=folded.txt", "--profile-format=collapsed", path});
      ProcessResult watched = Orbel({"run", optimize, "--stats", "--profile=watched.txt", path});
      EXPECT_EQ(profiled.status, plain.status) << path;
      EXPECT_EQ(profiled.out, plain.out) << path;
      std::smatch match;
      ASSERT_TRUE(std::regex_search(plain.err, match, std::regex("instructions executed +(\\d+)"))) << plain.err;
      const uint64_t executed = std::stoull(match[1]);
      const Table table = ParseTable(ReadFile(dir.File("profile.txt")));
      EXPECT_EQ(table.total, executed) << path << " " << optimize;
      // Each executed instruction belongs to exactly one stack, so the counts of all stacks must
      // add up to the number --stats reports.
      uint64_t stacks = 0;
      for (const auto &[stack, count] : ParseCollapsed(ReadFile(dir.File("folded.txt")))) stacks += count;
      EXPECT_EQ(stacks, executed) << path << " " << optimize;
      // Everything runs beneath the top level, so its inclusive count has to equal the total.
      EXPECT_EQ(table.procedures.at("(top level)").second, executed) << path;
      EXPECT_EQ(watched.out, plain.out) << path;
      EXPECT_EQ(ParseTable(ReadFile(dir.File("watched.txt"))).lines, table.lines) << path << " with --stats";
    }
  }
}

// An unknown format is refused as a usage error with status 2, while a profile that cannot be
// written, here because its folder does not exist, gives status 3.
TEST_F(ProfileTest, BadProfileOptionsAreRefused) {
  ProcessResult format = Orbel({"run", "--profile", "--profile-format=bogus", "rounds.orb"});
  EXPECT_EQ(format.status, 2);
  EXPECT_NE(format.err.find("--profile-format"), std::string::npos) << format.err;
  ProcessResult file = Orbel({"run", "--profile=missing/profile.txt", "rounds.orb"});
  EXPECT_EQ(file.status, 3);
  EXPECT_NE(file.err.find("cannot write missing/profile.txt"), std::string::npos) << file.err;
}

}  // namespace
