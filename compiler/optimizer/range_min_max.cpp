/*
 * Builds a tree holding the smallest and largest value under each node, so that a query reads few
 * nodes. Low and High climb from the leaves; FirstOutside descends from the root, node 1. The
 * constructor fills the tree and the queries only read it.
 */
#include "range_min_max.h"

#include <algorithm>

namespace orbelc {

RangeMinMax::RangeMinMax(const std::vector<int64_t> &values) {
  while (leaves_ < values.size()) leaves_ *= 2;
  // Padding leaves keep these extremes, which alter no minimum or maximum and pass as inside any
  // bounds.
  low_.assign(2 * leaves_, INT64_MAX);
  high_.assign(2 * leaves_, INT64_MIN);
  for (size_t i = 0; i < values.size(); ++i) low_[leaves_ + i] = high_[leaves_ + i] = values[i];
  for (size_t node = leaves_ - 1; node >= 1; --node) {
    low_[node] = std::min(low_[2 * node], low_[2 * node + 1]);
    high_[node] = std::max(high_[2 * node], high_[2 * node + 1]);
  }
}

int64_t RangeMinMax::Low(size_t first, size_t last) const {
  int64_t result = INT64_MAX;
  // An odd first is a right child whose parent also covers earlier positions, so it is taken
  // alone: with 4 leaves, [1, 4) reads nodes 5 and 3.
  for (first += leaves_, last += leaves_; first < last; first /= 2, last /= 2) {
    if (first & 1) result = std::min(result, low_[first++]);
    if (last & 1) result = std::min(result, low_[--last]);
  }
  return result;
}

int64_t RangeMinMax::High(size_t first, size_t last) const {
  int64_t result = INT64_MIN;
  for (first += leaves_, last += leaves_; first < last; first /= 2, last /= 2) {
    if (first & 1) result = std::max(result, high_[first++]);
    if (last & 1) result = std::max(result, high_[--last]);
  }
  return result;
}

size_t RangeMinMax::FirstOutside(size_t first, size_t last, int64_t low, int64_t high) const {
  return FirstOutside(1, 0, leaves_, first, last, low, high);
}

size_t RangeMinMax::FirstOutside(size_t node, size_t nodeFirst, size_t nodeLast, size_t first, size_t last,
                                 int64_t low, int64_t high) const {
  if (nodeLast <= first || last <= nodeFirst) return kNone;
  if (low_[node] >= low && high_[node] <= high) return kNone;
  if (nodeLast - nodeFirst == 1) return nodeFirst;
  const size_t middle = (nodeFirst + nodeLast) / 2;
  const size_t left = FirstOutside(2 * node, nodeFirst, middle, first, last, low, high);
  // The left half's outside value may lie before first, so the right half is still tried.
  return left != kNone ? left : FirstOutside(2 * node + 1, middle, nodeLast, first, last, low, high);
}

}  // namespace orbelc
