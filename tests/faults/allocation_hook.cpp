#include "allocation_hook.h"

#include <dlfcn.h>
#include <errno.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

// Every heap allocation of the process is counted and may be failed: this
// executable's malloc, calloc, realloc, aligned_alloc, posix_memalign and
// memalign interpose the C library's (or a sanitizer's) for the libraries
// and for the libraries they use (zlib, asmjit, the C++ library), and its
// operator new allocates through that malloc. Each counts once and hands the
// call on to the next definition in the process.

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

namespace {

using MallocFn = void *(*)(size_t);
using CallocFn = void *(*)(size_t, size_t);
using ReallocFn = void *(*)(void *, size_t);
using FreeFn = void (*)(void *);
using AlignedAllocFn = void *(*)(size_t, size_t);
using PosixMemalignFn = int (*)(void **, size_t, size_t);

// The definitions this executable's replace, found on first use. dlsym may
// itself allocate while they are being looked up: those few bytes come
// from a static buffer, which is never freed.
struct Next {
  MallocFn malloc;
  CallocFn calloc;
  ReallocFn realloc;
  FreeFn free;
  AlignedAllocFn aligned_alloc;
  PosixMemalignFn posix_memalign;
  AlignedAllocFn memalign;
};

alignas(std::max_align_t) unsigned char bootstrap[4096];
std::atomic<size_t> bootstrapUsed{0};
thread_local bool resolving = false;

bool FromBootstrap(const void *p) {
  return p >= bootstrap && p < bootstrap + sizeof bootstrap;
}

void *BootstrapAllocate(size_t size) {
  const size_t rounded = (size + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) * alignof(std::max_align_t);
  const size_t at = bootstrapUsed.fetch_add(rounded);
  if (at + rounded > sizeof bootstrap) return nullptr;
  return bootstrap + at;  // static storage: already zero, as calloc needs
}

template <typename F>
F Find(const char *name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

const Next *NextDefinitions() {
  static const Next *next = [] {
    resolving = true;
    static Next found{Find<MallocFn>("malloc"),        Find<CallocFn>("calloc"),
                      Find<ReallocFn>("realloc"),      Find<FreeFn>("free"),
                      Find<AlignedAllocFn>("aligned_alloc"), Find<PosixMemalignFn>("posix_memalign"),
                      Find<AlignedAllocFn>("memalign")};
    resolving = false;
    return &found;
  }();
  return next;
}

}  // namespace

using orbelfaults::ShouldFail;

extern "C" {

__attribute__((visibility("default"))) void *malloc(size_t size) noexcept {
  if (resolving) return BootstrapAllocate(size);
  const Next *next = NextDefinitions();
  if (ShouldFail()) {
    errno = ENOMEM;
    return nullptr;
  }
  return next->malloc(size);
}

__attribute__((visibility("default"))) void *calloc(size_t count, size_t size) noexcept {
  if (resolving) return BootstrapAllocate(count * size);
  const Next *next = NextDefinitions();
  if (ShouldFail()) {
    errno = ENOMEM;
    return nullptr;
  }
  return next->calloc(count, size);
}

__attribute__((visibility("default"))) void *realloc(void *p, size_t size) noexcept {
  if (resolving) return BootstrapAllocate(size);
  const Next *next = NextDefinitions();
  if (FromBootstrap(p)) {
    void *moved = malloc(size);
    if (moved != nullptr) std::memcpy(moved, p, size);
    return moved;
  }
  if (ShouldFail()) {
    errno = ENOMEM;
    return nullptr;
  }
  return next->realloc(p, size);
}

__attribute__((visibility("default"))) void free(void *p) noexcept {
  if (p == nullptr || FromBootstrap(p)) return;
  NextDefinitions()->free(p);
}

__attribute__((visibility("default"))) void *aligned_alloc(size_t alignment, size_t size) noexcept {
  const Next *next = NextDefinitions();
  if (ShouldFail()) {
    errno = ENOMEM;
    return nullptr;
  }
  return next->aligned_alloc(alignment, size);
}

__attribute__((visibility("default"))) void *memalign(size_t alignment, size_t size) noexcept {
  const Next *next = NextDefinitions();
  if (ShouldFail()) {
    errno = ENOMEM;
    return nullptr;
  }
  return next->memalign(alignment, size);
}

__attribute__((visibility("default"))) int posix_memalign(void **out, size_t alignment, size_t size) noexcept {
  const Next *next = NextDefinitions();
  if (ShouldFail()) return ENOMEM;
  return next->posix_memalign(out, alignment, size);
}

}  // extern "C"

namespace {

// operator new as the C++ library defines it, but on the malloc above (a
// sanitizer's operator new would not call it).
void *Allocate(std::size_t size, std::size_t alignment, bool nothrow) {
  if (size == 0) size = 1;
  void *p = alignment > alignof(std::max_align_t)
                ? aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment)
                : malloc(size);
  if (p == nullptr && !nothrow) throw std::bad_alloc();
  return p;
}

}  // namespace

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
void operator delete(void *p) noexcept { free(p); }
void operator delete[](void *p) noexcept { free(p); }
void operator delete(void *p, std::size_t) noexcept { free(p); }
void operator delete[](void *p, std::size_t) noexcept { free(p); }
void operator delete(void *p, std::align_val_t) noexcept { free(p); }
void operator delete[](void *p, std::align_val_t) noexcept { free(p); }
void operator delete(void *p, std::size_t, std::align_val_t) noexcept { free(p); }
void operator delete[](void *p, std::size_t, std::align_val_t) noexcept { free(p); }
