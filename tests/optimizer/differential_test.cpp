// Every test program and a few hundred generated ones, compiled plain and
// optimized and run on the runtime: the optimized program prints the same,
// its instruction stream is never longer, and its listing matches its image.
#include <gtest/gtest.h>

#include <filesystem>

#include "listing_check.h"
#include "program_build.h"
#include "program_corpus.h"
#include "program_generator.h"
#include "program_run.h"

namespace orbel_optimizer_tests {
namespace {

using orbeltest::CompareListingWithImage;
using orbeltest::Compile;
using orbeltest::CompiledProgram;
using orbeltest::StreamSize;

// A run that has not ended after this long counts as not finished.
constexpr double kRunLimitSeconds = 10;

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
  const orbeltest::RunResult plainRun = orbeltest::RunImage(plain.image, input, kRunLimitSeconds),
                             optimizedRun = orbeltest::RunImage(optimized.image, input, kRunLimitSeconds);
  EXPECT_TRUE(plainRun.finished) << name;
  EXPECT_TRUE(optimizedRun.finished) << name << " (optimized)";
  EXPECT_EQ(optimizedRun.output, plainRun.output) << name << "\n--- optimized listing:\n" << optimized.listing;
  result.plainOutput = plainRun.output;
  result.optimizedOutput = optimizedRun.output;
  return result;
}

// A test program's name: its file name without the extension.
std::string ProgramName(const std::string &path) { return std::filesystem::path(path).stem().string(); }

class CorpusProgram : public ::testing::TestWithParam<std::string> {};

// The optimizer's own programs print what their expect lines say both ways;
// the other areas' programs at least print the same optimized.
TEST_P(CorpusProgram, PrintsTheSameOptimized) {
  const std::string name = ProgramName(GetParam());
  const std::string source = orbeltest::ReadFile(GetParam());
  const orbeltest::Expectations expected = orbeltest::ReadExpectations(source);
  const Comparison comparison = CompareBothWays(name, source, expected.input);
  if (name.rfind("opt_", 0) != 0) return;
  ASSERT_TRUE(comparison.compiled) << Compile(source, false).error;
  ASSERT_TRUE(expected.hasExpect);
  EXPECT_EQ(comparison.plainOutput, expected.output);
  EXPECT_EQ(comparison.optimizedOutput, expected.output);
}

INSTANTIATE_TEST_SUITE_P(Programs, CorpusProgram, ::testing::ValuesIn(orbeltest::TestPrograms()),
                         orbeltest::ProgramParamName());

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
