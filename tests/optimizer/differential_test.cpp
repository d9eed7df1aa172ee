// Every test program and a few hundred generated ones, compiled plain and
// optimized and run on the runtime: the optimized program prints the same,
// its instruction stream is never longer, and its listing matches its image.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "program_generator.h"
#include "program_host.h"

namespace orbel_optimizer_tests {
namespace {

std::string ReadFile(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The "# expect: " and "# input: " lines of a test program.
struct Expectations {
  std::string output, input;
  bool hasExpect = false;
};
Expectations ReadExpectations(const std::string &source) {
  Expectations result;
  std::istringstream lines(source);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("# expect: ", 0) == 0) {
      result.output += line.substr(10) + "\n";
      result.hasExpect = true;
    } else if (line == "# expect:") {
      result.output += "\n";
      result.hasExpect = true;
    } else if (line.rfind("# input: ", 0) == 0) {
      result.input += line.substr(9) + "\n";
    }
  }
  return result;
}

struct Comparison {
  bool compiled = false;
  std::string plainOutput, optimizedOutput;
};

// Compiles and runs the source both ways and checks what must hold between
// the two; returns the outputs for further checks.
Comparison CompareBothWays(const std::string &name, const std::string &source, const std::string &input) {
  Comparison result;
  const CompiledProgram plain = Compile(source, false);
  if (!plain.ok) return result;
  const CompiledProgram optimized = Compile(source, true);
  EXPECT_TRUE(optimized.ok) << name << ": " << optimized.error;
  if (!optimized.ok) return result;
  result.compiled = true;
  EXPECT_LE(StreamSize(optimized.image), StreamSize(plain.image)) << name;
  EXPECT_EQ(CompareListingWithImage(optimized.listing, optimized.image), "") << name << " (optimized)";
  EXPECT_EQ(CompareListingWithImage(plain.listing, plain.image), "") << name;
  const RunOutput plainRun = Run(plain.image, input), optimizedRun = Run(optimized.image, input);
  EXPECT_TRUE(plainRun.finished) << name;
  EXPECT_TRUE(optimizedRun.finished) << name << " (optimized)";
  EXPECT_EQ(optimizedRun.output, plainRun.output) << name << "\n--- optimized listing:\n" << optimized.listing;
  result.plainOutput = plainRun.output;
  result.optimizedOutput = optimizedRun.output;
  return result;
}

std::vector<std::string> ProgramNames() {
  std::vector<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(ORBEL_PROGRAMS_DIR))
    if (entry.path().extension() == ".orb") names.push_back(entry.path().stem().string());
  std::sort(names.begin(), names.end());
  return names;
}

class CorpusProgram : public ::testing::TestWithParam<std::string> {};

// The optimizer's own programs print what their expect lines say both ways;
// the other areas' programs at least print the same optimized.
TEST_P(CorpusProgram, PrintsTheSameOptimized) {
  const std::string source = ReadFile(std::filesystem::path(ORBEL_PROGRAMS_DIR) / (GetParam() + ".orb"));
  const Expectations expected = ReadExpectations(source);
  const Comparison comparison = CompareBothWays(GetParam(), source, expected.input);
  if (GetParam().rfind("opt_", 0) != 0) return;
  ASSERT_TRUE(comparison.compiled) << Compile(source, false).error;
  ASSERT_TRUE(expected.hasExpect);
  EXPECT_EQ(comparison.plainOutput, expected.output);
  EXPECT_EQ(comparison.optimizedOutput, expected.output);
}

INSTANTIATE_TEST_SUITE_P(Programs, CorpusProgram, ::testing::ValuesIn(ProgramNames()),
                         [](const auto &info) { return info.param; });

TEST(GeneratedPrograms, PrintTheSameOptimized) {
  constexpr uint32_t kFirstSeed = 5000, kPrograms = 300;
  int64_t plainBytes = 0, optimizedBytes = 0;
  for (uint32_t seed = kFirstSeed; seed < kFirstSeed + kPrograms; ++seed) {
    const std::string source = GenerateProgram(seed);
    const CompiledProgram plain = Compile(source, false);
    ASSERT_TRUE(plain.ok) << "seed " << seed << ": " << plain.error << "\n" << source;
    const Comparison comparison = CompareBothWays("seed " + std::to_string(seed), source, "");
    ASSERT_TRUE(comparison.compiled);
    ASSERT_FALSE(::testing::Test::HasFailure()) << "seed " << seed << " program:\n" << source;
    plainBytes += StreamSize(plain.image);
    optimizedBytes += StreamSize(Compile(source, true).image);
  }
  // The programs give the optimizer work to do.
  EXPECT_LT(optimizedBytes, plainBytes * 9 / 10);
}

}  // namespace
}  // namespace orbel_optimizer_tests
