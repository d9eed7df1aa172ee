// The optimized program as the host sees it through the exports: the
// listing after BCCompiler_OptimizeCommands.
#include <gtest/gtest.h>

#include <string>

#include "orbel/orbelc.h"

namespace orbel_optimizer_tests {
namespace {

// The listing ends each line, the last one included, with a carriage return alone.
std::string Lines(std::initializer_list<const char *> lines) {
  std::string text;
  for (const char *line : lines) text += std::string(line) + "\r";
  return text;
}

// Leaves the optimized program loaded, so a test can go on working with it. EXPECT is used because
// ASSERT needs a function that returns void.
std::string OptimizedListing(const char *source, int32_t level) {
  EXPECT_EQ(BCCompiler_LoadSource(source), 1) << BCCompiler_GetLastError();
  EXPECT_EQ(BCCompiler_OptimizeCommands(level), 1);
  return BCCompiler_GetAssembly();
}

constexpr const char *kProgram =
    "var {[a], [b], [c]}\n"
    "siop 0\n"
    "set u[b] 5\n"
    "set u[c] 7\n"
    "add u[c] 1\n"
    "out u[c]\n"
    "jmp l[end]\n"
    "out u[b]\n"
    "end:\n"
    "exit 0\n"
    "out u[c]\n";

// The jmp skips out u[b], so the set of b is dead and c, the one variable left, becomes r0. The
// label stands at 36: siop takes 8 bytes, set 12, inc 8 and out 8.
TEST(OptimizedListing, ShowsTheRewrittenRenumberedProgram) {
  EXPECT_EQ(OptimizedListing(kProgram, 1), Lines({"var {[r0]}", "# siop 0", "siop 0 ", "# set u[c] 7", "set u[r0] 7 ",
                                                  "# add u[c] 1", "inc u[r0] ", "# out u[c]", "out u[r0] ",
                                                  "l_36:  # end:", "# exit 0", "exit 0 "}));
}

// OptimizedListing loads the program again, so the listings of two separate loads are compared.
TEST(OptimizedListing, LevelZeroLeavesTheListingAsLoaded) {
  ASSERT_EQ(BCCompiler_LoadSource(kProgram), 1);
  const std::string loaded = BCCompiler_GetAssembly();
  EXPECT_EQ(OptimizedListing(kProgram, 0), loaded);
}

TEST(OptimizedListing, ASecondOptimizationChangesNothing) {
  const std::string once = OptimizedListing(kProgram, 1);
  // No new load comes before this call, so it works on the program already optimized.
  EXPECT_EQ(BCCompiler_OptimizeCommands(1), 1);
  EXPECT_EQ(BCCompiler_GetAssembly(), once);
}

// Without commands not even the var line is printed, although the second source declares two
// variables.
TEST(OptimizedListing, AnEmptyProgramStaysEmpty) {
  EXPECT_EQ(OptimizedListing("", 1), "");
  EXPECT_EQ(OptimizedListing("var {[a], [b]}\n# nothing else\n", 1), "");
}

// The merged add still names all three registers, so none drops out of the var line.
TEST(OptimizedListing, CommandsMovedBehindLaterLinesGetNoComment) {
  // The set of line 3 merges into the add of line 4, which keeps its line.
  EXPECT_EQ(OptimizedListing("var {[a], [b], [c]}\nsiop 0\nset u[a] u[b]\nadd u[a] u[c]\nout u[a]\n", 1),
            Lines({"var {[r0],[r1],[r2]}", "# siop 0", "siop 0 ", "# add u[a] u[c]", "add u[r0] u[r1] u[r2] ",
                   "# out u[a]", "out u[r0] "}));
}

}  // namespace
}  // namespace orbel_optimizer_tests
