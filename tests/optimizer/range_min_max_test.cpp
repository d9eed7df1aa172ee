// The range min/max tree against a plain scan, on arrays of every size up to
// one above a power of two (the padding leaves) and every range of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "range_min_max.h"

namespace orbelc {
namespace {

TEST(RangeMinMax, AgreesWithAScanOnEveryRange) {
  std::mt19937 random(7);
  for (size_t size = 0; size <= 17; ++size) {
    std::vector<int64_t> values(size);
    for (int64_t &value : values) value = int64_t(random() % 21) - 10;
    const RangeMinMax tree(values);
    for (size_t first = 0; first <= size; ++first) {
      for (size_t last = first; last <= size; ++last) {
        const auto begin = values.begin() + long(first), end = values.begin() + long(last);
        EXPECT_EQ(tree.Low(first, last), first == last ? INT64_MAX : *std::min_element(begin, end));
        EXPECT_EQ(tree.High(first, last), first == last ? INT64_MIN : *std::max_element(begin, end));
        for (int64_t low : {-11, -3, 0}) {
          for (int64_t high : {-1, 4, 10}) {
            const auto outside = std::find_if(begin, end, [&](int64_t v) { return v < low || v > high; });
            const size_t expected = outside == end ? RangeMinMax::kNone : size_t(outside - values.begin());
            EXPECT_EQ(tree.FirstOutside(first, last, low, high), expected)
                << "size " << size << " [" << first << ", " << last << ") bounds " << low << ".." << high;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace orbelc
