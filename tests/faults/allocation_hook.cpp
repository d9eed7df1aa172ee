#include "allocation_hook.h"

#include <errno.h>

#include <cstddef>
#include <cstdlib>
#include <new>

// Every heap allocation of the process is counted and may be failed: this
// executable's malloc, calloc, realloc, aligned_alloc, posix_memalign and
// memalign interpose the C library's (or a sanitizer's) for the libraries
// and for the libraries they use (zlib, asmjit, the C++ library), and its
// operator new allocates through that malloc. Each counts once and hands the
// call on to the definition it replaces.

// What runs inside an allocation is not instrumented: a sanitizer's runtime
// allocates before it has set itself up.
#define ORBEL_UNINSTRUMENTED __attribute__((no_sanitize("address", "thread", "undefined")))

namespace orbelfaults {
namespace {

// Allocations on every thread count: the runtime allocates on its workers.
// Plain variables under atomic built-ins: std::atomic's members would be
// instrumented.
bool counting = false;
uint64_t made = 0;
uint64_t failAt = 0;  // 0: fail none
bool failed = false;

template <typename T>
T Load(const T &value) {
  return __atomic_load_n(&value, __ATOMIC_SEQ_CST);
}
template <typename T>
void Store(T &value, T to) {
  __atomic_store_n(&value, to, __ATOMIC_SEQ_CST);
}

}  // namespace

// True when this allocation is the one to fail.
ORBEL_UNINSTRUMENTED bool ShouldFail() {
  if (!__atomic_load_n(&counting, __ATOMIC_RELAXED)) return false;
  const uint64_t number = __atomic_add_fetch(&made, 1, __ATOMIC_RELAXED);
  if (number != __atomic_load_n(&failAt, __ATOMIC_RELAXED)) return false;
  __atomic_store_n(&failed, true, __ATOMIC_RELAXED);
  return true;
}

void StartCounting() {
  Store(made, uint64_t{0});
  Store(failAt, uint64_t{0});
  Store(failed, false);
  Store(counting, true);
}

void FailAllocation(uint64_t k) {
  Store(made, uint64_t{0});
  Store(failed, false);
  Store(failAt, k);
  Store(counting, true);
}

uint64_t Stop() {
  Store(counting, false);
  Store(failAt, uint64_t{0});
  return Load(made);
}

bool Failed() { return Load(failed); }

}  // namespace orbelfaults

// The definitions this executable's replace: a sanitizer's, which its
// runtime exports under these names, or else the C library's own.
extern "C" {
void *__interceptor_malloc(size_t) __attribute__((weak));
void *__interceptor_calloc(size_t, size_t) __attribute__((weak));
void *__interceptor_realloc(void *, size_t) __attribute__((weak));
void __interceptor_free(void *) __attribute__((weak));
void *__interceptor_memalign(size_t, size_t) __attribute__((weak));
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void __libc_free(void *);
void *__libc_memalign(size_t, size_t);
}

namespace {

ORBEL_UNINSTRUMENTED void *NextMalloc(size_t size) {
  return __interceptor_malloc != nullptr ? __interceptor_malloc(size) : __libc_malloc(size);
}
ORBEL_UNINSTRUMENTED void *NextCalloc(size_t count, size_t size) {
  return __interceptor_calloc != nullptr ? __interceptor_calloc(count, size) : __libc_calloc(count, size);
}
ORBEL_UNINSTRUMENTED void *NextRealloc(void *p, size_t size) {
  return __interceptor_realloc != nullptr ? __interceptor_realloc(p, size) : __libc_realloc(p, size);
}
ORBEL_UNINSTRUMENTED void NextFree(void *p) { __interceptor_free != nullptr ? __interceptor_free(p) : __libc_free(p); }
ORBEL_UNINSTRUMENTED void *NextMemalign(size_t alignment, size_t size) {
  return __interceptor_memalign != nullptr ? __interceptor_memalign(alignment, size)
                                           : __libc_memalign(alignment, size);
}

}  // namespace

using orbelfaults::ShouldFail;


extern "C" {

ORBEL_UNINSTRUMENTED __attribute__((visibility("default"))) void *malloc(size_t size) noexcept {
  if (ShouldFail()) {
    errno = ENOMEM;
    return nullptr;
  }
  return NextMalloc(size);
}

ORBEL_UNINSTRUMENTED __attribute__((visibility("default"))) void *calloc(size_t count, size_t size) noexcept {
  if (ShouldFail()) {
    errno = ENOMEM;
    return nullptr;
  }
  return NextCalloc(count, size);
}

ORBEL_UNINSTRUMENTED __attribute__((visibility("default"))) void *realloc(void *p, size_t size) noexcept {
  if (ShouldFail()) {
    errno = ENOMEM;
    return nullptr;
  }
  return NextRealloc(p, size);
}

ORBEL_UNINSTRUMENTED __attribute__((visibility("default"))) void free(void *p) noexcept { NextFree(p); }

ORBEL_UNINSTRUMENTED __attribute__((visibility("default"))) void *memalign(size_t alignment, size_t size) noexcept {
  if (ShouldFail()) {
    errno = ENOMEM;
    return nullptr;
  }
  return NextMemalign(alignment, size);
}

ORBEL_UNINSTRUMENTED __attribute__((visibility("default"))) void *aligned_alloc(size_t alignment, size_t size) noexcept {
  return memalign(alignment, size);
}

ORBEL_UNINSTRUMENTED __attribute__((visibility("default"))) int posix_memalign(void **out, size_t alignment, size_t size) noexcept {
  if (alignment % sizeof(void *) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
  void *p = memalign(alignment, size);
  if (p == nullptr) return ENOMEM;
  *out = p;
  return 0;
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
// Called when a constructor throws inside a nothrow new.
void operator delete(void *p, const std::nothrow_t &) noexcept { free(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { free(p); }
void operator delete(void *p, std::align_val_t, const std::nothrow_t &) noexcept { free(p); }
void operator delete[](void *p, std::align_val_t, const std::nothrow_t &) noexcept { free(p); }
