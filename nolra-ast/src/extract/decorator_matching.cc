/*
 * Recognises nolra decorators straight from the parsed tree. for_each_from_import reports the
 * module's from-imports, and a local name is kept when both its source module and its imported
 * name are listed. find_matching_decorator then picks the first decorator whose plain name, or
 * whose called plain name, is in that set.
 */
#include "extract/decorator_matching.h"

#include <algorithm>

#include "from_imports.h"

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

nolra_utils::TextSet import_names_for_symbols(const pyparser::Module& module,
                                              std::initializer_list<std::string_view> modules,
                                              std::initializer_list<std::string_view> symbols) {
  // A linear search is enough here, since these lists hold at most three entries.
  auto listed = [](std::initializer_list<std::string_view> list, std::string_view text) {
    return std::find(list.begin(), list.end(), text) != list.end();
  };
  nolra_utils::TextSet names;
  for_each_from_import(
      module, [&](std::string_view from, std::string_view name, std::string_view local_name) {
        // Both must be listed: `from nolra import features as f` adds nothing to the feature
        // names, because only "nolra.features" is listed for `features`.
        if (listed(modules, from) && listed(symbols, name)) names.emplace(local_name);
      });
  return names;
}

nolra_utils::TextSet feature_decorator_names(const pyparser::Module& module) {
  return import_names_for_symbols(module, {"nolra.features"}, {"features"});
}

nolra_utils::TextSet resolver_decorator_names(const pyparser::Module& module) {
  return import_names_for_symbols(module, {"nolra", "nolra.features"},
                                  {"online", "offline", "stream"});
}

const pyparser::Decorator* find_matching_decorator(
    const pyparser::Seq<pyparser::Decorator*>& decorators, const nolra_utils::TextSet& names,
    const pyparser::Module& module) {
  // Without any imported name, no decorator can match.
  if (names.empty()) return nullptr;
  for (const pyparser::Decorator* decorator : decorators) {
    const pyparser::Name* name = candidate_name(*decorator->expression);
    // Later matching decorators are ignored.
    if (name != nullptr && names.contains(module.text(*name))) return decorator;
  }
  return nullptr;
}

}  // namespace nolra_ast
