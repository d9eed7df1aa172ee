// Where the translated code finds the fields of a stack and of the array
// table: the offsets it addresses, checked against the classes themselves.
#pragma once

#include <cstddef>
#include <cstdint>

#include "array_table.h"
#include "int_vector.h"

namespace orbelrt {

struct JitLayout {
  // IntVector
  static constexpr int32_t kStackElements = offsetof(IntVector, elements_);
  static constexpr int32_t kStackChunk = offsetof(IntVector, chunk_);
  static constexpr int32_t kStackCapacity = offsetof(IntVector, capacity_);
  static constexpr int32_t kStackRoom = offsetof(IntVector, room_);  // what a push compares the count with
  static constexpr int32_t kStackCount = offsetof(IntVector, count_);

  // ArrayTable::Slot: generation and live are read as one 16-bit word.
  using Slot = ArrayTable::Slot;
  static constexpr int32_t kSlotSize = sizeof(Slot);
  static constexpr int32_t kSlotElements = offsetof(Slot, elements);
  static constexpr int32_t kSlotLength = offsetof(Slot, length);
  static constexpr int32_t kSlotGeneration = offsetof(Slot, generation);
  static_assert(offsetof(Slot, live) == offsetof(Slot, generation) + 1 && sizeof(bool) == 1);
  static_assert(sizeof(Slot) == 16, "slot index scaled by a shift of 4");

  // The slot array of a table as it is now; it moves only when an array is
  // made or the table cleared.
  static const void *SlotData(const ArrayTable &table) { return table.slots_.data(); }
  static uint32_t SlotCount(const ArrayTable &table) { return static_cast<uint32_t>(table.slots_.size()); }
};

}  // namespace orbelrt
