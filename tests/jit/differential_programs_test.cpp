// Every test program, example and benchmark program, compiled plainly and
// with -O, runs on the JIT and on the reference engine with the same port
// traffic, console output and final state; and again with the JIT keeping
// fewer VM registers in machine registers, so that the paths addressing
// the register file run too.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine_run.h"
#include "jit_state.h"
#include "program_build.h"
#include "program_corpus.h"
#include "read_file.h"

namespace orbeljit {
namespace {

struct CorpusProgram {
  std::string name;
  std::string path;
  std::string input;
};

std::vector<CorpusProgram> Corpus() {
  std::vector<CorpusProgram> corpus;
  for (const std::string &path : orbeltest::TestPrograms()) {
    const std::string source = orbeltest::ReadFile(path);
    corpus.push_back({"programs_" + std::filesystem::path(path).stem().string(), path,
                      orbeltest::ReadExpectations(source).input});
  }
  for (const auto &entry : std::filesystem::directory_iterator(ORBEL_EXAMPLES_DIR)) {
    if (entry.path().extension() != ".orb") continue;
    std::filesystem::path input = entry.path();
    input.replace_extension(".input");
    corpus.push_back({"examples_" + entry.path().stem().string(), entry.path().string(),
                      std::filesystem::exists(input) ? orbeltest::ReadFile(input.string()) : ""});
  }
  // Benchmark programs with small inputs (the parameters are read from port 4).
  const std::pair<const char *, const char *> bench[] = {
      {"loop", "100000"}, {"fib", "18"},  {"sieve", "20000 2"},       {"mandel", "8 2"},
      {"nbody", "1000"},  {"fannkuch", "7"}, {"matrixnorm", "60"}};
  for (const auto &[name, input] : bench)
    corpus.push_back({std::string("bench_") + name, std::string(ORBEL_BENCH_PROGRAMS_DIR) + "/" + name + ".orb",
                      input});
  return corpus;
}

struct Case {
  CorpusProgram program;
  bool optimize;
};

class ProgramDifferential : public testing::TestWithParam<Case> {};

TEST_P(ProgramDifferential, JitMatchesReference) {
  const Case &c = GetParam();
  const orbeltest::CompiledProgram compiled = orbeltest::Compile(orbeltest::ReadFile(c.program.path), c.optimize);
  if (!compiled.ok) GTEST_SKIP() << "does not compile: " << compiled.error;
  RunOptions options;
  options.input = c.program.input;
  const FinalState expected = RunOn(RunReferenceEngine, compiled.image, options);
  const orbelrt::JitLimits saved = orbelrt::Limits();
  for (const orbelrt::JitLimits limits : {saved, orbelrt::JitLimits{2, 2}, orbelrt::JitLimits{0, 0}}) {
    orbelrt::Limits() = limits;
    const FinalState actual = RunOn(RunJitEngine, compiled.image, options);
    orbelrt::Limits() = saved;
    EXPECT_EQ(Difference(expected, actual), "") << "with " << limits.gp << " + " << limits.xmm << " cached registers";
  }
}

std::vector<Case> Cases() {
  std::vector<Case> cases;
  for (const CorpusProgram &program : Corpus())
    for (bool optimize : {false, true}) cases.push_back({program, optimize});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Corpus, ProgramDifferential, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<Case> &info) {
                           return info.param.program.name + (info.param.optimize ? "_O" : "");
                         });

}  // namespace
}  // namespace orbeljit
