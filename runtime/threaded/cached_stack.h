// A call or data stack as the threaded interpreter holds it during a run:
// the count, the room and the count below which a pop shrinks the storage
// in locals (machine registers), so a run of pushes or pops is not one
// long chain of loads and stores of the stack's count through memory.
//
// The IntVector stays the stack's owner: Store writes the count back before
// anything else may look at the stack (a stop, a call of the host, the
// memory limit's accounting, a push that must grow, a pop that shrinks),
// Load takes the stack up again afterwards, since any of those may have
// changed its storage, its room or its count.
#pragma once

#include <cstdint>

#include "int_vector.h"

namespace orbelrt {

class CachedStack {
 public:
  [[gnu::always_inline]] void Load(const IntVector &stack) {
    elements_ = stack.elements_;
    count_ = stack.count_;
    room_ = stack.room_;
    // IntVector::Pop shrinks when the count is below the capacity of one
    // chunk fewer; the count must also be above 0 for a plain pop.
    const uint32_t shrinkBelow = stack.capacity_ > stack.chunk_ ? stack.capacity_ - stack.chunk_ : 0;
    popFrom_ = shrinkBelow > 1 ? shrinkBelow : 1;
  }
  [[gnu::always_inline]] void Store(IntVector &stack) const { stack.count_ = count_; }

  // False, with nothing changed, where IntVector::PushWithinCapacity would be.
  [[gnu::always_inline]] bool Push(uint32_t value) {
    if (count_ >= room_) return false;
    elements_[count_++] = value;
    return true;
  }
  // False, with nothing changed, where IntVector::Pop would find the stack
  // empty or shrink it: the caller stores, pops the IntVector and loads.
  [[gnu::always_inline]] bool Pop(uint32_t *value) {
    if (count_ < popFrom_) return false;
    *value = elements_[--count_];
    return true;
  }
  uint32_t Count() const { return count_; }

  // Whether `length` pushes in a row would all go within the room, and
  // `length` pops in a row would all be plain (none shrinking, none on an
  // empty stack); then the Unchecked forms do them.
  [[gnu::always_inline]] bool RoomFor(uint32_t length) const { return uint64_t{count_} + length <= room_; }
  [[gnu::always_inline]] bool PlainPops(uint32_t length) const {
    return uint64_t{count_} + 1 >= uint64_t{popFrom_} + length;
  }
  [[gnu::always_inline]] void PushUnchecked(uint32_t value) { elements_[count_++] = value; }
  [[gnu::always_inline]] uint32_t PopUnchecked() { return elements_[--count_]; }

 private:
  uint32_t *elements_ = nullptr;
  uint32_t count_ = 0;
  uint32_t room_ = 0;
  uint32_t popFrom_ = 1;
};

}  // namespace orbelrt
