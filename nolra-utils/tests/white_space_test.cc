#include "nolra_utils/white_space.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nolra_utils {
namespace {

TEST(WhiteSpace, TrimAndSplitUseTheUnicodeProperty) {
  // Tab, U+00A0, U+1680, U+2003, U+2028, U+202F, U+3000 and U+0085 are white
  // space; U+200B (zero width space) and U+FEFF are not.
  const std::string spaces =
      "\t\xC2\xA0\xE1\x9A\x80\xE2\x80\x83\xE2\x80\xA8\xE2\x80\xAF\xE3\x80\x80\xC2\x85";
  EXPECT_EQ(trim_white_space(spaces + "a b" + spaces), "a b");
  EXPECT_EQ(trim_white_space(spaces), "");
  EXPECT_EQ(trim_white_space("\xE2\x80\x8B"
                             "a\xEF\xBB\xBF"),
            "\xE2\x80\x8B"
            "a\xEF\xBB\xBF");
  EXPECT_EQ(split_white_space(spaces + "pii," + spaces + "core  x"),
            (std::vector<std::string_view>{"pii,", "core", "x"}));
  EXPECT_TRUE(split_white_space(" \n ").empty());
}

}  // namespace
}  // namespace nolra_utils
