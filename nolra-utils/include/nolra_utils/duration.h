// Duration texts such as "1h30m" to numbers and back.
//
// All functions are pure and may run on any number of threads at once.
// Failures are values: a parse yields its count or the duration failure
// message, never an exception.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "nolra_utils/result.h"

namespace nolra_utils {

// A parse outcome: the count, or the message of make_error().
using DurationResult = Result<int64_t, std::string>;

// "all" and "infinity": one hundred years of 365 days.
inline constexpr int64_t kInfiniteDurationMs = 3153600000000;
inline constexpr double kInfiniteDurationSeconds = 3153600000.0;

// Signed milliseconds of a text like "1h30m", "- 1h", "1d1ms", "all".
DurationResult parse_duration_ms(std::string_view s);

// parse_duration_ms() divided by 1000, truncated toward zero.
DurationResult parse_duration_s(std::string_view s);

// 93784.5 -> "1d2h3m4s500ms"; 3153600000 or more -> "infinity".
std::string seconds_to_duration_string(double total_seconds);

// The one failure message of both parsers.
std::string make_error(std::string_view input, std::string_view component);

}  // namespace nolra_utils
