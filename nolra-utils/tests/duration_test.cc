/*
 * Table-driven checks of duration texts. parse_duration_ms and parse_duration_s turn text into a
 * signed count or into an error that make_error builds around the offending component, and
 * seconds_to_duration_string writes seconds back as text. Each refused case compares the whole
 * message, so the component the parser blames is pinned exactly.
 */
#include "nolra_utils/duration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace nolra_utils {
namespace {

TEST(MakeError, FullMessage) {
  EXPECT_EQ(make_error("1h30", "30"),
            "The duration '1h30' contained a component '30' that could not be parsed. Please use "
            "a valid duration, like '10m', '1h', or '1h30m'. Read more at "
            "https://docs.example.com/api-docs#Duration");
}

struct Accepted {
  std::string input;
  int64_t milliseconds;
};

TEST(ParseDurationMs, Accepted) {
  // "all" and "infinity" are 36500 days, 3153600000000 ms. Units may come in any order, so
  // "1d1h1m1s1ms1w" sums 604800000+86400000+3600000+60000+1000+1 = 694861001. Leading zeros do not
  // push a number past the 64-bit limit.
  const Accepted cases[] = {
      {"", 0},
      {"all", 3153600000000},
      {"infinity", 3153600000000},
      {"365d", 31536000000},
      {"1h30m", 5400000},
      {"30m1h", 5400000},
      {" 1h", 3600000},
      {"1h ", 3600000},
      {" 1h ", 3600000},
      {"- 1h", -3600000},
      {"-1h30m", -5400000},
      {"1m1ms", 60001},
      {"1ms1m", 60001},
      {"1d1h1m1s1ms1w", 694861001},
      {"2w", 1209600000},
      {"0001h", 3600000},
      {"-0s", 0},
      {"1h 30m", 5400000},
      {"9223372036854775807ms", 9223372036854775807},
      {"-9223372036854775807ms", -9223372036854775807},
      {"00000000000000000000009223372036854775807ms", 9223372036854775807},
  };
  for (const auto& c : cases) {
    const DurationResult result = parse_duration_ms(c.input);
    ASSERT_TRUE(result.ok()) << "input: '" << c.input << "': " << result.error();
    EXPECT_EQ(result.value(), c.milliseconds) << "input: '" << c.input << "'";
  }
}

struct Refused {
  std::string input;
  std::string component;
};

TEST(ParseDurationMs, RefusedWithComponent) {
  // A repeated unit, a bare number, an upper-case unit or an unknown suffix blames that piece. A
  // number past 9223372036854775807 blames its digits alone, while a sum that overflows blames the
  // whole text. A leading tab is refused with "1h" although a leading space is accepted, and a
  // trailing tab, newline or ideographic space blames an empty component.
  const Refused cases[] = {
      {"0", "0"},
      {"1", "1"},
      {"1h30", "30"},
      {"1h1h", "1h"},
      {"1h 1h", "1h"},
      {"1h,30m", ",30m"},
      {"1h -30m", "-30m"},
      {"-1h-30m", "-30m"},
      {"1.5h", "1.5h"},
      {"1H", "1H"},
      {"1W", "1W"},
      {"1hr", "1hr"},
      {"1mo", "1mo"},
      {"1msx", "1msx"},
      {"1 h", "1 h"},
      {"+1h", "+1h"},
      {"--1h", "-1h"},
      {" -1h", "-1h"},
      {"-", "-"},
      {"- ", "- "},
      {"   ", "   "},
      {"\t1h", "1h"},
      {"1h\t", ""},
      {"1h\n", ""},
      {"\xC2\xA0", "\xC2\xA0"},  // only non-space white space
      {"1h\xE3\x80\x80", ""},    // trailing ideographic space is trimmed from the rest
      {"ALL", "ALL"},
      {" all", "all"},
      {"all ", "all"},
      {"Infinity", "Infinity"},
      {"1h\xC3\xA9", "\xC3\xA9"},
      {"9223372036854775808s", "9223372036854775808"},
      {"1h 99999999999999999999999m", "99999999999999999999999"},
      // Totals beyond 64 bits are refused with the whole text, never wrapped.
      {"9223372036854775807s", "9223372036854775807s"},
      {"9223372036854775w", "9223372036854775w"},
      {"9223372036854775807ms 1s", "9223372036854775807ms 1s"},
  };
  for (const auto& c : cases) {
    const DurationResult result = parse_duration_ms(c.input);
    ASSERT_FALSE(result.ok()) << "input: '" << c.input << "' gave " << result.value();
    EXPECT_EQ(result.error(), make_error(c.input, c.component)) << "input: '" << c.input << "'";
  }
}

// Whole seconds are cut toward zero, so -1500ms gives -1 and -1ms gives 0. "all" gives 3153600000.
TEST(ParseDurationS, TruncatesTowardZero) {
  const Accepted cases[] = {
      {"1500ms", 1}, {"-1500ms", -1}, {"999ms", 0},        {"-1ms", 0},
      {"1999ms", 1}, {"-1999ms", -1}, {"all", 3153600000}, {"1h30m", 5400},
  };
  for (const auto& c : cases) {
    const DurationResult result = parse_duration_s(c.input);
    ASSERT_TRUE(result.ok()) << c.input;
    EXPECT_EQ(result.value(), c.milliseconds) << c.input;
  }
  const DurationResult refused = parse_duration_s("abc");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), make_error("abc", "abc"));
}

struct Written {
  double seconds;
  std::string text;
};

TEST(SecondsToDurationString, Table) {
  const double inf = std::numeric_limits<double>::infinity();
  // Days are the largest unit written, so 604800 gives "7d". 93784.5 splits as 1d (86400) + 2h
  // (7200) + 3m (180) + 4s + 500ms, and -4000000000 leaves 25600 after 46296 days, which is
  // 7h6m40s. Milliseconds are rounded once the whole seconds are taken, so 0.0005 gives "1ms",
  // 0.0004 gives "" and 59.9996 gives "59s1000ms" with no carry. From 3153600000 seconds (36500
  // days) upward the text is "infinity".
  const Written cases[] = {
      {0, ""},
      {-0.0, ""},
      {std::nan(""), ""},
      {90, "1m30s"},
      {61, "1m1s"},
      {3600, "1h"},
      {3661, "1h1m1s"},
      {86400, "1d"},
      {604800, "7d"},
      {93784.5, "1d2h3m4s500ms"},
      {-90, "-1m30s"},
      {0.5, "500ms"},
      {1.5, "1s500ms"},
      {2.675, "2s675ms"},
      {0.0005, "1ms"},
      {0.0004, ""},
      {-0.0004, "-"},
      {59.9996, "59s1000ms"},
      {3153599999.9, "36499d23h59m59s900ms"},
      {3153600000, "infinity"},
      {1e300, "infinity"},
      {inf, "infinity"},
      {-4000000000, "-46296d7h6m40s"},
      {-1e300, "-213503982334601d7h15s18446744073709551615ms"},
      {-inf, "-213503982334601d7h15s18446744073709551615ms"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(seconds_to_duration_string(c.seconds), c.text) << "seconds: " << c.seconds;
  }
}

}  // namespace
}  // namespace nolra_utils
