// TextStore: the warning texts of a load. Views that survive many more
// texts (across blocks), a text longer than a block, the NUL the C
// interface reads after each, and pieces joined in order.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "text_store.h"

namespace orbelc::testing {
namespace {

TEST(TextStore, ViewsStayValidAndNulEndedAsTextsAreAdded) {
  TextStore store;
  std::vector<std::string> expected;
  std::vector<std::string_view> kept;
  for (int i = 0; i < 20000; ++i) {
    // Every thousandth text is longer than a block of its own.
    const std::string piece = i % 1000 == 7 ? std::string(70000, char('a' + i % 26)) : std::to_string(i);
    expected.push_back("line " + piece + (i % 3 == 0 ? "" : " of x"));
    kept.push_back(store.Keep({"line ", piece, i % 3 == 0 ? "" : " of x"}));
  }
  for (size_t i = 0; i < kept.size(); ++i) {
    ASSERT_EQ(kept[i], expected[i]) << i;
    ASSERT_EQ(std::strlen(kept[i].data()), kept[i].size()) << i;
  }
  EXPECT_EQ(store.Keep({}), "");
  EXPECT_EQ(*store.Keep({}).data(), '\0');
}

TEST(TextStore, KeepsTextsAgainAfterClear) {
  TextStore store;
  (void)store.Keep({"first"});
  store.Clear();
  const std::string_view again = store.Keep({"sec", "ond"});
  EXPECT_EQ(again, "second");
  EXPECT_EQ(again.data()[again.size()], '\0');
}

}  // namespace
}  // namespace orbelc::testing
