/*
 * Builds two maps for a call's keywords, both keyed by the normalised keyword name: one to where
 * the name stands, one to where the value stands. A `**mapping` argument has no name and is
 * skipped. set_call_keywords overwrites a record's pair of maps with them.
 */
#include "extract/keyword_locations.h"

#include <string>
#include <utility>

namespace nolra_ast {

KeywordLocationMaps keyword_location_maps(const pyparser::Seq<pyparser::Keyword*>& keywords,
                                          const ExtractionSource& source) {
  std::vector<LocationMap::Entry> names, values;
  names.reserve(keywords.size());
  values.reserve(keywords.size());
  for (const pyparser::Keyword* keyword : keywords) {
    if (!keyword->arg) continue;
    // Keyed as Python names the keyword (NFKC-normalised), placed where the
    // name stands as written.
    const std::string_view name = source.identifier(keyword->arg);
    // Each map is filled on its own, so a keyword whose name or value has no location is missing
    // from that map only.
    if (auto location = source.location(keyword->arg.range())) {
      names.emplace_back(std::string(name), std::move(*location));
    }
    if (auto location = source.location(*keyword->value)) {
      values.emplace_back(std::string(name), std::move(*location));
    }
  }
  // last_wins keeps the later entry of a repeated name, so `f(a=1, a=2)` maps "a" to the value
  // `2`.
  return {LocationMap::last_wins(std::move(names)), LocationMap::last_wins(std::move(values))};
}

void set_call_keywords(const pyparser::Call& call, const ExtractionSource& source,
                       LocationMap& names, LocationMap& values) {
  KeywordLocationMaps maps = keyword_location_maps(call.keywords, source);
  names = std::move(maps.names);
  values = std::move(maps.values);
}

}  // namespace nolra_ast
