// Minimum and maximum over ranges of a fixed array of values, and the first
// value of a range that lies outside given bounds: a bottom-up segment tree
// of 2n nodes with the minimum and the maximum of every node, answering each
// in logarithmic time.
#pragma once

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

}  // namespace orbelc
