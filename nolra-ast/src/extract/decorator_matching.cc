#include "extract/decorator_matching.h"

#include <algorithm>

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
  auto listed = [](std::initializer_list<std::string_view> list, std::string_view text) {
    return std::find(list.begin(), list.end(), text) != list.end();
  };
  nolra_utils::TextSet names;
  for (const pyparser::Stmt* statement : module.body()) {
    const auto* from_import = pyparser::dyn_cast<pyparser::ImportFrom>(statement);
    if (from_import == nullptr || from_import->level() > 0 || !from_import->module) continue;
    if (!listed(modules, module.text(from_import->module))) continue;
    for (const pyparser::Alias* alias : from_import->names) {
      if (!listed(symbols, module.text(alias->name))) continue;
      names.emplace(module.text(alias->asname ? alias->asname : alias->name));
    }
  }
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
  if (names.empty()) return nullptr;
  for (const pyparser::Decorator* decorator : decorators) {
    const pyparser::Name* name = candidate_name(*decorator->expression);
    if (name != nullptr && names.contains(module.text(*name))) return decorator;
  }
  return nullptr;
}

}  // namespace nolra_ast
