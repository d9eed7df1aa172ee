// A map from names to small values for the large tables of a load (labels):
// open addressing over one array of slots that hold the hash, so a lookup
// touches one slot and, only when the hash matches, the key. Keys are kept
// in blocks that never move, so the views handed out stay valid until
// clear(). Nothing is ever removed but by clear().
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "text_hash.h"

namespace orbelc {

template <typename Value>
class FlatTextMap {
 public:
  struct Entry {
    std::string_view first;  // the key, in the map's own storage
    Value second{};
  };

  // The entry of `key`, or nullptr.
  const Entry *find(std::string_view key) const {
    if (slots_.empty()) return nullptr;
    const uint64_t hash = Hash(key);
    for (size_t at = hash & mask_;; at = (at + 1) & mask_) {
      const Slot &slot = slots_[at];
      if (slot.entry == kEmpty) return nullptr;
      if (slot.hash == hash && entries_[slot.entry].first == key) return &entries_[slot.entry];
    }
  }
  Entry *find(std::string_view key) {
    return const_cast<Entry *>(static_cast<const FlatTextMap *>(this)->find(key));
  }

  // Adds key → value unless the key is there; the entry and whether it was added.
  std::pair<Entry *, bool> try_emplace(std::string_view key, Value value) {
    if ((entries_.size() + 1) * 2 > slots_.size()) Grow((entries_.size() + 1) * 2);
    const uint64_t hash = Hash(key);
    size_t at = hash & mask_;
    for (;; at = (at + 1) & mask_) {
      const Slot &slot = slots_[at];
      if (slot.entry == kEmpty) break;
      if (slot.hash == hash && entries_[slot.entry].first == key) return {&entries_[slot.entry], false};
    }
    slots_[at] = Slot{hash, uint32_t(entries_.size())};
    entries_.push_back(Entry{Store(key), std::move(value)});
    return {&entries_.back(), true};
  }

  const Value &at(std::string_view key) const {
    const Entry *entry = find(key);
    if (!entry) throw std::out_of_range("FlatTextMap::at");
    return entry->second;
  }
  size_t count(std::string_view key) const { return find(key) ? 1 : 0; }
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  // Room for `count` entries without growing.
  void reserve(size_t count) {
    if (count * 2 > slots_.size()) Grow(count * 2);
  }
  void clear() {
    entries_.clear();
    slots_.assign(slots_.size(), Slot{});
    blocks_.clear();
    blockUsed_ = blockSize_ = 0;
  }

  // The entries in the order they were added (pointers to them change when
  // the map grows).
  const Entry *begin() const { return entries_.data(); }
  const Entry *end() const { return entries_.data() + entries_.size(); }

 private:
  static constexpr uint32_t kEmpty = 0xFFFFFFFFu;
  static constexpr size_t kBlockBytes = 1 << 16;
  struct Slot {
    uint64_t hash = 0;
    uint32_t entry = kEmpty;
  };

  static uint64_t Hash(std::string_view key) { return TextHash{}(key); }

  void Grow(size_t wanted) {
    size_t capacity = 16;
    while (capacity < wanted) capacity *= 2;
    std::vector<Slot> slots(capacity);
    const size_t mask = capacity - 1;
    for (const Slot &slot : slots_) {
      if (slot.entry == kEmpty) continue;
      size_t at = slot.hash & mask;
      while (slots[at].entry != kEmpty) at = (at + 1) & mask;
      slots[at] = slot;
    }
    slots_ = std::move(slots);
    mask_ = mask;
  }

  // A copy of the key in a block that never moves.
  std::string_view Store(std::string_view key) {
    if (key.empty()) return {};
    if (key.size() > blockSize_ - blockUsed_) {
      // Owned before the list may grow, and the sizes changed only once the
      // block is in it: an allocation failure leaks nothing and leaves the
      // map as it was.
      const size_t size = key.size() > kBlockBytes ? key.size() : kBlockBytes;
      std::unique_ptr<char[]> block(new char[size]);
      blocks_.push_back(std::move(block));
      blockSize_ = size;
      blockUsed_ = 0;
    }
    char *at = blocks_.back().get() + blockUsed_;
    std::memcpy(at, key.data(), key.size());
    blockUsed_ += key.size();
    return std::string_view(at, key.size());
  }

  std::vector<Slot> slots_;
  size_t mask_ = 0;
  std::vector<Entry> entries_;
  std::vector<std::unique_ptr<char[]>> blocks_;
  size_t blockUsed_ = 0, blockSize_ = 0;
};

}  // namespace orbelc
