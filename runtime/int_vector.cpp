#include "int_vector.h"

#include <cstdlib>
#include <cstring>
#include <utility>

namespace orbelrt {

IntVector::IntVector(uint32_t chunk, uint32_t depthLimit)
    : chunk_(chunk == 0 ? 512 : chunk), depthLimit_(depthLimit) {
  elements_ = static_cast<uint32_t *>(std::calloc(chunk_, sizeof(uint32_t)));
  capacity_ = elements_ ? chunk_ : 0;
  room_ = capacity_;
}

IntVector::~IntVector() { std::free(elements_); }

// The limit is checked when a chunk is added: the depth stops at the limit
// rounded up to whole chunks (kMaxStackDepth is a whole number of them).
bool IntVector::PushGrowing(uint32_t value) {
  if (count_ >= countCap_) return false;
  if (count_ >= capacity_) {
    if (count_ >= depthLimit_ || static_cast<uint64_t>(capacity_) + chunk_ > 0xFFFFFFFFu) return false;
    const uint32_t grown = capacity_ + chunk_;
    auto *resized = static_cast<uint32_t *>(std::realloc(elements_, sizeof(uint32_t) * grown));
    if (resized == nullptr) return false;
    elements_ = resized;
    capacity_ = grown;
  }
  SetCountCap(countCap_);
  elements_[count_++] = value;
  return true;
}

uint32_t IntVector::PopShrinking() {
  const uint32_t shrunk = capacity_ - chunk_;
  // A failed shrink keeps the larger block; nothing is lost.
  if (auto *resized = static_cast<uint32_t *>(std::realloc(elements_, sizeof(uint32_t) * shrunk))) {
    elements_ = resized;
    capacity_ = shrunk;
    SetCountCap(countCap_);
  }
  return elements_[--count_];
}

void IntVector::Clear() {
  count_ = 0;
  if (capacity_ > chunk_ || elements_ == nullptr) {
    std::free(elements_);
    elements_ = static_cast<uint32_t *>(std::calloc(chunk_, sizeof(uint32_t)));
    capacity_ = elements_ ? chunk_ : 0;
  }
  SetCountCap(countCap_);
}

void IntVector::Swap(IntVector &other) noexcept {
  std::swap(elements_, other.elements_);
  std::swap(chunk_, other.chunk_);
  std::swap(depthLimit_, other.depthLimit_);
  std::swap(capacity_, other.capacity_);
  std::swap(count_, other.count_);
  std::swap(room_, other.room_);
  std::swap(countCap_, other.countCap_);
}

// Whole chunks, at least one, as the pushes would have left them.
bool IntVector::Assign(const uint32_t *values, uint32_t count) {
  if (count > depthLimit_) return false;
  const uint64_t chunks = count == 0 ? 1 : (uint64_t{count} + chunk_ - 1) / chunk_;
  const uint64_t capacity = chunks * chunk_;
  if (capacity > 0xFFFFFFFFu) return false;
  auto *elements = static_cast<uint32_t *>(std::malloc(sizeof(uint32_t) * capacity));
  if (elements == nullptr) return false;
  if (count != 0) std::memcpy(elements, values, sizeof(uint32_t) * count);
  std::free(elements_);
  elements_ = elements;
  capacity_ = static_cast<uint32_t>(capacity);
  count_ = count;
  SetCountCap(countCap_);
  return true;
}

}  // namespace orbelrt
