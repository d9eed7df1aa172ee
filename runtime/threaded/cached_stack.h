// The data stack's count as the threaded interpreter holds it during a
// run: in a local (a machine register), so a run of pushes or pops is not
// one long chain of loads and stores of the count through memory. The rest
// of the stack (its storage, room, capacity) is read from the IntVector,
// where nothing on the fast paths changes it: only the count is kept
// apart, which costs the interpreter one register.
//
// The IntVector stays the stack's owner: Store writes the count back before
// anything else may look at the stack (a stop, a call of the host, the
// memory limit's accounting, a push that must grow, a pop that shrinks),
// Load takes it up again afterwards, since any of those may have changed it.
#pragma once

#include <cstdint>

#include "int_vector.h"

namespace orbelrt {

class CachedStack {
public:
  [[gnu::always_inline]] void Load(const IntVector &stack) {
    count_ = stack.count_;
  }
  [[gnu::always_inline]] void Store(IntVector &stack) const {
    stack.count_ = count_;
  }
  uint32_t Count() const { return count_; }

  // False, with nothing changed, where IntVector::PushWithinCapacity would be.
  [[gnu::always_inline]] bool Push(IntVector &stack, uint32_t value) {
    if (count_ >= stack.room_)
      return false;
    stack.elements_[count_++] = value;
    return true;
  }
  // False, with nothing changed, where IntVector::Pop would find the stack
  // empty or shrink it: the caller stores, pops the IntVector and loads.
  [[gnu::always_inline]] bool Pop(const IntVector &stack, uint32_t *value) {
    if (!PlainPops(stack, 1))
      return false;
    *value = stack.elements_[--count_];
    return true;
  }

  // Whether `length` pushes in a row would all go within the room, and
  // `length` pops in a row would all be plain (none on an empty stack, none
  // shrinking it: IntVector::Pop shrinks when the count is below the
  // capacity of one chunk fewer); then the Unchecked forms do them.
  [[gnu::always_inline]] bool RoomFor(const IntVector &stack,
                                      uint32_t length) const {
    return uint64_t{count_} + length <= stack.room_;
  }
  [[gnu::always_inline]] bool PlainPops(const IntVector &stack,
                                        uint32_t length) const {
    if (count_ < length)
      return false;
    const uint32_t last = count_ - length + 1; // the count the last pop finds
    return stack.capacity_ <= stack.chunk_ ||
           last >= stack.capacity_ - stack.chunk_;
  }
  [[gnu::always_inline]] void PushUnchecked(IntVector &stack, uint32_t value) {
    stack.elements_[count_++] = value;
  }
  [[gnu::always_inline]] uint32_t PopUnchecked(const IntVector &stack) {
    return stack.elements_[--count_];
  }

private:
  uint32_t count_ = 0;
};

} // namespace orbelrt
