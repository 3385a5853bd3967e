/*
 * Turns duration texts such as "1h30m" or "-5m" into signed milliseconds, and whole and fractional
 * seconds back into such texts. A text is first looked up whole in a table of common durations.
 * Otherwise it is read as an optional "-" and then components, each a run of ASCII digits followed
 * by a unit from kUnits, with each unit allowed only once. Totals beyond 64 bits are refused.
 * Every failure is returned as a message built by make_error that quotes the input and the
 * component that failed; parse_duration_s reuses the millisecond parse.
 */
#include "nolra_utils/duration.h"

#include <array>
#include <cmath>
#include <limits>
#include <optional>

#include "nolra_utils/white_space.h"

namespace nolra_utils {
namespace {

constexpr std::string_view kDocumentationBase = "https://docs.example.com";

// Entries match only the exact text, so "1h " with a trailing space misses here and goes on to the
// parser.
struct ExactDuration {
  std::string_view text;
  int64_t milliseconds;
};

// The common texts, answered before any parsing.
constexpr std::array<ExactDuration, 32> kExactDurations = {{
    {"", 0},
    {"0s", 0},
    {"1s", 1000},
    {"50s", 50000},
    {"1m", 60000},
    {"200s", 200000},
    {"5m", 300000},
    {"10m", 600000},
    {"15m", 900000},
    {"20m", 1200000},
    {"30m", 1800000},
    {"1h", 3600000},
    {"2h", 7200000},
    {"12h", 43200000},
    {"1d", 86400000},
    {"24h", 86400000},
    {"2d", 172800000},
    {"48h", 172800000},
    {"3d", 259200000},
    {"5d", 432000000},
    {"7d", 604800000},
    {"1w", 604800000},
    {"10d", 864000000},
    {"14d", 1209600000},
    {"30d", 2592000000},
    {"45d", 3888000000},
    {"60d", 5184000000},
    {"90d", 7776000000},
    {"100d", 8640000000},
    {"365d", 31536000000},
    {"all", kInfiniteDurationMs},
    {"infinity", kInfiniteDurationMs},
}};

struct Unit {
  std::string_view text;
  int64_t milliseconds;
};

// "ms" comes before "m": an "m" directly followed by "s" is always "ms".
constexpr std::array<Unit, 6> kUnits = {{
    {"w", 604800000},
    {"d", 86400000},
    {"h", 3600000},
    {"ms", 1},
    {"m", 60000},
    {"s", 1000},
}};

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Returns the first unit in kUnits whose text is a prefix of `text`, so the table's order decides
// between "ms" and "m". For "5min", "m" matches here and the "i" after it is refused later.
const Unit* unit_at(std::string_view text) {
  for (const Unit& unit : kUnits) {
    if (text.substr(0, unit.text.size()) == unit.text) return &unit;
  }
  return nullptr;
}

// Value of a run of ASCII digits, or nothing when it exceeds INT64_MAX.
std::optional<int64_t> parse_digits(std::string_view digits) {
  int64_t value = 0;
  for (char c : digits) {
    const int64_t digit = c - '0';
    // Checks value * 10 + digit <= INT64_MAX without overflowing. At value 922337203685477580,
    // digit 7 passes and gives INT64_MAX, while digit 8 exceeds (INT64_MAX - 8) / 10 and yields
    // nothing.
    if (value > (std::numeric_limits<int64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::optional<int64_t> lookup_exact(std::string_view s) {
  for (const ExactDuration& entry : kExactDurations) {
    if (entry.text == s) return entry.milliseconds;
  }
  return std::nullopt;
}

DurationResult failure(std::string_view input, std::string_view component) {
  return make_error(input, component);
}

}  // namespace

std::string make_error(std::string_view input, std::string_view component) {
  std::string message = "The duration '";
  message += input;
  message += "' contained a component '";
  message += component;
  message +=
      "' that could not be parsed. Please use a valid duration, like '10m', '1h', or '1h30m'. "
      "Read more at ";
  message += kDocumentationBase;
  message += "/api-docs#Duration";
  return message;
}

DurationResult parse_duration_ms(std::string_view s) {
  if (std::optional<int64_t> exact = lookup_exact(s)) return *exact;
  // Input made only of white space fails and names the whole input. Passing this check also means
  // `s` is non-empty, so reading s[0] next is in range.
  if (trim_white_space(s).empty()) return failure(s, s);

  size_t position = 0;
  const bool negative = s[0] == '-';
  if (negative) position = 1;

  // The rest: from the failing component's first character to the end,
  // trimmed of white space.
  auto rest_from = [s](size_t start) { return trim_white_space(s.substr(start)); };

  // kUnits has six entries, so every unit's bit fits in eight bits.
  uint8_t units_used = 0;  // bit i: kUnits[i] already read
  bool any_component = false;
  int64_t total = 0;
  while (true) {
    while (position < s.size() && s[position] == ' ') ++position;
    if (position == s.size()) {
      if (any_component) break;
      // For example "-" or "-  ": the sign is followed by no component.
      return failure(s, s);  // nothing but the sign and spaces
    }
    const size_t component_start = position;
    // A component must start with a digit, so "h" or "-x" fails here, naming everything from that
    // point on.
    if (!is_ascii_digit(s[position])) return failure(s, rest_from(component_start));
    size_t digits_end = position;
    while (digits_end < s.size() && is_ascii_digit(s[digits_end])) ++digits_end;
    const std::string_view digits = s.substr(position, digits_end - position);
    const std::optional<int64_t> number = parse_digits(digits);
    // Only the digits are named when they overflow, not the unit after them.
    if (!number) return failure(s, digits);
    // Digits with no unit, as in "90", fail and name "90".
    if (digits_end == s.size()) return failure(s, rest_from(component_start));

    const Unit* unit = unit_at(s.substr(digits_end));
    if (unit == nullptr) return failure(s, rest_from(component_start));
    // The bit's index is the unit's position in kUnits: "h" is bit 2 and "m" is bit 4.
    const auto unit_bit = static_cast<uint8_t>(1u << (unit - kUnits.data()));
    // A repeated unit fails, so "1m2m" names "2m".
    if (units_used & unit_bit) return failure(s, rest_from(component_start));
    const size_t unit_end = digits_end + unit->text.size();
    // A letter directly after the unit fails, as in "5min" or "2hours". A digit after the unit
    // starts the next component, as in "1h30m". Any other character fails at the digit check on
    // the next pass.
    if (unit_end < s.size() && is_ascii_letter(s[unit_end])) {
      return failure(s, rest_from(component_start));
    }

    // A total beyond 64 bits is refused rather than wrapped around.
    int64_t amount = 0;
    // For example "15250284453w" overflows the multiplication. When it does, the whole input is
    // named.
    if (__builtin_mul_overflow(*number, unit->milliseconds, &amount) ||
        __builtin_add_overflow(total, amount, &total)) {
      return failure(s, s);
    }
    units_used |= unit_bit;
    any_component = true;
    position = unit_end;
    if (position == s.size()) break;
  }
  // total is never negative and at most INT64_MAX, so negating it cannot overflow.
  return negative ? -total : total;
}

DurationResult parse_duration_s(std::string_view s) {
  DurationResult result = parse_duration_ms(s);
  if (!result.ok()) return result;
  // For example "-1500ms" gives -1500 ms, which becomes -1 s.
  return result.value() / 1000;  // truncates toward zero
}

namespace {

// The whole part of `value` as a uint64_t, never undefined: the fraction is
// dropped (toward zero), NaN, zero and negative values (-infinity among them)
// give 0, and values from 2^64 up (+infinity among them) give the largest
// uint64_t.
uint64_t saturating_to_u64(double value) {
  if (std::isnan(value) || value <= 0) return 0;
  // 2^64 is exactly representable as a double. Converting a value at or above it to uint64_t would
  // be undefined, so the maximum is returned instead.
  if (value >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(value);
}

void append_part(std::string& out, uint64_t value, const char* unit) {
  out += std::to_string(value);
  out += unit;
}

}  // namespace

// Splits the whole seconds into d, h, m and s, leaving out units that are zero, then appends the
// rounded leftover milliseconds. For example 5400.25 gives "1h30m250ms", -90 gives "-1m30s", and 0
// gives the empty text.
std::string seconds_to_duration_string(double total_seconds) {
  const double x = total_seconds;
  if (x >= kInfiniteDurationSeconds) return "infinity";

  std::string out;
  if (x < 0) out = "-";
  const double a = std::fabs(x);
  const uint64_t n = saturating_to_u64(a);

  if (n >= 86400) append_part(out, n / 86400, "d");
  uint64_t r = n % 86400;
  if (r >= 3600) append_part(out, r / 3600, "h");
  r %= 3600;
  if (r >= 60) append_part(out, r / 60, "m");
  // r is below 3600 here, so r % 60 is the seconds left after the minutes.
  if (r % 60 != 0) append_part(out, r % 60, "s");

  const double fraction_ms = (a - static_cast<double>(n)) * 1000.0;
  const uint64_t ms = saturating_to_u64(std::round(fraction_ms));
  if (ms != 0) append_part(out, ms, "ms");
  return out;
}

}  // namespace nolra_utils
