// For every test program: the assembly listing and the image describe the
// same instructions. The image is decoded with the runtime's own decoder.
#include <gtest/gtest.h>

#include "listing_check.h"
#include "orbel/orbelc.h"
#include "program_build.h"
#include "program_corpus.h"

namespace orbel_integration {
namespace {

TEST(ListingMatchesImage, EveryTestProgramPlainAndOptimized) {
  const std::vector<std::string> programs = orbeltest::TestPrograms();
  ASSERT_FALSE(programs.empty());
  int compared = 0;
  for (const std::string &path : programs) {
    const std::string source = orbeltest::ReadFile(path);
    if (!BCCompiler_LoadSource(source.c_str())) continue;  // a program that shows a compile error
    for (bool optimize : {false, true}) {
      SCOPED_TRACE(path + (optimize ? " (optimized)" : ""));
      const orbeltest::CompiledProgram program = orbeltest::Compile(source, optimize);
      ASSERT_TRUE(program.ok) << program.error;
      EXPECT_EQ(orbeltest::CompareListingWithImage(program.listing, program.image), "");
    }
    ++compared;
  }
  EXPECT_GT(compared, 0);
}

}  // namespace
}  // namespace orbel_integration
