// The whole driver on hand-built lists: fixed point, renumbering, and a
// second run that finds nothing more.
#include <functional>
#include <string>

#include "optimizer_fixture.h"

namespace orbelc::testing {
namespace {

TEST(Driver, AnEmptyListStaysEmptyWithNoRegisters) {
  const StageResult result = RunStage(Stage::kWholeOptimizer, "");
  EXPECT_TRUE(result.lines.empty());
  EXPECT_EQ(result.variableCount, 0);
}

TEST(Driver, RepeatsUntilNothingChanges) {
  // The rules turn the add into add u[r2], 10; only the next round finds the
  // set of r1 unread, and a third finds nothing.
  const StageResult result = RunStage(Stage::kWholeOptimizer, "set u[r1], 10\nadd u[r2], u[r1]\nout u[r2]");
  EXPECT_EQ(result.lines, Rendered("add u[r0], 10\nout u[r0]"));
  EXPECT_EQ(result.iterations, 3);
}

// `links` lines: the same command, or one built from the line's number.
std::string Chain(int links, const std::function<std::string(int)> &line) {
  std::string text;
  for (int i = 0; i < links; ++i) text += line(i) + "\n";
  return text;
}
std::string Chain(int links, const std::string &line) {
  return Chain(links, [&](int) { return line; });
}
// set u[r(i+1)], u[ri]: a copy along a chain of registers.
std::string CopyLink(int i) { return "set u[r" + std::to_string(i + 1) + "], u[r" + std::to_string(i) + "]"; }

struct ChainCase {
  const char *name;
  std::string before;
  std::string after;
  int iterations;
};

void PrintTo(const ChainCase &c, std::ostream *os) { *os << c.name; }

constexpr int kLinks = 400;

// Chains of writes whose end nothing reads go in one round, however long,
// and so do nests of inverse pairs; chains whose end is read stay (a program
// with nothing to do takes one round).
const ChainCase kChainCases[] = {
    {"dead_increments", "set u[r0], 1\n" + Chain(kLinks, "inc u[r0]"), "", 2},
    {"dead_copies", "in u[r0]\n" + Chain(kLinks, CopyLink), "in u[r0]", 2},
    {"dead_copies_from_an_immediate", "set u[r1], 5\nset u[r2], u[r1]\nset u[r3], u[r2]\nout u[r0]", "out u[r0]", 2},
    // What {u[a] = 1+1+...+1} compiles to.
    {"dead_expression", "set u[r1], 1\n" + Chain(kLinks, "add u[r1], u[r1], 1") + "set u[r0], u[r1]", "", 2},
    {"dead_mixed_chain",
     "in u[r0]\nset u[r1], u[r0]\ninc u[r1]\nadd u[r2], u[r1], u[r0]\nmul u[r2], u[r2]\nout u[r0]",
     "in u[r0]\nout u[r0]", 2},
    {"read_increments", "in u[r0]\n" + Chain(kLinks, "inc u[r0]") + "out u[r0]",
     "in u[r0]\n" + Chain(kLinks, "inc u[r0]") + "out u[r0]", 1},
    {"read_copies", "in u[r0]\n" + Chain(3, CopyLink) + "out u[r3]",
     "in u[r0]\n" + Chain(3, CopyLink) + "out u[r3]", 1},
    // After the last read: the increments at the end of the list, and before
    // a command that does not read them.
    {"increments_after_the_last_read", "in u[r0]\nout u[r0]\n" + Chain(kLinks, "inc u[r0]"), "in u[r0]\nout u[r0]", 2},
    {"increments_after_the_last_read_then_more",
     "in u[r0]\nout u[r0]\n" + Chain(kLinks, "inc u[r0]") + "out u[r1]", "in u[r0]\nout u[r0]\nout u[r1]", 2},
    {"pushes_at_the_end", "in u[r0]\n" + Chain(kLinks, "push u[r0]"), "in u[r0]", 2},
    // Not dead, but cancelling pair by pair from the inside out.
    {"nested_inverse_pairs", "in u[r0]\n" + Chain(kLinks, "inc u[r0]") + Chain(kLinks, "dec u[r0]") + "out u[r0]",
     "in u[r0]\nout u[r0]", 2},
    // An exit may hand the registers to the host: the increments before it stay.
    {"increments_before_exit", "in u[r0]\nout u[r0]\n" + Chain(3, "inc u[r0]") + "exit 0",
     "in u[r0]\nout u[r0]\ninc u[r0]\ninc u[r0]\ninc u[r0]\nexit 0", 1},
};

class DeadChains : public ::testing::TestWithParam<ChainCase> {};
TEST_P(DeadChains, GoInABoundedNumberOfRounds) {
  const ChainCase &c = GetParam();
  const StageResult result = RunStage(Stage::kWholeOptimizer, c.before);
  EXPECT_EQ(result.lines, Rendered(c.after));
  EXPECT_EQ(result.iterations, c.iterations);
  EXPECT_EQ(result.invariants, "");
}
INSTANTIATE_TEST_SUITE_P(Cases, DeadChains, ::testing::ValuesIn(kChainCases),
                         [](const auto &info) { return std::string(info.param.name); });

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
  CommandList commands = ParseCommands(kLoopProgram);
  RunOptimizer(commands);
  const std::vector<std::string> once = RenderCommands(commands);
  EXPECT_EQ(RunOptimizer(commands), 2);
  EXPECT_EQ(RenderCommands(commands), once);
}

}  // namespace
}  // namespace orbelc::testing
