// While a JIT program runs, no mapping of the process is writable and
// executable at once: a port handler called from the translated code reads
// /proc/self/maps on every call.
#include <gtest/gtest.h>


#include "engine.h"
#include "jit_engine.h"
#include "jit_state.h"
#include "lifecycle.h"
#include "program_build.h"
#include "writable_executable.h"

namespace orbelrt::enginetest {
namespace {

std::atomic<int> mapsChecked{0};
std::string writableAndExecutable;

void CheckMaps(ORBEL_cpu *, int32_t, int32_t, uint32_t *, uint32_t *, uint32_t *) {
  writableAndExecutable += orbeltest::WritableExecutableMappings();
  ++mapsChecked;
}

TEST(ExecutableMemory, NoPageIsWritableAndExecutableWhileAJitProgramRuns) {
  int count = 0;
  const orbelrt::Engine *engines = orbelrt::Engines(&count);
  int jit = -1;
  for (int i = 0; i < count; ++i)
    if (std::string(engines[i].name) == "jit") jit = i;
  ASSERT_GE(jit, 0);
  ASSERT_TRUE(engines[jit].available());

  // Several regions (more code is translated between the checks) and a loop.
  std::string source = "var {[i], [s]}\nset u[i] 0\nsiop 7\ncmp 40\nagain:\n";
  for (int k = 0; k < 3000; ++k) source += "add u[s] u[i]\n";
  source += "out u[s]\ninc u[i]\njl u[i] l[again]\n";
  const auto compiled = orbeltest::Compile(source, false);
  ASSERT_TRUE(compiled.ok) << compiled.error;

  orbelrt::VirtualCpu *cpu = orbelrt::CreateCpu();
  ASSERT_NE(cpu, nullptr);
  cpu->engine = static_cast<uint8_t>(jit);
  orbelrt::LoadImage(*cpu, compiled.image.data(), compiled.image.size());
  orbelrt::SetPortHandler(*cpu, 7, CheckMaps);
  ASSERT_TRUE(orbelrt::StartRun(*cpu));
  while (cpu->running.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_NE(JitStateOf(*cpu), nullptr);
  EXPECT_GT(JitStateOf(*cpu)->arena.Used(), 0u) << "the program ran translated";
  orbelrt::DestroyCpu(cpu);
  EXPECT_EQ(mapsChecked.load(), 40);
  EXPECT_EQ(writableAndExecutable, "");
}

}  // namespace
}  // namespace orbelrt::enginetest
