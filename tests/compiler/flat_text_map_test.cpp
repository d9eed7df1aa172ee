// FlatTextMap: the label table of a load. Lookups against a std::map on the
// same operations, key views that survive growth, long and empty keys.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "flat_text_map.h"

namespace orbelc::testing {
namespace {

TEST(FlatTextMap, AgreesWithAnOrderedMapThroughGrowthAndClear) {
  FlatTextMap<int32_t> map;
  std::map<std::string, int32_t> model;
  std::mt19937 random(11);
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 20000; ++i) {
      // Names of a few shapes, many of them repeated.
      const int n = int(random() % 30000);
      std::string key = (n % 3 == 0 ? "f" : n % 3 == 1 ? "___annon__label__num_" : "loop_") + std::to_string(n / 3);
      const auto [entry, added] = map.try_emplace(key, i);
      const auto [expected, expectedAdded] = model.try_emplace(key, i);
      ASSERT_EQ(added, expectedAdded) << key;
      EXPECT_EQ(entry->second, expected->second) << key;  // a repeated key keeps its first value
      EXPECT_EQ(entry->first, key);
    }
    ASSERT_EQ(map.size(), model.size());
    for (const auto &[key, value] : model) {
      ASSERT_NE(map.find(key), nullptr) << key;
      EXPECT_EQ(map.at(key), value);
    }
    for (const char *missing : {"", "f", "loop_", "g1", "___annon__label__num_99999"})
      EXPECT_EQ(map.count(missing), model.count(missing)) << missing;
    // Views handed out before growth still read their keys.
    std::vector<std::string_view> views;
    for (const auto &entry : map) views.push_back(entry.first);
    map.reserve(map.size() * 4);
    size_t k = 0;
    for (const auto &entry : map) EXPECT_EQ(entry.first, views[k++]);
    map.clear();
    model.clear();
    EXPECT_TRUE(map.empty());
    EXPECT_EQ(map.find("f1"), nullptr);
  }
}

TEST(FlatTextMap, LongAndEmptyKeys) {
  FlatTextMap<int32_t> map;
  const std::string longKey(200000, 'x');  // longer than a key block
  EXPECT_TRUE(map.try_emplace(longKey, 1).second);
  EXPECT_TRUE(map.try_emplace("", 2).second);
  EXPECT_TRUE(map.try_emplace("after", 3).second);
  EXPECT_EQ(map.at(longKey), 1);
  EXPECT_EQ(map.at(""), 2);
  EXPECT_EQ(map.at("after"), 3);
  EXPECT_FALSE(map.try_emplace(std::string(longKey), 4).second);
  EXPECT_THROW(map.at("none"), std::out_of_range);
}

}  // namespace
}  // namespace orbelc::testing
