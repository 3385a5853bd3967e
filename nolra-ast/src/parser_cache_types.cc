/*
 * Fills an ImportMap from one from-import, skipping relative imports and imports without a module.
 */
#include "parser_cache_types.h"

#include <string>

namespace nolra_ast {

void add_from_import(ImportMap& imports, std::optional<std::string_view> module, uint32_t level,
                     std::span<const ImportedName> names) {
  if (level > 0 || !module) return;
  TextMap<TextSet>& by_name = imports[std::string(*module)];
  for (const ImportedName& imported : names) {
    // `from m import a, a as b` gives m → a → {a, b}.
    by_name[std::string(imported.name)].emplace(imported.as_name.value_or(imported.name));
  }
}

}  // namespace nolra_ast
