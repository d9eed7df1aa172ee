// The test programs of tests/programs: their files and the expectations they
// carry in "# expect: TEXT" and "# input: TEXT" comment lines.
#pragma once

#include <string>
#include <vector>

#include "read_file.h"

namespace orbeltest {

struct Expectations {
  std::string output;  // the expect lines, each ended by "\n"
  std::string input;   // the input lines, each ended by "\n"
  bool hasExpect = false;
};

// Reads the directive lines of a program text. A directive may be indented;
// the one blank after its colon is not part of the text, and "# expect:"
// alone stands for an empty output line.
Expectations ReadExpectations(const std::string &source);

// The test programs (*.orb) as paths, sorted; only those whose file name
// starts with `prefix` when it is not empty.
std::vector<std::string> TestPrograms(const std::string &prefix = "");

// A test program's name as a test's name: its file name up to the first dot,
// with every character but letters and digits made '_'.
std::string ProgramTestName(const std::string &path);

// Names the tests of a suite instantiated over TestPrograms() after their
// programs: INSTANTIATE_TEST_SUITE_P(Programs, Suite,
// ::testing::ValuesIn(TestPrograms()), ProgramParamName()).
struct ProgramParamName {
  template <class ParamInfo>
  std::string operator()(const ParamInfo &info) const {
    return ProgramTestName(info.param);
  }
};

}  // namespace orbeltest
