#include "pyparser/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace pyparser {
namespace {

constexpr size_t kValid = std::string_view::npos;

TEST(Utf8, FindsTheFirstByteThatIsNotWellFormed) {
  struct Case {
    std::string_view bytes;
    size_t invalid_at;
  };
  const Case cases[] = {
      {"", kValid},
      {"plain ascii\n", kValid},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80 \xE2\x82\xAC", kValid},  // é, 😀, €
      {"\xEF\xBB\xBFx", kValid},                              // byte-order mark
      {"\xF4\x8F\xBF\xBF", kValid},                           // U+10FFFF
      {"\xED\x9F\xBF", kValid},                               // U+D7FF
      {"ok then \xFF", 8},
      {"\x80", 0},              // lone continuation
      {"\xC0\x80", 0},          // overlong NUL
      {"\xE0\x80\xAF", 0},      // overlong "/"
      {"\xF0\x8F\xBF\xBF", 0},  // overlong U+FFFF
      {"\xED\xA0\x80", 0},      // surrogate U+D800
      {"\xF4\x90\x80\x80", 0},  // above U+10FFFF
      {"\xE2\x82", 0},          // truncated at the end
      {"a\xE2\x82x", 1},        // truncated mid-text
  };
  for (const Case& c : cases) {
    EXPECT_EQ(find_invalid_utf8(c.bytes), c.invalid_at)
        << ::testing::PrintToString(std::string(c.bytes));
  }
}

// Runs of ASCII are skipped a word at a time; what follows them is checked
// byte by byte wherever the run ends.
TEST(Utf8, ChecksWhatFollowsLongAsciiRuns) {
  for (size_t run : {7u, 8u, 31u, 32u, 33u, 70u}) {
    const std::string ascii(run, 'a');
    EXPECT_EQ(find_invalid_utf8(ascii + "\xFF" + ascii), run) << run;
    EXPECT_EQ(find_invalid_utf8(ascii + "\xC3\xA9" + ascii + "\xED\xA0\x80"), 2 * run + 2) << run;
    EXPECT_EQ(find_invalid_utf8(ascii + "\xC3\xA9" + ascii), kValid) << run;
  }
}

}  // namespace
}  // namespace pyparser
