// Runs one test program through `orbel run` and compares its standard output
// with the program's own "# expect: TEXT" lines; "# input: TEXT" lines are fed
// to its standard input, each followed by a line feed.
//
//   orbel_program_runner ORBEL PROGRAM.orb [-O]
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "process.h"
#include "program_corpus.h"

namespace {

// The first line where the two texts differ, for the failure message.
std::string FirstDifference(const std::string &expected, const std::string &actual) {
  std::istringstream e(expected), a(actual);
  std::string le, la;
  for (int line = 1;; ++line) {
    bool he = static_cast<bool>(std::getline(e, le)), ha = static_cast<bool>(std::getline(a, la));
    if (!he && !ha) return "the texts differ only in their line ends";
    if (!he || !ha || le != la)
      return "line " + std::to_string(line) + ": expected " + (he ? "\"" + le + "\"" : "nothing") + ", got " +
             (ha ? "\"" + la + "\"" : "nothing");
  }
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s ORBEL PROGRAM.orb [orbel run options...]\n", argv[0]);
    return 2;
  }
  const std::string program = argv[2];
  const orbeltest::Expectations expected = orbeltest::ReadExpectations(orbeltest::ReadFile(program));
  std::vector<std::string> command = {argv[1], "run", program, "--timeout", "20"};
  for (int i = 3; i < argc; ++i) command.push_back(argv[i]);

  orbeltest::ProcessResult result = orbeltest::RunProcess(command, expected.input, 60);
  bool ok = true;
  if (result.killedByHarness || result.status != 0) {
    std::fprintf(stderr, "%s: orbel run ended with status %d%s\n", program.c_str(), result.status,
                 result.killedByHarness ? " (killed: no end after 60 s)" : "");
    ok = false;
  }
  if (result.out != expected.output) {
    std::fprintf(stderr, "%s: standard output differs from the expect lines, %s\n", program.c_str(),
                 FirstDifference(expected.output, result.out).c_str());
    ok = false;
  }
  if (!ok) {
    std::fprintf(stderr, "--- standard output ---\n%s--- standard error ---\n%s", result.out.c_str(),
                 result.err.c_str());
    return 1;
  }
  return 0;
}
