// The whole driver on hand-built lists: fixed point, renumbering, and a
// second run that finds nothing more.
#include "optimizer_fixture.h"

namespace orbelc::testing {
namespace {

TEST(Driver, AnEmptyListStaysEmptyWithNoRegisters) {
  const StageResult result = RunStage(Stage::kWholeOptimizer, "");
  EXPECT_TRUE(result.lines.empty());
  EXPECT_EQ(result.variableCount, 0);
}

TEST(Driver, RepeatsUntilNothingChanges) {
  // Each iteration uncovers the next dead store of the chain.
  const StageResult result = RunStage(Stage::kWholeOptimizer,
                                      "set u[r1], 5\nset u[r2], u[r1]\nset u[r3], u[r2]\nout u[r0]");
  EXPECT_EQ(result.lines, Rendered("out u[r0]"));
  EXPECT_EQ(result.variableCount, 1);
}

constexpr const char *kLoopProgram =
    "set u[r4], 0\n"        // counter
    "set u[r9], 7\n"        // dead
    "top:\n"
    "add u[r4], 1\n"
    "set u[r5], u[r4]\n"
    "mul u[r5], 4\n"
    "out u[r5]\n"
    "cmp 10\n"
    "jl u[r4], l[top]\n"
    "jmp l[done]\n"
    "out u[r4]\n"           // unreachable
    "done:\n"
    "exit 0\n"
    "out u[r4]\n";          // after exit: removed

TEST(Driver, OptimizesALoopToTheFixedPoint) {
  const StageResult result = RunStage(Stage::kWholeOptimizer, kLoopProgram);
  EXPECT_EQ(result.lines, Rendered("set u[r0], 0\ntop:\ninc u[r0]\nset u[r1], u[r0]\nshl u[r1], 2\nout u[r1]\ncmp 10\n"
                                   "jl u[r0], l[top]\ndone:\nexit 0"));
  EXPECT_EQ(result.variableCount, 2);
  EXPECT_EQ(result.invariants, "");
}

TEST(Driver, ASecondRunChangesNothing) {
  CompilerState state;
  state.commands = ParseCommands(kLoopProgram);
  RunOptimizer(state);
  const std::vector<std::string> once = RenderCommands(state.commands);
  RunOptimizer(state);
  EXPECT_EQ(RenderCommands(state.commands), once);
  EXPECT_EQ(state.variableCount, 2);
}

}  // namespace
}  // namespace orbelc::testing
