/*
 * Recognises decorators by local name, using an import map keyed by module and then by imported
 * symbol, and gives the source locations of a call's keyword names and values.
 * feature_decorator_names and resolver_decorator_names build name sets from that map.
 * find_matching_decorator takes one of those sets and picks a decorator whose plain or called name
 * is in it. keyword_location_maps works on its own, from the file's text and one call's keywords.
 */
#include "decorator_matching.h"

#include <string>

namespace nolra_ast {
namespace {

// The identifier a decorator is recognised by: its expression's own plain
// name, or the plain name it calls; null for any other expression.
const pyparser::Name* candidate_name(const pyparser::Expr& expression) {
  if (const auto* name = pyparser::dyn_cast<pyparser::Name>(&expression)) return name;
  if (const auto* call = pyparser::dyn_cast<pyparser::Call>(&expression)) {
    return pyparser::dyn_cast<pyparser::Name>(call->func);
  }
  return nullptr;
}

}  // namespace

// Unions the local names of every listed symbol under every listed module; absent modules or
// symbols are skipped, and duplicates collapse in the set. Example: a map holding "nolra" →
// "online" → {"online", "ol"}, with modules {"nolra", "nolra.features"} and symbols {"online",
// "offline"}, gives {"online", "ol"}.
TextSet collect_import_names_for_symbols_from_map(const ImportMap& imports,
                                                  std::initializer_list<std::string_view> modules,
                                                  std::initializer_list<std::string_view> symbols) {
  TextSet names;
  for (const std::string_view module : modules) {
    const auto by_symbol = imports.find(module);
    if (by_symbol == imports.end()) continue;
    for (const std::string_view symbol : symbols) {
      const auto local_names = by_symbol->second.find(symbol);
      if (local_names == by_symbol->second.end()) continue;
      names.insert(local_names->second.begin(), local_names->second.end());
    }
  }
  return names;
}

TextSet feature_decorator_names(const ImportMap& imports) {
  return collect_import_names_for_symbols_from_map(imports, {"nolra.features"}, {"features"});
}

TextSet resolver_decorator_names(const ImportMap& imports) {
  return collect_import_names_for_symbols_from_map(imports, {"nolra", "nolra.features"},
                                                   {"online", "offline", "stream"});
}

const pyparser::Decorator* find_matching_decorator(
    const pyparser::Seq<pyparser::Decorator*>& decorators, const TextSet& names,
    const pyparser::Module& module) {
  // An empty set means the names were never imported, so no decorator can match and the list is
  // not walked.
  if (names.empty()) return nullptr;
  for (const pyparser::Decorator* decorator : decorators) {
    const pyparser::Name* name = candidate_name(*decorator->expression);
    // Only the first match in source order is returned; later matching decorators are ignored.
    if (name != nullptr && names.contains(module.text(*name))) return decorator;
  }
  return nullptr;
}

// For each named keyword, the name's own span is found by searching the text between the keyword's
// start and its value's start.
KeywordLocationMaps keyword_location_maps(const pyparser::Seq<pyparser::Keyword*>& keywords,
                                          const ExtractionSource& source) {
  KeywordLocationMaps maps;
  const std::string_view text = source.text();
  for (const pyparser::Keyword* keyword : keywords) {
    // A `**mapping` keyword has no name and gets no entry.
    if (!keyword->arg) continue;
    const uint32_t keyword_start = keyword->start;
    const uint32_t value_start = keyword->value->start;
    // Guards the substr below: the value must start after the keyword and inside the text.
    if (keyword_start >= value_start || value_start > text.size()) continue;
    // The name as the parser gives it; a normalised identifier is not found
    // as written, and the keyword is then left out.
    const std::string_view name = source.identifier(keyword->arg);
    const std::string_view searched = text.substr(keyword_start, value_start - keyword_start);
    // Example: `ttl = 5` with the keyword at 10 and the value at 16 searches "ttl = ", finds 0,
    // and gives the name range [10, 13).
    const size_t found = searched.find(name);
    if (found == std::string_view::npos) continue;
    const auto name_start = static_cast<uint32_t>(keyword_start + found);
    const auto name_end = static_cast<uint32_t>(name_start + name.size());
    if (auto location = source.location(pyparser::TextRange{name_start, name_end})) {
      // A repeated keyword name keeps the last occurrence's locations.
      maps.names.insert_or_assign(std::string(name), std::move(*location));
    }
    if (auto location = source.location(*keyword->value)) {
      maps.values.insert_or_assign(std::string(name), std::move(*location));
    }
  }
  return maps;
}

}  // namespace nolra_ast
