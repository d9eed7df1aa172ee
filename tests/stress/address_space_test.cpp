// A thousand instances that each ran translated code, all alive at once in a
// process whose address space is capped at 4 GiB (RLIMIT_AS, as `ulimit -v`
// sets it): each instance reserves its JIT code a chunk at a time and a
// worker stack the host chose, so they fit where whole-cap arenas would not.
// The instances live in a child process, so the cap never reaches the test
// runner. The sanitizers reserve terabytes of shadow memory up front, under
// which no cap of 4 GiB can hold, so their builds skip this test.
#include <gtest/gtest.h>
#include <malloc.h>
#include <orbel/orbelrt.h>
#include <orbel/orbelrt_ext.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "stress_images.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ORBEL_RESERVES_SHADOW_MEMORY 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ORBEL_RESERVES_SHADOW_MEMORY 1
#endif
#endif

namespace {

using namespace stress;

constexpr int kInstances = 1000;
constexpr rlim_t kAddressSpace = rlim_t{4} << 30;
constexpr uint64_t kWorkerStack = 256u << 10;
constexpr uint32_t kLoopCount = 100000;

// siop 0; loop: inc u[r1]; cmp 100000; jl u[r1] loop; out u[r1]; exit 0.
std::vector<uint8_t> HotLoop() {
  StreamBuilder code;
  code.Add(kUImmediate, kSiop, {0});
  const uint32_t loop = code.Here();
  code.Add(kURegister, kInc, {1})
      .Add(kUImmediate, kCmp, {kLoopCount})
      .Add(kURegisterLabel, kJl, {1, loop})
      .Add(kURegister, kOut, {1})
      .Add(kUImmediate, kExit, {0});
  return code.Image(2);
}

void Record(ORBEL_cpu *cpu, int32_t, int32_t direction, uint32_t *r1, uint32_t *, uint32_t *) {
  if (direction == ORBEL_PORT_OUT) *static_cast<uint32_t *>(ORBEL_getuserdata(cpu)) = *r1;
}

// The child's work: 0 when every instance was made, ran on the JIT with
// translated code and wrote the loop's count; else the step that failed,
// after a line on standard error.
int RunInstancesUnderTheCap() {
  // The C library gives every thread that allocates a heap of its own, each
  // a reservation of 64 MiB, up to eight a core; a host under a tight cap
  // shares a few among its threads, as docs/runtime.md advises.
  mallopt(M_ARENA_MAX, 2);
  const rlimit cap{kAddressSpace, kAddressSpace};
  if (setrlimit(RLIMIT_AS, &cap) != 0) return 10;
  const std::vector<uint8_t> image = HotLoop();
  std::vector<ORBEL_cpu *> cpus;
  std::vector<uint32_t> outputs(kInstances, 0);
  int status = 0;
  for (int i = 0; i < kInstances && status == 0; ++i) {
    ORBEL_cpu *cpu = ORBEL_newwithstack(kWorkerStack);
    if (cpu == nullptr) {
      std::fprintf(stderr, "instance %d: ORBEL_newwithstack failed\n", i);
      status = 11;
      break;
    }
    cpus.push_back(cpu);
    ORBEL_setuserdata(cpu, &outputs[size_t(i)]);
    ORBEL_addioporthandler(cpu, 0, Record);
    if (ORBEL_setengine(cpu, "jit") != 1) status = 12;
    ORBEL_setcode(cpu, image.data(), int32_t(image.size()));
    if (status == 0 && (ORBEL_start(cpu) != 1 || ORBEL_wait(cpu, 60000) != 1)) status = 13;
    ORBEL_runinfo info{};
    if (status == 0 && (ORBEL_getruninfo(cpu, &info) != 1 || info.reason != ORBEL_END_EXIT)) status = 14;
    if (status == 0 && outputs[size_t(i)] != kLoopCount) status = 15;
    // Translated code exists only where the arena could be had.
    if (status == 0 && ORBEL_getjitregions(cpu, nullptr, 0) < 1) status = 16;
    if (status != 0) std::fprintf(stderr, "instance %d: step %d failed\n", i, status);
  }
  // What they held, for the log.
  std::ifstream proc("/proc/self/status");
  for (std::string line; std::getline(proc, line);)
    if (line.rfind("VmPeak:", 0) == 0 || line.rfind("VmSize:", 0) == 0 || line.rfind("VmRSS:", 0) == 0)
      std::printf("%d instances: %s\n", int(cpus.size()), line.c_str());
  std::fflush(stdout);
  for (ORBEL_cpu *cpu : cpus) ORBEL_free(cpu);
  return status;
}

TEST(AddressSpace, AThousandJitInstancesFitInFourGiB) {
#ifdef ORBEL_RESERVES_SHADOW_MEMORY
  GTEST_SKIP() << "the sanitizer's shadow memory alone exceeds the address-space cap";
#endif
  bool jit = false;
  for (int32_t e = 0; e < ORBEL_enginecount(); ++e) jit |= std::string(ORBEL_enginename(e)) == "jit";
  if (!jit) GTEST_SKIP() << "no JIT here";
  std::fflush(nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(RunInstancesUnderTheCap());
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "see the child's line on standard error";
}

}  // namespace
