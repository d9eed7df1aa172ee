// Every program in examples/ runs through the tool, plainly, with -O and as
// a built image, and prints exactly its NAME.expected (NAME.input, when
// present, is its standard input).
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "process.h"
#include "read_file.h"

namespace {

using orbeltest::ProcessResult;
using orbeltest::ReadFile;

std::vector<std::string> ExampleNames() {
  std::vector<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(ORBEL_EXAMPLES_DIR))
    if (entry.path().extension() == ".orb") names.push_back(entry.path().stem().string());
  // Directory order is unspecified; sorting keeps the order of the tests the same from run to run.
  std::sort(names.begin(), names.end());
  return names;
}

std::string ExamplePath(const std::string &name, const char *extension) {
  return std::string(ORBEL_EXAMPLES_DIR) + "/" + name + extension;
}

class ExampleTest : public ::testing::TestWithParam<std::string> {};

TEST_P(ExampleTest, PrintsItsExpectedOutput) {
  const std::string name = GetParam();
  const std::string expected = ReadFile(ExamplePath(name, ".expected"));
  // An example without an input file runs with empty standard input.
  const std::string input =
      std::filesystem::exists(ExamplePath(name, ".input")) ? ReadFile(ExamplePath(name, ".input")) : "";
  // ReadFile gives "" for a missing file, so an example that prints nothing cannot be told from
  // one without its file and fails here too.
  ASSERT_FALSE(expected.empty()) << name << ".expected is missing";

  orbeltest::TempDir dir;
  const std::string image = dir.File(name + ".obx");
  // The image goes to a temporary folder, which keeps the examples folder unchanged.
  ASSERT_EQ(orbeltest::RunProcess({ORBEL_TOOL, "build", ExamplePath(name, ".orb"), "-o", image}).status, 0);

  const std::vector<std::vector<std::string>> runs = {
      {ORBEL_TOOL, "run", ExamplePath(name, ".orb")},
      {ORBEL_TOOL, "run", "-O", ExamplePath(name, ".orb")},
      {ORBEL_TOOL, "run", image},
  };
  for (const auto &command : runs) {
    ProcessResult result = orbeltest::RunProcess(command, input, 60);
    // command[2] is the program or image path, except in the optimized run, where it is "-O".
    EXPECT_EQ(result.status, 0) << command[2] << ": " << result.err;
    EXPECT_EQ(result.out, expected) << command[2];
  }
}

// The folder is listed when the test program starts, so a new example needs no change here. Its
// file name becomes the test name, which gtest limits to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Examples, ExampleTest, ::testing::ValuesIn(ExampleNames()),
                         [](const auto &info) { return info.param; });

}  // namespace
