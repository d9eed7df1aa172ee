// mprotect failure injection for the fault tests: this executable's mprotect
// (which the runtime's calls resolve to) fails the k-th call after it is
// armed with ENOMEM, and otherwise makes the system call.
#include <errno.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

#include "allocation_hook.h"

namespace orbelfaults {
namespace {
std::atomic<bool> protectCounting{false};
std::atomic<uint64_t> protectCalls{0};
std::atomic<uint64_t> protectFailAt{0};
}  // namespace

void CountProtects() {
  protectCalls = 0;
  protectFailAt = 0;
  protectCounting = true;
}

void FailProtect(uint64_t k) {
  protectCalls = 0;
  protectFailAt = k;
  protectCounting = true;
}

uint64_t StopProtects() {
  protectCounting = false;
  protectFailAt = 0;
  return protectCalls.load();
}

}  // namespace orbelfaults

// Visible to the libraries whatever the build's default visibility.
extern "C" __attribute__((visibility("default"))) int mprotect(void *address, size_t length, int protection) {
  using namespace orbelfaults;
  if (protectCounting.load(std::memory_order_relaxed) &&
      protectCalls.fetch_add(1, std::memory_order_relaxed) + 1 == protectFailAt.load(std::memory_order_relaxed)) {
    errno = ENOMEM;
    return -1;
  }
  return static_cast<int>(syscall(SYS_mprotect, address, length, protection));
}
