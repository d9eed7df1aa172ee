/*
 * Allocates and frees program arrays in reusable slots, keeping the live totals that the limits
 * are tested against. Create takes the most recently freed slot or appends one; Release returns
 * the slot under a new generation, so the old handle stops matching. A table can also be built
 * aside with AppendSlot and SetFreeSlots, then exchanged through Swap.
 */
#include "array_table.h"

#include <cstdlib>
#include <new>

namespace orbelrt {

ArrayTable::~ArrayTable() { Clear(); }

uint32_t ArrayTable::Create(uint32_t length) {
  // The sum is 64-bit, so a length near 2^32 cannot wrap past the limit.
  if (liveCount_ >= kMaxLiveArrays || liveElements_ + length > kMaxArrayElements) return 0;
  uint32_t *elements = nullptr;
  if (length > 0) {
    elements = static_cast<uint32_t *>(std::calloc(length, sizeof(uint32_t)));
    if (elements == nullptr) return 0;
  }
  uint32_t index;
  try {
    if (!freeSlots_.empty()) {
      index = freeSlots_.back();
      freeSlots_.pop_back();
    } else {
      slots_.emplace_back();
      index = static_cast<uint32_t>(slots_.size() - 1);
    }
  } catch (const std::bad_alloc &) {
    std::free(elements);
    return 0;
  }
  Slot &slot = slots_[index];
  slot.elements = elements;
  slot.length = length;
  slot.live = true;
  ++liveCount_;
  liveElements_ += length;
  // Slot 0 at generation 0 gives handle 1; after one release its next handle is 0x01000001.
  return (static_cast<uint32_t>(slot.generation) << 24) | (index + 1);
}

bool ArrayTable::Release(uint32_t handle) {
  if (Find(handle) == nullptr) return false;
  const uint32_t index = (handle & 0xFFFFFFu) - 1;
  Slot &slot = slots_[index];
  std::free(slot.elements);
  liveElements_ -= slot.length;
  --liveCount_;
  slot = Slot{nullptr, 0, static_cast<uint8_t>(slot.generation + 1), false};
  try {
    freeSlots_.push_back(index);
  } catch (const std::bad_alloc &) {
    // The slot is simply not reused.
  }
  return true;
}

bool ArrayTable::AppendSlot(uint8_t generation, bool live, uint32_t length, uint32_t **elements) {
  *elements = nullptr;
  // A live array of length 0 also leaves *elements null, so only the result tells failure.
  if (live && length > 0) {
    *elements = static_cast<uint32_t *>(std::calloc(length, sizeof(uint32_t)));
    if (*elements == nullptr) return false;
  }
  try {
    slots_.push_back(Slot{*elements, live ? length : 0, generation, live});
  } catch (const std::bad_alloc &) {
    std::free(*elements);
    *elements = nullptr;
    return false;
  }
  if (live) {
    ++liveCount_;
    liveElements_ += length;
  }
  return true;
}

void ArrayTable::Swap(ArrayTable &other) noexcept {
  slots_.swap(other.slots_);
  freeSlots_.swap(other.freeSlots_);
  std::swap(liveCount_, other.liveCount_);
  std::swap(liveElements_, other.liveElements_);
}

void ArrayTable::Clear() {
  for (Slot &slot : slots_) std::free(slot.elements);
  // Swapping with an empty vector gives back the capacity, which clear() would keep; new slots
  // start again at generation 0.
  std::vector<Slot>().swap(slots_);
  std::vector<uint32_t>().swap(freeSlots_);
  liveCount_ = 0;
  liveElements_ = 0;
}

}  // namespace orbelrt
