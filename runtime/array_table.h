// The arrays of one VirtualCpu, in a table that records each array's length.
//
// A handle is a non-zero 32-bit value: the low 24 bits are the slot number
// plus 1, the high 8 bits the slot's generation, which changes every time the
// slot is released. An index at or beyond the length, a handle that names no
// live array (never made, already freed, or 0 from a failed anew) are caught
// here: a read yields 0, a write or a release does nothing.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace orbelrt {

// Limits per instance: live arrays at once, and their elements in total
// (256 MiB). An anew beyond either stores the handle 0, which names no array.
inline constexpr uint32_t kMaxLiveArrays = 1u << 20;
inline constexpr uint64_t kMaxArrayElements = 64u << 20;

class ArrayTable {
 public:
  ArrayTable() = default;
  ~ArrayTable();
  ArrayTable(const ArrayTable &) = delete;
  ArrayTable &operator=(const ArrayTable &) = delete;

  // A new zeroed array of `length` elements (0 is allowed); 0 when a limit
  // or memory runs out.
  uint32_t Create(uint32_t length);
  // True if the handle named a live array, which is now released.
  bool Release(uint32_t handle);
  // Releases every array.
  void Clear();

  uint32_t Get(uint32_t handle, uint32_t index) const {
    const Slot *slot = Find(handle);
    return slot && index < slot->length ? slot->elements[index] : 0;
  }
  void Set(uint32_t handle, uint32_t index, uint32_t value) {
    const Slot *slot = Find(handle);
    if (slot && index < slot->length) slot->elements[index] = value;
  }

  // Length of the live array with that handle, or -1.
  int64_t LengthOf(uint32_t handle) const {
    const Slot *slot = Find(handle);
    return slot ? int64_t{slot->length} : -1;
  }

  uint32_t LiveCount() const { return liveCount_; }
  uint64_t LiveElements() const { return liveElements_; }

  // The table as it is, slot by slot, for comparing and saving whole states
  // (snapshot.h): every slot in order, live or not, with the handle it has
  // or will have next (its generation and number) and its elements while it
  // is live; the free slots in the order anew takes them (from the back).
  struct SlotView {
    uint32_t handle;
    uint8_t generation;
    bool live;
    uint32_t length;
    const uint32_t *elements;
  };
  uint32_t SlotCount() const { return static_cast<uint32_t>(slots_.size()); }
  SlotView SlotAt(uint32_t index) const {
    const Slot &slot = slots_[index];
    return {(uint32_t{slot.generation} << 24) | (index + 1), slot.generation, slot.live, slot.length, slot.elements};
  }
  const std::vector<uint32_t> &FreeSlots() const { return freeSlots_; }
  // Building a table slot by slot: a live slot's zeroed elements for the
  // caller to fill (nullptr when memory cannot be had, or for length 0);
  // the limits are the caller's to check.
  bool AppendSlot(uint8_t generation, bool live, uint32_t length, uint32_t **elements);
  void SetFreeSlots(std::vector<uint32_t> freeSlots) { freeSlots_ = std::move(freeSlots); }
  void Swap(ArrayTable &other) noexcept;

 private:
  friend struct JitLayout;  // the JIT's inline element access (runtime/jit)
  struct Slot {
    uint32_t *elements = nullptr;
    uint32_t length = 0;
    uint8_t generation = 0;
    bool live = false;
  };

  const Slot *Find(uint32_t handle) const {
    const uint32_t index = (handle & 0xFFFFFFu) - 1;  // handle 0 wraps to a huge index
    if (index >= slots_.size()) return nullptr;
    const Slot &slot = slots_[index];
    return slot.live && slot.generation == (handle >> 24) ? &slot : nullptr;
  }

  std::vector<Slot> slots_;
  std::vector<uint32_t> freeSlots_;
  uint32_t liveCount_ = 0;
  uint64_t liveElements_ = 0;
};

}  // namespace orbelrt
