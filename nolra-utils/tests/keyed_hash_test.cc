/*
 * Tests the keyed hash: the 2-4 variant against fixed expected values, the 1-3 variant for
 * sensitivity to the keys, the length and a single bit, the per-process keys and random bytes
 * drawn from the system, and TextMap and TextSet looked up by string_view.
 */
#include "nolra_utils/keyed_hash.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <numeric>
#include <string>
#include <string_view>

namespace nolra_utils {
namespace {

// Key 00..0f as in the reference implementation's test vectors.
constexpr HashKeys kReferenceKeys{0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL};

// Holds the bytes 0, 1, ..., 63, so passing data() with length n hashes the first n of them.
std::array<unsigned char, 64> counting_bytes() {
  std::array<unsigned char, 64> bytes;
  std::iota(bytes.begin(), bytes.end(), 0);
  return bytes;
}

TEST(SipHash, MatchesTheReferenceVectorsOfSipHash24) {
  const auto message = counting_bytes();
  // Messages 00, 00 01, ..., of lengths 0, 7, 8 and 15 (tail handling and
  // whole blocks).
  EXPECT_EQ((siphash<2, 4>(kReferenceKeys, message.data(), 0)), 0x726fdb47dd0e0e31ULL);
  EXPECT_EQ((siphash<2, 4>(kReferenceKeys, message.data(), 7)), 0xab0200f58b01d137ULL);
  EXPECT_EQ((siphash<2, 4>(kReferenceKeys, message.data(), 8)), 0x93f5f5799a932462ULL);
  EXPECT_EQ((siphash<2, 4>(kReferenceKeys, message.data(), 15)), 0xa129ca6149be45e5ULL);
}

TEST(SipHash, DependsOnKeysAndEveryByte) {
  const auto message = counting_bytes();
  // Each comparison below changes exactly one input against this 20-byte base: the keys, the
  // length or one bit.
  const uint64_t base = siphash<1, 3>(kReferenceKeys, message.data(), 20);
  EXPECT_NE(base, (siphash<1, 3>(HashKeys{1, 2}, message.data(), 20)));
  EXPECT_NE(base, (siphash<1, 3>(kReferenceKeys, message.data(), 19)));
  auto changed = message;
  // With 20 bytes, made of two 8-byte blocks and a 4-byte tail, byte 17 falls in the tail.
  changed[17] ^= 1;
  EXPECT_NE(base, (siphash<1, 3>(kReferenceKeys, changed.data(), 20)));
}

TEST(RandomKeys, DrawnOncePerProcessFromTheSystem) {
  const HashKeys first = process_hash_keys();
  // Calling the function a second time must return the same keys, not draw new ones.
  const HashKeys again = process_hash_keys();
  EXPECT_EQ(first.k0, again.k0);
  EXPECT_EQ(first.k1, again.k1);
  EXPECT_FALSE(first.k0 == 0 && first.k1 == 0);

  std::array<unsigned char, 32> a{}, b{};
  fill_random_bytes(a.data(), a.size());
  fill_random_bytes(b.data(), b.size());
  // Two independent 32-byte draws match only by negligible chance, so equality is treated as a
  // failure.
  EXPECT_NE(a, b);
}

TEST(TextMap, LooksUpByStringViewAndCopiesIndependently) {
  TextMap<int> map;
  map["alpha"] = 1;
  map.emplace("beta", 2);
  const std::string_view key = "alpha";
  ASSERT_NE(map.find(key), map.end());
  EXPECT_EQ(map.find(key)->second, 1);
  // Looks up by string_view without building a std::string; the missing key gives a count of 0.
  EXPECT_EQ(map.count(std::string_view("gamma")), 0u);

  TextMap<int> copy = map;
  // Changing the copy leaves the original at 1, which shows the copy holds its own entries.
  copy["alpha"] = 10;
  EXPECT_EQ(map.at("alpha"), 1);
  EXPECT_EQ(copy, (TextMap<int>{{"alpha", 10}, {"beta", 2}}));

  // The duplicate "x" collapses into one element, which leaves a size of 2.
  TextSet set{"x", "y", "x"};
  EXPECT_EQ(set.size(), 2u);
  EXPECT_TRUE(set.contains(std::string_view("y")));
}

}  // namespace
}  // namespace nolra_utils
