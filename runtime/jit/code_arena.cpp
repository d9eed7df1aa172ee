#include "code_arena.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

namespace orbelrt {
namespace {

size_t PageSize() {
  static const size_t size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return size;
}

size_t RoundUp(size_t bytes, size_t to) { return (bytes + to - 1) / to * to; }

}  // namespace

CodeArena::~CodeArena() {
  for (const Mapping &mapping : mappings_) munmap(mapping.base, mapping.size);
}

void CodeArena::Limit(size_t capacity) {
  capacity_ = capacity;
  // A capacity below a chunk is one chunk of that size; the offsets within
  // it still fit under the next power of two.
  chunkBytes_ = capacity < kChunkBytes ? RoundUp(capacity == 0 ? 1 : capacity, PageSize()) : kChunkBytes;
  chunkShift_ = static_cast<unsigned>(std::bit_width(chunkBytes_ - 1));
  chunkSlots_ = RoundUp(std::max<size_t>(capacity, 1), chunkBytes_) / chunkBytes_;
  chunks_ = std::make_unique<uint8_t *[]>(chunkSlots_);
  chunkCount_ = 0;
}

uint8_t *CodeArena::Place(size_t size) {
  if (broken_ || chunkBytes_ == 0) return nullptr;
  if (tail_ != nullptr && size <= Room()) return tail_;
  if (size == 0) size = 1;
  if (size > capacity_ - granted_) return nullptr;
  // A fresh mapping of whole chunks; only power-of-two chunks can be
  // addressed side by side, so a smaller one is the arena's only chunk.
  const size_t chunks = RoundUp(size, chunkBytes_) / chunkBytes_;
  if (chunks > 1 && !std::has_single_bit(chunkBytes_)) return nullptr;
  const size_t bytes = chunks * chunkBytes_;
  if (chunks > chunkSlots_ - chunkCount_) return nullptr;
  try {
    mappings_.reserve(mappings_.size() + 1);
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
  void *at = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (at == MAP_FAILED) return nullptr;
  auto *base = static_cast<uint8_t *>(at);
  mappings_.push_back({base, bytes});
  tailOffset_ = chunkCount_ << chunkShift_;
  for (size_t k = 0; k < chunks; ++k) chunks_[chunkCount_++] = base + k * chunkBytes_;
  // The last chunk is usable only up to the capacity.
  const size_t usable = std::min(bytes, capacity_ - granted_);
  granted_ += usable;
  tail_ = base;
  chunkEnd_ = base + usable;
  return tail_;
}

bool CodeArena::Append(const void *bytes, size_t size) {
  if (tail_ == nullptr || broken_ || size > Room()) return false;
  // The first page may hold earlier translations: it stops being executable
  // while it is written, which is safe because only this instance's worker,
  // the thread writing it, runs them.
  const uintptr_t page = PageSize();
  const uintptr_t from = reinterpret_cast<uintptr_t>(tail_) / page * page;
  const uintptr_t to = RoundUp(reinterpret_cast<uintptr_t>(tail_) + size, page);
  void *pages = reinterpret_cast<void *>(from);
  if (mprotect(pages, to - from, PROT_READ | PROT_WRITE) != 0) return false;
  std::memcpy(tail_, bytes, size);
  if (mprotect(pages, to - from, PROT_READ | PROT_EXEC) != 0) {
    broken_ = true;
    return false;
  }
  __builtin___clear_cache(reinterpret_cast<char *>(tail_), reinterpret_cast<char *>(tail_ + size));
  tail_ += size;
  tailOffset_ += size;
  used_ += size;
  return true;
}

bool ExecutableMemoryWorks() {
  static const bool works = [] {
    CodeArena arena;
    const uint8_t ret = 0xC3;
    try {
      arena.Limit(PageSize());
    } catch (const std::bad_alloc &) {
      return false;
    }
    return arena.Place(1) != nullptr && arena.Append(&ret, 1);
  }();
  return works;
}

}  // namespace orbelrt
