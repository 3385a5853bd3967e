// Helpers for the extraction tests: parse a small Python text, and compare
// locations as (start line, start character, end line, end character).
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "extract/extract_file.h"
#include "nolra_ast/parsed_file.h"
#include "nolra_ast/records.h"

namespace nolra_ast::testing {

inline constexpr std::string_view kPath = "/proj/pkg/m.py";
inline constexpr std::string_view kUri = "file:///proj/pkg/m.py";

using Span = std::array<uint32_t, 4>;

inline Span span(const Location& location) {
  const Range& r = location.range;
  return {r.start.line, r.start.character, r.end.line, r.end.character};
}

inline std::optional<Span> span(const std::optional<Location>& location) {
  if (!location) return std::nullopt;
  return span(*location);
}

// A location map with its entries sorted by name, as spans.
inline std::map<std::string, Span> spans(const LocationMap& locations) {
  std::map<std::string, Span> sorted;
  for (const auto& [name, location] : locations) sorted.emplace(name, span(location));
  return sorted;
}

template <typename Map>
std::set<std::string> keys(const Map& map) {
  std::set<std::string> sorted;
  for (const auto& entry : map) sorted.insert(entry.first);
  return sorted;
}

inline std::set<std::string> sorted(const nolra_utils::TextSet& set) {
  return {set.begin(), set.end()};
}

inline std::shared_ptr<const ParsedFile> parse(std::string_view source,
                                               std::string_view path = kPath) {
  auto parsed = ParsedFile::parse(std::string(path), std::string(source));
  if (!parsed.ok()) {
    ADD_FAILURE() << "does not parse: " << source;
    return ParsedFile::parse(std::string(path), "").value();
  }
  return std::move(parsed).value();
}

inline FileRecords extract(std::string_view source, std::string_view path = kPath) {
  return extract_file(*parse(source, path), "pkg.m");
}

// The names of `functions`, in order.
template <typename Functions>
std::vector<std::string> function_names(const Functions& functions) {
  std::vector<std::string> names;
  for (const ResolverAST& function : functions) names.push_back(function.resolver_name);
  return names;
}

// Locations as the path kPath gives them, except that a range starting on
// one of `lost_lines` gets none: locations that vanish partway through an
// extraction, which a real path, whose URI is made once per file, never does.
inline RangeLocator locator_losing_lines(std::set<uint32_t> lost_lines) {
  return [lost_lines = std::move(lost_lines)](const Range& range) -> std::optional<Location> {
    if (lost_lines.contains(range.start.line)) return std::nullopt;
    return Location{kUri, range};
  };
}

inline FileRecords extract_losing_lines(std::string_view source, std::set<uint32_t> lost_lines) {
  return extract_file(*parse(source), "pkg.m", locator_losing_lines(std::move(lost_lines)));
}

}  // namespace nolra_ast::testing
