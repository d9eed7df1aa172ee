// Programs compiled by liborbelc and run on liborbelrt, their results read
// back through port handlers.
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "orbel/orbelc.h"
#include "program_corpus.h"
#include "program_run.h"

namespace orbel_integration {
namespace {

using orbeltest::CompileAndRun;
using orbeltest::Expectations;
using orbeltest::ReadExpectations;
using orbeltest::ReadFile;
using orbeltest::RunImage;
using orbeltest::RunResult;
using orbeltest::TestPrograms;

// The front end's programs: every instruction, labels, anonymous labels,
// procedures, constants and brace groups, plain and optimized.
TEST(EndToEnd, FrontEndProgramsPrintWhatTheyExpect) {
  const std::vector<std::string> programs = TestPrograms("fe_");
  // Without this check an empty list of programs would pass with nothing run.
  ASSERT_FALSE(programs.empty());
  for (const std::string &path : programs) {
    const std::string source = ReadFile(path);
    // The input and the expected output come from the program's own source text, so a new program
    // needs no change here.
    const Expectations expected = ReadExpectations(source);
    // Both builds are held to the same output: optimizing must not change what a program prints.
    for (bool optimize : {false, true}) {
      SCOPED_TRACE(path + (optimize ? " (optimized)" : ""));
      const RunResult run = CompileAndRun(source, expected.input, optimize);
      ASSERT_TRUE(run.compiled) << run.error;
      EXPECT_TRUE(run.finished);
      EXPECT_EQ(run.output, expected.output);
    }
  }
}

TEST(EndToEnd, HostReadsAndWritesRegistersThroughPorts) {
  // Port 4 hands in two numbers, port 1 shows the results.
  const std::string source =
      "var {[a], [b], [sum], [product]}\n"
      "siop 4\nin i[a] i[b]\n"
      "add i[sum] i[a] i[b]\nmul i[product] i[a] i[b]\n"
      "siop 1\nout i[sum] i[product]\n";
  // -6 + 7 gives 1 and -6 * 7 gives -42, so the signs must survive both the input port and the
  // output port.
  const RunResult run = CompileAndRun(source, "-6 7\n", false);
  ASSERT_TRUE(run.compiled) << run.error;
  EXPECT_EQ(run.output, "1 -42\n");
}

TEST(EndToEnd, ImageWrittenToAFileRunsTheSame) {
  // The loop counts from 40: at 41 the comparison with 42 jumps back to the anonymous label, at 42
  // it falls through and prints.
  const std::string source = "var {[a]}\nsiop 0\nset u[a] 40\n@@:\ninc u[a]\ncmp 42\njl u[a] l[@b]\nout u[a]";
  // The library keeps the loaded source between calls; the compile call below is given only the
  // target path.
  ASSERT_EQ(BCCompiler_LoadSource(source.c_str()), 1) << BCCompiler_GetLastError();
  // The process id in the name keeps test processes that run at the same time from sharing a file.
  const std::string path =
      (std::filesystem::temp_directory_path() / ("orbel_e2e_" + std::to_string(::getpid()) + ".obx")).string();
  ASSERT_EQ(BCCompiler_CompileToFile(path.c_str()), 1) << BCCompiler_GetLastError();
  const std::string image = ReadFile(path);
  // The image is already in memory, so the file can go before the run.
  std::filesystem::remove(path);
  const RunResult run = RunImage(reinterpret_cast<const uint8_t *>(image.data()), image.size(), "");
  EXPECT_TRUE(run.finished);
  EXPECT_EQ(run.output, "42\n");
}

TEST(EndToEnd, CompressedImageRuns) {
  // Many repeated instructions: the image payload is compressed.
  std::string source = "var {[a]}\nsiop 0\n";
  for (int i = 0; i < 500; ++i) source += "add u[a] 3\n";
  source += "out u[a]\n";
  ASSERT_EQ(BCCompiler_LoadSource(source.c_str()), 1);
  int32_t length = 0;
  const uint8_t *image = BCCompiler_CompileToMem(&length);
  ASSERT_NE(image, nullptr);
  // The bound is 6000 bytes, less than 12 for each of the 500 additions.
  ASSERT_LT(length, 500 * 12);
  // The pointer belongs to the library, so the bytes are copied and the run does not depend on its
  // buffer.
  const std::vector<uint8_t> copy(image, image + length);
  const RunResult run = RunImage(copy, "");
  // 500 additions of 3 to a register that the program never sets, so this also relies on registers
  // starting at 0.
  EXPECT_EQ(run.output, "1500\n");
}

}  // namespace
}  // namespace orbel_integration
