// IntVector: the growable vector of 32-bit values behind the call and data
// stacks. Capacity grows one chunk at a time when a push finds it full and
// shrinks one chunk at a time on a pop that finds the count below the
// capacity of one fewer chunk, never below one chunk.
//
// The owner may also cap the count (the memory limit's grant,
// memory_limit.h): pushes test the count only against room, the lesser of
// the capacity and that cap, so a cap costs the common path nothing.
#pragma once

#include <cstdint>

namespace orbelrt {

// A stack of the VirtualCpu never holds more values than this (64 MiB of
// storage): a push beyond it fails, and the instruction that pushed ends the run.
inline constexpr uint32_t kMaxStackDepth = 16u << 20;

class IntVector {
 public:
  explicit IntVector(uint32_t chunk = 0, uint32_t depthLimit = kMaxStackDepth);
  ~IntVector();
  IntVector(const IntVector &) = delete;
  IntVector &operator=(const IntVector &) = delete;

  // False, with nothing changed, when the stack is at kMaxStackDepth or its
  // count cap, or memory for one more chunk cannot be had.
  bool Push(uint32_t value) {
    if (count_ < room_) {
      elements_[count_++] = value;
      return true;
    }
    return PushGrowing(value);
  }

  // Push without growing or asking for room: false, with nothing changed,
  // when the count has reached the room.
  bool PushWithinCapacity(uint32_t value) {
    if (count_ >= room_) return false;
    elements_[count_++] = value;
    return true;
  }

  // 0 from an empty vector.
  uint32_t Pop() {
    if (count_ == 0) return 0;
    if (count_ < capacity_ - chunk_ && capacity_ > chunk_) [[unlikely]]
      return PopShrinking();
    return elements_[--count_];
  }

  // Drops every value and returns to one chunk of storage.
  void Clear();
  void Swap(IntVector &other) noexcept;
  // Replaces the values with count values from `values` (bottom first); false,
  // with nothing changed, when beyond the depth limit or memory.
  bool Assign(const uint32_t *values, uint32_t count);

  uint32_t Count() const { return count_; }
  // Value number i from the bottom (i < Count()).
  uint32_t At(uint32_t i) const { return elements_[i]; }
  uint32_t Capacity() const { return capacity_; }
  // Pushes may go up to this count without growing or asking for room.
  uint32_t Room() const { return room_; }
  // Caps the count (UINT32_MAX: no cap beyond the depth limit).
  void SetCountCap(uint32_t cap) {
    countCap_ = cap;
    room_ = capacity_ < cap ? capacity_ : cap;
  }
  uint32_t Chunk() const { return chunk_; }
  void SetDepthLimit(uint32_t limit) { depthLimit_ = limit; }
  bool Allocated() const { return elements_ != nullptr; }

 private:
  friend struct JitLayout;  // the JIT's inline push and pop (runtime/jit)
  friend class CachedStack;  // the threaded engine's stacks in registers (runtime/threaded)
  bool PushGrowing(uint32_t value);
  uint32_t PopShrinking();

  uint32_t *elements_ = nullptr;
  uint32_t chunk_;
  uint32_t depthLimit_;
  uint32_t capacity_ = 0;  // chunk × chunk count
  uint32_t count_ = 0;
  uint32_t room_ = 0;                  // min(capacity_, countCap_)
  uint32_t countCap_ = 0xFFFFFFFFu;
};

}  // namespace orbelrt
