// Minimum and maximum over ranges of a fixed array of values, and the first
// value of a range that lies outside given bounds: a segment tree with the
// minimum and the maximum of every node, answering each in logarithmic time.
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
  size_t FirstOutside(size_t node, size_t nodeFirst, size_t nodeLast, size_t first, size_t last, int64_t low,
                      int64_t high) const;

  size_t leaves_ = 1;  // a power of two, at least the number of values
  std::vector<int64_t> low_, high_;  // node 1 is the root, leaves from leaves_
};

}  // namespace orbelc
