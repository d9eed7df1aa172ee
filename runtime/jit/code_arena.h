// Executable memory of one instance's translations, written W^X: address
// space is reserved a chunk at a time, as translations need it, up to the
// arena's capacity; chunks are never moved and belong to one instance. A
// translation is copied in while its pages are readable and writable only,
// and then they become readable and executable only. No page is ever
// writable and executable at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace orbelrt {

class CodeArena {
 public:
  // The address space one chunk reserves (less when the capacity is less).
  static constexpr size_t kChunkBytes = size_t{1} << 20;

  CodeArena() = default;
  ~CodeArena();
  CodeArena(const CodeArena &) = delete;
  CodeArena &operator=(const CodeArena &) = delete;

  // Sets the most address space the arena may reserve; reserves none yet.
  // Throws std::bad_alloc when its table of chunks cannot be had.
  void Limit(size_t capacity);
  // Where a translation of `size` bytes goes: after the last one when it
  // fits in that chunk, else at the start of a chunk reserved now (a
  // translation larger than a chunk gets as many whole chunks, side by
  // side). Null when the capacity or the address space is used up. Nothing
  // is used until Append.
  uint8_t *Place(size_t size);
  // The bytes free after the place Place gave last.
  size_t Room() const { return chunkEnd_ - tail_; }
  // Copies `size` bytes to that place and makes them executable; false,
  // with nothing used, when they do not fit or the protection change is
  // refused.
  bool Append(const void *bytes, size_t size);
  // The offset of that place, which At gives back: offsets stay below
  // 2^32 for capacities up to 4 GiB.
  size_t TailOffset() const { return tailOffset_; }
  uint8_t *At(size_t offset) const {
    return chunks_[offset >> chunkShift_] + (offset & ((size_t{1} << chunkShift_) - 1));
  }
  // The same for translated code: the table of chunk starts, at one address
  // for the arena's life (null entries where no chunk is reserved yet), and
  // the shift that takes an offset to its entry.
  const uint8_t *const *ChunkTable() const { return chunks_.get(); }
  unsigned ChunkShift() const { return chunkShift_; }
  // Bytes of code in the arena.
  size_t Used() const { return used_; }
  // A protection change failed half-way: no translation here may run again.
  bool Broken() const { return broken_; }

 private:
  struct Mapping {
    uint8_t *base;
    size_t size;
  };
  std::vector<Mapping> mappings_;
  // The start of each chunk-sized piece of the mappings, in order: offset
  // o is at chunks_[o >> chunkShift_], o's low bits into it.
  std::unique_ptr<uint8_t *[]> chunks_;
  size_t chunkCount_ = 0;
  size_t chunkSlots_ = 0;
  size_t capacity_ = 0;
  size_t chunkBytes_ = 0;  // a power of two, or the whole capacity in one chunk
  unsigned chunkShift_ = 0;
  size_t granted_ = 0;  // of the capacity, to the chunks reserved so far
  uint8_t *tail_ = nullptr;
  size_t tailOffset_ = 0;
  uint8_t *chunkEnd_ = nullptr;
  size_t used_ = 0;
  bool broken_ = false;
};

// True when this host lets a page go from writable to executable.
bool ExecutableMemoryWorks();

}  // namespace orbelrt
