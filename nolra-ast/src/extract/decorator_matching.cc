#include "extract/decorator_matching.h"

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

nolra_utils::TextSet collect_import_names_for_symbols_from_map(
    const ImportMap& imports, std::initializer_list<std::string_view> modules,
    std::initializer_list<std::string_view> symbols) {
  nolra_utils::TextSet names;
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

nolra_utils::TextSet feature_decorator_names(const ImportMap& imports) {
  return collect_import_names_for_symbols_from_map(imports, {"nolra.features"}, {"features"});
}

nolra_utils::TextSet resolver_decorator_names(const ImportMap& imports) {
  return collect_import_names_for_symbols_from_map(imports, {"nolra", "nolra.features"},
                                                   {"online", "offline", "stream"});
}

const pyparser::Decorator* find_matching_decorator(
    const pyparser::Seq<pyparser::Decorator*>& decorators, const nolra_utils::TextSet& names,
    const pyparser::Module& module) {
  if (names.empty()) return nullptr;
  for (const pyparser::Decorator* decorator : decorators) {
    const pyparser::Name* name = candidate_name(*decorator->expression);
    if (name != nullptr && names.contains(module.text(*name))) return decorator;
  }
  return nullptr;
}

}  // namespace nolra_ast
