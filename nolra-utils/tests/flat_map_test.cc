/*
 * Tests FlatMap: building it from entries where a later entry with the same key replaces an
 * earlier one, lookup, insertion and order-insensitive equality. It also tests Picked and
 * PickedMap, which view elements of an existing vector by position without copying them. A
 * std::map serves as the reference result.
 */
#include "nolra_utils/flat_map.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace nolra_utils {
namespace {

// Copies the entries into a std::map, so comparisons ignore the order in which FlatMap stores
// them.
std::map<std::string, int> sorted(const FlatMap<int>& map) {
  return std::map<std::string, int>(map.begin(), map.end());
}

TEST(FlatMap, LastEntryOfEachKeyWinsAtAnySize) {
  using Entries = std::vector<FlatMap<int>::Entry>;
  EXPECT_TRUE(FlatMap<int>::last_wins({}).empty());
  // Pairwise up to kMaxPairwiseEntries, by sorting past it.
  for (const size_t count : {size_t{2}, FlatMap<int>::kMaxPairwiseEntries,
                             FlatMap<int>::kMaxPairwiseEntries + 1, size_t{100}}) {
    SCOPED_TRACE(count);
    Entries entries;
    std::map<std::string, int> expected;
    for (size_t i = 0; i < count; ++i) {
      // i % 7 repeats seven keys; with count 100, the last entry for "k3" is i = 94, since 94 % 7
      // is 3 and 101 lies past the end.
      const std::string key = "k" + std::to_string(i % 7);
      entries.emplace_back(key, static_cast<int>(i));
      expected[key] = static_cast<int>(i);
    }
    const FlatMap<int> map = FlatMap<int>::last_wins(entries);
    EXPECT_EQ(map.size(), expected.size());
    EXPECT_EQ(sorted(map), expected);
  }
}

TEST(FlatMap, FindsAddsAndCompares) {
  FlatMap<int> map;
  map["x"] = 1;
  map["y"] = 2;
  map["x"] = 3;
  EXPECT_EQ(map.size(), 2u);
  EXPECT_EQ(map.at("x"), 3);
  EXPECT_TRUE(map.contains("y"));
  EXPECT_FALSE(map.contains("z"));
  // Looking up a missing key with at() throws InvariantFailure rather than inserting the key.
  EXPECT_THROW((void)map.at("z"), InvariantFailure);
  // Equal whatever the order of the entries.
  EXPECT_EQ(map, FlatMap<int>::last_wins({{"y", 2}, {"x", 3}}));
  EXPECT_FALSE(map == FlatMap<int>::last_wins({{"y", 2}, {"x", 1}}));
}

TEST(Picked, ViewsElementsByPosition) {
  const std::vector<std::string> all = {"a", "b", "c"};
  const std::vector<uint32_t> positions = {2, 0, 2};
  const Picked<std::string> picked(all, positions);
  EXPECT_EQ(std::vector<std::string>(picked.begin(), picked.end()),
            (std::vector<std::string>{"c", "a", "c"}));
  // Equal addresses show that picked[0] refers to the element all[2] itself, not to a copy.
  EXPECT_EQ(&picked[0], &all[2]);  // no copy

  const FlatMap<uint32_t> names = FlatMap<uint32_t>::last_wins({{"first", 0}, {"last", 2}});
  // Each name's position selects an element of all: "last" maps to 2, which gives "c".
  const PickedMap<std::string> by_name(names, all);
  EXPECT_EQ(by_name.at("last"), "c");
  std::map<std::string, std::string> entries;
  for (const auto& [name, value] : by_name) entries.emplace(name, value);
  EXPECT_EQ(entries, (std::map<std::string, std::string>{{"first", "a"}, {"last", "c"}}));
}

}  // namespace
}  // namespace nolra_utils
