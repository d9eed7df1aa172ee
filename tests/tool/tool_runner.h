// The orbel tool (ORBEL_TOOL, set by the test target) run in a folder of the
// test's own: mixed into the tool tests' fixtures.
#pragma once

#include <string>
#include <vector>

#include "process.h"

namespace orbeltest {

class ToolRunner {
 protected:
  // `orbel ARGUMENTS...` in the folder, with `input` on its standard input;
  // stopped after 60 seconds.
  ProcessResult Orbel(std::vector<std::string> arguments, const std::string &input = "") const {
    arguments.insert(arguments.begin(), ORBEL_TOOL);
    return RunProcess(arguments, input, 60, dir.path());
  }
  TempDir dir;
};

}  // namespace orbeltest
