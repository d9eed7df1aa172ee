/*
 * Appends each text to the last block at a running offset and opens a new block when the rest is
 * too small.
 */
#include "text_store.h"

#include <algorithm>

namespace orbelc {

std::string_view TextStore::Keep(std::initializer_list<std::string_view> pieces) {
  size_t size = 0;
  for (std::string_view piece : pieces) size += piece.size();
  // The extra byte is for the NUL. A 70000-byte text exceeds kBlockBytes, so it gets a block of
  // exactly 70001 bytes.
  if (blocks_.empty() || capacity_ - used_ < size + 1) {
    capacity_ = std::max(kBlockBytes, size + 1);
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(capacity_));
    used_ = 0;
  }
  char *const begin = blocks_.back().get() + used_;
  char *end = begin;
  for (std::string_view piece : pieces) end = std::copy(piece.begin(), piece.end(), end);
  *end = '\0';
  used_ += size + 1;
  return std::string_view(begin, size);
}

void TextStore::Clear() {
  blocks_.clear();
  used_ = capacity_ = 0;
}

}  // namespace orbelc
