// Minimum and maximum over ranges of a fixed array of values, and the first
// value of a range that lies outside given bounds: a bottom-up segment tree
// of 2n nodes with the minimum and the maximum of every node, answering each
// in logarithmic time.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace orbelc {

class RangeMinMax {
 public:
  static constexpr size_t kNone = SIZE_MAX;

  explicit RangeMinMax(const std::vector<int64_t> &values);

  // Over the positions [first, last); INT64_MAX (INT64_MIN) when empty.
  int64_t Low(size_t first, size_t last) const;
  int64_t High(size_t first, size_t last) const;

  // The first position in [first, last) whose value lies below `low` or
  // above `high`, or kNone.
  size_t FirstOutside(size_t first, size_t last, int64_t low, int64_t high) const;

 private:
  bool Outside(size_t node, int64_t low, int64_t high) const { return low_[node] < low || high_[node] > high; }

  size_t size_;                      // leaves at size_ .. 2 size_ - 1
  std::vector<int64_t> low_, high_;  // node i combines 2i and 2i + 1
};

// Defined here so that the passes' query loops inline them.

inline RangeMinMax::RangeMinMax(const std::vector<int64_t> &values) : size_(values.size()) {
  low_.assign(2 * size_, INT64_MAX);
  high_.assign(2 * size_, INT64_MIN);
  for (size_t i = 0; i < size_; ++i) low_[size_ + i] = high_[size_ + i] = values[i];
  for (size_t node = size_; node-- > 1;) {
    low_[node] = std::min(low_[2 * node], low_[2 * node + 1]);
    high_[node] = std::max(high_[2 * node], high_[2 * node + 1]);
  }
}

inline int64_t RangeMinMax::Low(size_t first, size_t last) const {
  int64_t result = INT64_MAX;
  for (first += size_, last += size_; first < last; first /= 2, last /= 2) {
    if (first & 1) result = std::min(result, low_[first++]);
    if (last & 1) result = std::min(result, low_[--last]);
  }
  return result;
}

inline int64_t RangeMinMax::High(size_t first, size_t last) const {
  int64_t result = INT64_MIN;
  for (first += size_, last += size_; first < last; first /= 2, last /= 2) {
    if (first & 1) result = std::max(result, high_[first++]);
    if (last & 1) result = std::max(result, high_[--last]);
  }
  return result;
}

inline size_t RangeMinMax::FirstOutside(size_t first, size_t last, int64_t low, int64_t high) const {
  // The nodes that cover [first, last), left to right: those taken from the
  // left end in the order taken, then those from the right end reversed.
  // Each covers a run of consecutive leaves, so the first one with a value
  // outside holds the answer, found by descending to its leftmost such leaf.
  size_t left[128], right[64];  // at most one node per level from each end
  size_t lefts = 0, rights = 0;
  for (first += size_, last += size_; first < last; first /= 2, last /= 2) {
    if (first & 1) left[lefts++] = first++;
    if (last & 1) right[rights++] = --last;
  }
  while (rights > 0) left[lefts++] = right[--rights];
  for (size_t i = 0; i < lefts; ++i) {
    size_t node = left[i];
    if (!Outside(node, low, high)) continue;
    while (node < size_) node = Outside(2 * node, low, high) ? 2 * node : 2 * node + 1;
    return node - size_;
  }
  return kNone;
}

}  // namespace orbelc
