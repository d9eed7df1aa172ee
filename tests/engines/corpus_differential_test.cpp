// Every test program, example and benchmark program, plainly and with -O,
// and generated programs, on every engine (the JIT also with fewer VM
// registers kept in machine registers): the same port traffic, output and
// state as the reference engine, run to the end without a budget and
// stopped by budgets of several sizes (small ones end in the reference
// engine's hands, large ones are counted by the engine itself).
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <map>
#include <random>

#include "engine_harness.h"
#include "program_build.h"
#include "program_corpus.h"
#include "program_generator.h"
#include "read_file.h"

namespace orbelrt::enginetest {
namespace {

constexpr uint64_t kBound = 30'000'000;  // instructions a corpus run may take

struct Case {
  std::string name;  // also the test's name: letters, digits and _
  std::string source;
  std::string input;
};

std::string TestName(std::string name) {
  for (char &c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

std::vector<Case> Corpus() {
  std::vector<Case> cases;
  for (const std::string &path : orbeltest::TestPrograms()) {
    const std::string source = orbeltest::ReadFile(path);
    cases.push_back({TestName("programs_" + std::filesystem::path(path).stem().string()), source,
                     orbeltest::ReadExpectations(source).input});
  }
  const std::filesystem::path root = ORBEL_SOURCE_DIR;
  for (const auto &entry : std::filesystem::directory_iterator(root / "examples")) {
    if (entry.path().extension() != ".orb") continue;
    std::filesystem::path input = entry.path();
    input.replace_extension(".input");
    cases.push_back({TestName("examples_" + entry.path().stem().string()), orbeltest::ReadFile(entry.path().string()),
                     std::filesystem::exists(input) ? orbeltest::ReadFile(input.string()) : ""});
  }
  // The benchmark programs read their parameters from port 4: small ones
  // for those known here, three small numbers for the others.
  const std::map<std::string, std::string> parameters = {
      {"loop", "100000\n"}, {"fib", "18\n"},      {"sieve", "20000 2\n"},    {"mandel", "8 2\n"},
      {"nbody", "1000\n"},  {"fannkuch", "7\n"}, {"matrixnorm", "60\n"}};
  for (const auto &entry : std::filesystem::directory_iterator(root / "bench/suite/programs")) {
    if (entry.path().extension() != ".orb") continue;
    const std::string stem = entry.path().stem().string();
    const auto known = parameters.find(stem);
    cases.push_back({TestName("bench_" + stem), orbeltest::ReadFile(entry.path().string()),
                     known != parameters.end() ? known->second : "3 3 3\n"});
  }
  std::sort(cases.begin(), cases.end(), [](const Case &a, const Case &b) { return a.name < b.name; });
  return cases;
}

// Runs one image on every contender and compares it with the reference
// engine: with the bound and budgets that stop it along the way, and
// without a budget when the program ends by itself.
void CompareEngines(const std::vector<uint8_t> &image, const std::string &input, const std::string &what,
                    uint32_t seed) {
  const std::vector<Contender> contenders = Contenders(kCachedRegisters);
  const Outcome bounded = RunOn(kReference, image, input, kBound);
  const uint64_t executed = bounded.state.executed;
  std::vector<uint64_t> budgets = {kBound};
  if (executed > 1) budgets.insert(budgets.end(), {executed - 1, executed / 2 + 1});
  std::mt19937_64 rng(seed);
  for (int i = 0; i < 3 && executed > 2; ++i) budgets.push_back(1 + rng() % executed);
  for (uint64_t budget : budgets) {
    const Outcome want = budget == kBound ? bounded : RunOn(kReference, image, input, budget);
    for (const Contender &contender : contenders)
      ExpectSame(want, RunOn(contender, image, input, budget),
                 what + " on " + contender.name + " with a budget of " + std::to_string(budget));
  }
  if (EndedByItself(bounded.state.endReason)) {
    const Outcome want = RunOn(kReference, image, input, 0);
    for (const Contender &contender : contenders)
      ExpectSame(want, RunOn(contender, image, input, 0), what + " on " + contender.name);
  }
}

class EngineCorpus : public testing::TestWithParam<Case> {};

TEST_P(EngineCorpus, PlainAndOptimized) {
  const Case &c = GetParam();
  bool compiled = false;
  for (bool optimize : {false, true}) {
    const orbeltest::CompiledProgram program = orbeltest::Compile(c.source, optimize);
    if (!program.ok) continue;  // programs that test compiler errors
    compiled = true;
    CompareEngines(program.image, c.input, c.name + (optimize ? " -O" : ""),
                   static_cast<uint32_t>(std::hash<std::string>{}(c.name)) + optimize);
  }
  if (!compiled) GTEST_SKIP() << "does not compile";
}

INSTANTIATE_TEST_SUITE_P(Corpus, EngineCorpus, testing::ValuesIn(Corpus()),
                         [](const testing::TestParamInfo<Case> &info) { return info.param.name; });

TEST(EngineDifferential, CorpusHoldsEveryKindOfProgram) {
  const std::vector<Case> cases = Corpus();
  EXPECT_GT(cases.size(), 30u);
  for (const char *prefix : {"programs_", "examples_", "bench_"})
    EXPECT_TRUE(std::any_of(cases.begin(), cases.end(), [&](const Case &c) { return c.name.starts_with(prefix); }))
        << prefix;
}

TEST(EngineDifferential, GeneratedPrograms) {
  for (uint32_t seed = 1; seed <= 60; ++seed) {
    const std::string source = orbel_optimizer_tests::GenerateProgram(seed);
    for (bool optimize : {false, true}) {
      const orbeltest::CompiledProgram program = orbeltest::Compile(source, optimize);
      ASSERT_TRUE(program.ok) << program.error;
      CompareEngines(program.image, "", "generated program " + std::to_string(seed) + (optimize ? " -O" : ""), seed);
    }
  }
}

}  // namespace
}  // namespace orbelrt::enginetest
