// 10,000 instances created and freed one after another and from several
// threads at once leave the process with as many threads and about as much
// resident memory as before.
#include <gtest/gtest.h>
#include <orbel/orbelrt.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "stress_images.h"

// AddressSanitizer holds freed memory in quarantine, and ThreadSanitizer's
// allocator keeps the caches and metadata of the thousands of threads that
// ended, so resident memory is not a measure of leaks in either (the
// AddressSanitizer build checks for leaks at exit instead; the plain build
// measures resident memory).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ORBEL_QUARANTINES_FREED_MEMORY 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ORBEL_QUARANTINES_FREED_MEMORY 1
#endif
#endif

namespace {

constexpr int kInstances = 10000;
constexpr int kThreads = 8;
// Each leaked instance would keep at least its 255 registers and two stack
// chunks (about 5 KiB), so 10,000 leaks would show as 50 MiB.
constexpr long kResidentSlackBytes = 8L << 20;

int ThreadCount() {
  int count = 0;
  for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
  return count;
}

long ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

// One instance's whole life: new, load, run to its end, free.
void Churn(int count, const std::vector<uint8_t> &image, std::atomic<int> &failures) {
  for (int i = 0; i < count; ++i) {
    ORBEL_cpu *cpu = ORBEL_new();
    if (cpu == nullptr) {
      failures++;
      continue;
    }
    ORBEL_setcode(cpu, image.data(), int32_t(image.size()));
    if (i % 4 == 0 && ORBEL_start(cpu) != 1) failures++;  // some are freed mid-run
    ORBEL_free(cpu);
  }
}

void ChurnInParallel(int perThread, const std::vector<uint8_t> &image, std::atomic<int> &failures) {
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back(Churn, perThread, std::cref(image), std::ref(failures));
  for (std::thread &thread : threads) thread.join();
}

void ExpectNoResidentGrowth(long before, long after) {
#ifdef ORBEL_QUARANTINES_FREED_MEMORY
  (void)before;
  (void)after;
#else
  EXPECT_LT(after - before, kResidentSlackBytes) << "resident memory grew from " << before << " to " << after;
#endif
}

class InstanceChurn : public ::testing::Test {
 protected:
  // A warm-up in both shapes lets the allocator set up its per-thread arenas
  // before the measurement starts.
  void SetUp() override {
    std::atomic<int> failures{0};
    Churn(200, image_, failures);
    ChurnInParallel(50, image_, failures);
    ASSERT_EQ(failures.load(), 0);
  }
  const std::vector<uint8_t> image_ = stress::EndlessPortLoop();
};

TEST_F(InstanceChurn, InSequenceLeavesNoThreadsOrMemory) {
  int threadsBefore = ThreadCount();
  long residentBefore = ResidentBytes();
  std::atomic<int> failures{0};
  Churn(kInstances, image_, failures);
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(ThreadCount(), threadsBefore);
  ExpectNoResidentGrowth(residentBefore, ResidentBytes());
}

TEST_F(InstanceChurn, InParallelLeavesNoThreadsOrMemory) {
  int threadsBefore = ThreadCount();
  long residentBefore = ResidentBytes();
  std::atomic<int> failures{0};
  ChurnInParallel(kInstances / kThreads, image_, failures);
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(ThreadCount(), threadsBefore);
  ExpectNoResidentGrowth(residentBefore, ResidentBytes());
}

}  // namespace
