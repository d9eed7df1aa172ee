#include "code_arena.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

namespace orbelrt {
namespace {

size_t PageSize() {
  static const size_t size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return size;
}

}  // namespace

CodeArena::~CodeArena() {
  if (base_ != nullptr) munmap(base_, capacity_);
}

bool CodeArena::Reserve(size_t capacity) {
  void *at = mmap(nullptr, capacity, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (at == MAP_FAILED) return false;
  base_ = static_cast<uint8_t *>(at);
  capacity_ = capacity;
  used_ = 0;
  return true;
}

bool CodeArena::Append(const void *bytes, size_t size) {
  if (base_ == nullptr || broken_ || size > Left()) return false;
  // The first page may hold earlier translations: it stops being executable
  // while it is written, which is safe because only this instance's worker,
  // the thread writing it, runs them.
  const size_t page = PageSize();
  const size_t from = used_ / page * page;
  const size_t to = (used_ + size + page - 1) / page * page;
  if (mprotect(base_ + from, to - from, PROT_READ | PROT_WRITE) != 0) return false;
  std::memcpy(base_ + used_, bytes, size);
  if (mprotect(base_ + from, to - from, PROT_READ | PROT_EXEC) != 0) {
    broken_ = true;
    return false;
  }
  __builtin___clear_cache(reinterpret_cast<char *>(base_ + used_), reinterpret_cast<char *>(base_ + used_ + size));
  used_ += size;
  return true;
}

bool ExecutableMemoryWorks() {
  static const bool works = [] {
    CodeArena arena;
    const uint8_t ret = 0xC3;
    return arena.Reserve(PageSize()) && arena.Append(&ret, 1);
  }();
  return works;
}

}  // namespace orbelrt
