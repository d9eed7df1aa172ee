#include "allocation_hook.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace orbelfaults {
namespace {

// Allocations on every thread count: the runtime allocates on its workers.
std::atomic<bool> counting{false};
std::atomic<uint64_t> made{0};
std::atomic<uint64_t> failAt{0};  // 0: fail none
std::atomic<bool> failed{false};

// True when this allocation is the one to fail.
bool ShouldFail() {
  if (!counting.load(std::memory_order_relaxed)) return false;
  const uint64_t number = made.fetch_add(1, std::memory_order_relaxed) + 1;
  if (number != failAt.load(std::memory_order_relaxed)) return false;
  failed.store(true, std::memory_order_relaxed);
  return true;
}

void *Allocate(std::size_t size, std::size_t alignment, bool nothrow) {
  if (ShouldFail()) {
    if (nothrow) return nullptr;
    throw std::bad_alloc();
  }
  if (size == 0) size = 1;
  void *p = alignment > alignof(std::max_align_t)
                ? std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment)
                : std::malloc(size);
  if (p == nullptr && !nothrow) throw std::bad_alloc();
  return p;
}

}  // namespace

void StartCounting() {
  made = 0;
  failAt = 0;
  failed = false;
  counting = true;
}

void FailAllocation(uint64_t k) {
  made = 0;
  failed = false;
  failAt = k;
  counting = true;
}

uint64_t Stop() {
  counting = false;
  failAt = 0;
  return made.load();
}

bool Failed() { return failed.load(); }

}  // namespace orbelfaults

using orbelfaults::Allocate;

void *operator new(std::size_t size) { return Allocate(size, 0, false); }
void *operator new[](std::size_t size) { return Allocate(size, 0, false); }
void *operator new(std::size_t size, const std::nothrow_t &) noexcept { return Allocate(size, 0, true); }
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept { return Allocate(size, 0, true); }
void *operator new(std::size_t size, std::align_val_t a) { return Allocate(size, std::size_t(a), false); }
void *operator new[](std::size_t size, std::align_val_t a) { return Allocate(size, std::size_t(a), false); }
void *operator new(std::size_t size, std::align_val_t a, const std::nothrow_t &) noexcept {
  return Allocate(size, std::size_t(a), true);
}
void *operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t &) noexcept {
  return Allocate(size, std::size_t(a), true);
}
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t) noexcept { std::free(p); }
void operator delete(void *p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void *p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void *p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t, std::align_val_t) noexcept { std::free(p); }
