// `orbel run --engine NAME`: every engine the runtime has prints what the
// default engine prints; an engine it lacks is a command-line error that
// names the default.
#include <gtest/gtest.h>

#include "engine_harness.h"
#include "process.h"

namespace orbelrt::enginetest {
namespace {

orbeltest::ProcessResult RunTool(const std::vector<std::string> &arguments) {
  std::vector<std::string> argv = {ORBEL_TOOL, "run"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  orbeltest::ChildProcess child(argv);
  child.WriteInput("5\n3 1 4 1 5\n");
  return child.Wait(60);
}

TEST(ToolEngine, EveryEngineGivesTheSameOutput) {
  for (const char *program : {"examples/sort.orb", "examples/mandelbrot.orb", "bench/suite/programs/fib.orb"}) {
    const std::string path = std::string(ORBEL_SOURCE_DIR) + "/" + program;
    const orbeltest::ProcessResult want = RunTool({path});
    ASSERT_EQ(want.status, 0) << want.err;
    for (const EngineChoice &engine : AvailableEngines()) {
      const orbeltest::ProcessResult got = RunTool({"--engine", engine.name, path});
      EXPECT_EQ(got.status, 0) << engine.name << ": " << got.err;
      EXPECT_EQ(got.out, want.out) << program << " on " << engine.name;
    }
  }
}

TEST(ToolEngine, UnknownEngineIsRefused) {
  const orbeltest::ProcessResult got =
      RunTool({"--engine", "steam", std::string(ORBEL_SOURCE_DIR) + "/examples/hello.orb"});
  EXPECT_EQ(got.status, 2);
  EXPECT_EQ(got.out, "");
  EXPECT_NE(got.err.find("no engine 'steam'"), std::string::npos) << got.err;
}

}  // namespace
}  // namespace orbelrt::enginetest
