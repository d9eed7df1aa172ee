// Runs one test program through `orbel run` and compares its standard output
// with the program's own "# expect: TEXT" lines; "# input: TEXT" lines are fed
// to its standard input, each followed by a line feed. A program with
// "# error: MESSAGE" lines must fail to compile instead: the library's
// message is each MESSAGE, exactly, and `orbel list` ends with status 1, a
// diagnostic on standard error that starts with the file's name, and no
// listing. (The tool names the place in its heading and drops it from the
// message, so the message is checked at the library.)
//
//   orbel_program_runner ORBEL PROGRAM.orb [-O]
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "process.h"
#include "program_build.h"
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

// The texts of the program's "# error: TEXT" lines.
std::vector<std::string> ErrorLines(const std::string &source) {
  std::vector<std::string> errors;
  std::istringstream lines(source);
  const std::string directive = "# error: ";
  for (std::string line; std::getline(lines, line);) {
    const size_t start = line.find_first_not_of(" \t");
    if (start != std::string::npos && line.compare(start, directive.size(), directive) == 0)
      errors.push_back(line.substr(start + directive.size()));
  }
  return errors;
}

// A program that must not compile: failure status, every message on
// standard error, nothing on standard output.
int CheckCompileError(const std::string &orbel, const std::string &program, const std::string &source,
                      const std::vector<std::string> &errors) {
  const orbeltest::CompiledProgram compiled = orbeltest::Compile(source, false);
  bool ok = !compiled.ok;
  for (const std::string &error : errors) {
    if (compiled.error.find(error) == std::string::npos) {
      std::fprintf(stderr, "%s: the compiler's message \"%s\" does not say \"%s\"\n", program.c_str(),
                   compiled.error.c_str(), error.c_str());
      ok = false;
    }
  }
  orbeltest::ProcessResult result = orbeltest::RunProcess({orbel, "list", program}, "", 60);
  ok = ok && !result.killedByHarness && result.status == 1 && result.out.empty() &&
       result.err.rfind(program + ":", 0) == 0;
  if (ok) return 0;
  std::fprintf(stderr, "%s: expected a compile error; status %d\n--- standard output ---\n%s--- standard error ---\n%s",
               program.c_str(), result.status, result.out.c_str(), result.err.c_str());
  return 1;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s ORBEL PROGRAM.orb [orbel run options...]\n", argv[0]);
    return 2;
  }
  const std::string program = argv[2];
  const std::string source = orbeltest::ReadFile(program);
  if (const std::vector<std::string> errors = ErrorLines(source); !errors.empty())
    return CheckCompileError(argv[1], program, source, errors);
  const orbeltest::Expectations expected = orbeltest::ReadExpectations(source);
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
