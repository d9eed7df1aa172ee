// The expression tests' view of a run: the lines a compiled source printed
// on the console ports (one per "out" of ports 0 to 2), or one line saying
// what went wrong.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "program_build.h"
#include "program_run.h"

namespace orbel_expression_host {

inline std::vector<std::string> CompileAndRun(const std::string &source, bool optimize) {
  const orbeltest::CompiledProgram program = orbeltest::Compile(source, optimize);
  if (!program.ok) return {"compile failed: " + program.error};
  const orbeltest::RunResult run = orbeltest::RunImage(program.image, "");
  std::vector<std::string> printed;
  for (size_t start = 0; start < run.output.size();) {
    const size_t end = std::min(run.output.find('\n', start), run.output.size());
    printed.push_back(run.output.substr(start, end - start));
    start = end + 1;
  }
  if (!run.finished) printed.push_back("did not finish");
  return printed;
}

}  // namespace orbel_expression_host
