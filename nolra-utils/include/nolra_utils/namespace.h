// Class-name snake casing and "::"-separated namespaced names.
//
// Both functions are pure and never fail. They may be called from any number
// of threads at once: the only shared state is three compiled regular
// expressions, built once per process on first use and read-only afterwards.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nolra_utils {

// "XMLParser" -> "xml_parser", "UserFeatures" -> "user_features".
// Inserts underscores at word boundaries with three regex passes, then applies
// the Unicode default full lower-case mapping (Final_Sigma included).
std::string to_snake_case(std::string_view name);

// Snake-cases every non-empty "::"-separated piece of `namespace_`, appends
// `name` unchanged when present and non-empty, and joins with "::":
// ("Outer::InnerNs", "UserFeatures") -> "outer::inner_ns::UserFeatures".
std::string build_namespaced_name(std::optional<std::string_view> namespace_,
                                  std::optional<std::string_view> name);

}  // namespace nolra_utils
