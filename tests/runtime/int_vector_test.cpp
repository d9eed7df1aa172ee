// IntVector: order, empty pops, chunk growth and shrink, depth limit.
#include <gtest/gtest.h>

#include "int_vector.h"

namespace orbelrt {
namespace {

TEST(IntVector, PushesPopInReverseOrderAndEmptyPopsYieldZero) {
  IntVector v;
  EXPECT_EQ(v.Chunk(), 512u);
  for (uint32_t i = 1; i <= 513; ++i) ASSERT_TRUE(v.Push(i * 3));
  EXPECT_EQ(v.Count(), 513u);
  for (uint32_t i = 513; i >= 1; --i) ASSERT_EQ(v.Pop(), i * 3);
  EXPECT_EQ(v.Pop(), 0u);
  EXPECT_EQ(v.Count(), 0u);
}

TEST(IntVector, GrowsAndShrinksOneChunkAtATime) {
  IntVector v;
  for (uint32_t i = 0; i < 512; ++i) v.Push(i);
  EXPECT_EQ(v.Capacity(), 512u);
  v.Push(512);  // the 513th push adds a chunk
  EXPECT_EQ(v.Capacity(), 1024u);
  while (v.Count() > 512) v.Pop();
  EXPECT_EQ(v.Capacity(), 1024u);
  v.Pop();  // starts with 512 held: no shrink yet
  EXPECT_EQ(v.Capacity(), 1024u);
  EXPECT_EQ(v.Pop(), 510u);  // starts with 511 held: back to one chunk
  EXPECT_EQ(v.Capacity(), 512u);
  while (v.Count() > 0) v.Pop();
  EXPECT_EQ(v.Capacity(), 512u);  // never below one chunk
}

TEST(IntVector, CustomChunkAndClear) {
  IntVector v(4);
  for (uint32_t i = 0; i < 9; ++i) v.Push(i);
  EXPECT_EQ(v.Capacity(), 12u);
  v.Clear();
  EXPECT_EQ(v.Count(), 0u);
  EXPECT_EQ(v.Capacity(), 4u);
  EXPECT_EQ(v.Pop(), 0u);
  v.Push(77);
  EXPECT_EQ(v.Pop(), 77u);
}

TEST(IntVector, PushBeyondTheDepthLimitFailsAndKeepsTheContent) {
  IntVector v(4, 8);
  for (uint32_t i = 0; i < 8; ++i) ASSERT_TRUE(v.Push(i));
  EXPECT_FALSE(v.Push(99));
  EXPECT_EQ(v.Count(), 8u);
  EXPECT_EQ(v.Pop(), 7u);
  EXPECT_TRUE(v.Push(100));
  EXPECT_EQ(v.Pop(), 100u);
}

}  // namespace
}  // namespace orbelrt
