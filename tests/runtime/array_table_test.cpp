// ArrayTable: handles, bounds, stale handles, limits, release.
#include <gtest/gtest.h>

#include "array_table.h"

namespace orbelrt {
namespace {

TEST(ArrayTable, ElementsStartZeroAndKeepWhatIsSet) {
  ArrayTable t;
  uint32_t h = t.Create(10);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(t.Get(h, 9), 0u);
  t.Set(h, 9, 7);
  EXPECT_EQ(t.Get(h, 9), 7u);
  EXPECT_EQ(t.LiveElements(), 10u);
}

TEST(ArrayTable, OutOfRangeAndUnknownHandlesTouchNothing) {
  ArrayTable t;
  uint32_t h = t.Create(4);
  uint32_t other = t.Create(4);
  // This value is a canary: a write that spills out of h, or is accepted for a wrong handle, could
  // change it.
  t.Set(other, 0, 55);
  for (uint32_t index : {4u, 5u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
    t.Set(h, index, 1);
    EXPECT_EQ(t.Get(h, index), 0u) << index;
  }
  // Zero is what Create returns on failure, h + 2 must match neither array made here, and the last
  // value keeps h's low 24 bits but changes the high ones.
  for (uint32_t bogus : {0u, 0xFFFFFFFFu, 0x00FFFFFFu, h + 2, h | 0x01000000u}) {
    t.Set(bogus, 0, 9);
    EXPECT_EQ(t.Get(bogus, 0), 0u) << bogus;
    EXPECT_FALSE(t.Release(bogus)) << bogus;
  }
  EXPECT_EQ(t.Get(other, 0), 55u);
}

TEST(ArrayTable, StaleHandlesStayStaleWhenTheSlotIsReused) {
  ArrayTable t;
  uint32_t first = t.Create(3);
  t.Set(first, 0, 11);
  EXPECT_TRUE(t.Release(first));
  EXPECT_FALSE(t.Release(first));  // second afree
  uint32_t second = t.Create(3);
  EXPECT_NE(second, first);
  // The low 24 bits pick the slot, so the two handles can differ only in the top 8 bits, which is
  // how the old one is told apart.
  EXPECT_EQ(second & 0xFFFFFFu, first & 0xFFFFFFu) << "the slot is reused";
  t.Set(first, 0, 99);
  EXPECT_EQ(t.Get(second, 0), 0u);
  EXPECT_EQ(t.Get(first, 0), 0u);
  EXPECT_EQ(t.LiveCount(), 1u);
}

TEST(ArrayTable, EmptyArraysAndLimits) {
  ArrayTable t;
  uint32_t empty = t.Create(0);
  EXPECT_NE(empty, 0u);
  EXPECT_EQ(t.Get(empty, 0), 0u);
  EXPECT_TRUE(t.Release(empty));

  EXPECT_EQ(t.Create(0xFFFFFFFFu), 0u);
  EXPECT_EQ(t.Create(static_cast<uint32_t>(kMaxArrayElements) + 1), 0u);
  uint32_t big = t.Create(static_cast<uint32_t>(kMaxArrayElements / 2));
  ASSERT_NE(big, 0u);
  // Each request fits alone, but half plus half plus one is one element over, so Create must also
  // count what is live.
  EXPECT_EQ(t.Create(static_cast<uint32_t>(kMaxArrayElements / 2) + 1), 0u) << "total beyond the limit";
  EXPECT_TRUE(t.Release(big));
  EXPECT_EQ(t.LiveElements(), 0u);
}

TEST(ArrayTable, ClearReleasesEverything) {
  ArrayTable t;
  // The handles are dropped, so only Clear can release these 1600 elements.
  for (int i = 0; i < 100; ++i) t.Create(16);
  EXPECT_EQ(t.LiveCount(), 100u);
  t.Clear();
  EXPECT_EQ(t.LiveCount(), 0u);
  EXPECT_EQ(t.LiveElements(), 0u);
}

}  // namespace
}  // namespace orbelrt
