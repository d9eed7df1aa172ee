// Every test program, example and benchmark program, plainly and with -O,
// and generated programs, on every engine: the same port traffic, output
// and state as the reference engine, run to the end without a budget and
// stopped by budgets of several sizes (small ones end in the reference
// engine's hands, large ones are counted by the engine itself).
#include <filesystem>
#include <random>

#include "engine_harness.h"
#include "program_build.h"
#include "program_corpus.h"
#include "program_generator.h"

namespace orbelrt::enginetest {
namespace {

constexpr uint64_t kBound = 30'000'000;  // instructions a corpus run may take

struct Case {
  std::string name;
  std::string source;
  std::string input;
};

std::vector<Case> Corpus() {
  std::vector<Case> cases;
  for (const std::string &path : orbeltest::TestPrograms()) {
    const std::string source = orbeltest::ReadFile(path);
    cases.push_back({std::filesystem::path(path).stem().string(), source,
                     orbeltest::ReadExpectations(source).input});
  }
  const std::filesystem::path root = ORBEL_SOURCE_DIR;
  for (const auto &entry : std::filesystem::directory_iterator(root / "examples")) {
    if (entry.path().extension() != ".orb") continue;
    std::filesystem::path input = entry.path();
    input.replace_extension(".input");
    cases.push_back({"examples/" + entry.path().stem().string(), orbeltest::ReadFile(entry.path().string()),
                     std::filesystem::exists(input) ? orbeltest::ReadFile(input.string()) : ""});
  }
  // The benchmark programs read their parameters from port 4.
  const std::pair<const char *, const char *> bench[] = {
      {"loop", "20000\n"}, {"fib", "16\n"}, {"sieve", "3000 2\n"}, {"mandel", "6 1\n"}};
  for (const auto &[name, input] : bench) {
    const std::filesystem::path path = root / "bench/suite/programs" / (std::string(name) + ".orb");
    if (std::filesystem::exists(path)) cases.push_back({std::string("bench/") + name, orbeltest::ReadFile(path.string()), input});
  }
  for (const auto &entry : std::filesystem::directory_iterator(root / "bench/suite/programs")) {
    const std::string stem = entry.path().stem().string();
    if (entry.path().extension() != ".orb" || stem == "loop" || stem == "fib" || stem == "sieve" || stem == "mandel")
      continue;
    cases.push_back({"bench/" + stem, orbeltest::ReadFile(entry.path().string()), "3 3 3\n"});
  }
  return cases;
}

// Runs one image on every engine and compares them with the reference
// engine: without a budget when the program ends by itself, and with the
// bound and budgets that stop it along the way.
void CompareEngines(const std::vector<uint8_t> &image, const std::string &input, const std::string &what,
                    uint32_t seed) {
  const std::vector<EngineChoice> engines = AvailableEngines();
  const Snapshot bounded = RunOn(0, image, input, kBound);
  const uint64_t executed = bounded.end.executed;
  std::vector<uint64_t> budgets = {kBound};
  if (executed > 1) budgets.insert(budgets.end(), {executed - 1, executed / 2 + 1});
  std::mt19937_64 rng(seed);
  for (int i = 0; i < 3 && executed > 2; ++i) budgets.push_back(1 + rng() % executed);
  for (uint64_t budget : budgets) {
    const Snapshot want = budget == kBound ? bounded : RunOn(0, image, input, budget);
    for (const EngineChoice &engine : engines)
      if (engine.index != 0)
        ExpectSameState(want, RunOn(engine.index, image, input, budget),
                        what + " on " + engine.name + " with a budget of " + std::to_string(budget));
  }
  if (EndedByItself(bounded.end)) {
    const Snapshot want = RunOn(0, image, input, 0);
    for (const EngineChoice &engine : engines)
      if (engine.index != 0) ExpectSameState(want, RunOn(engine.index, image, input, 0), what + " on " + engine.name);
  }
}

TEST(EngineDifferential, CorpusPlainAndOptimized) {
  const std::vector<Case> cases = Corpus();
  ASSERT_GT(cases.size(), 30u);
  uint32_t seed = 1;
  for (const Case &c : cases) {
    for (bool optimize : {false, true}) {
      const orbeltest::CompiledProgram program = orbeltest::Compile(c.source, optimize);
      if (!program.ok) continue;  // programs that test compiler errors
      CompareEngines(program.image, c.input, c.name + (optimize ? " -O" : ""), seed++);
    }
  }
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
