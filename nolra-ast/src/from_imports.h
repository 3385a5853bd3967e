// The one rule by which a file's imports bind names for the analysis: a
// top-level absolute `from M import N [as A]` binds the local name A (or N)
// to N of M. Relative imports (leading dots), plain imports, and imports
// nested in any statement bind nothing here. The import map of a parsed
// file and the recognition of the nolra decorators both follow it.
//
// Pure; safe on any thread.
#pragma once

#include <string_view>

#include "pyparser/ast.h"
#include "pyparser/parser.h"

namespace nolra_ast {

// Calls `visit(module, name, local_name)` for every name that the rule
// binds, in source order: M, N, and A or, without an alias, N. A star
// import is the name "*".
template <class Visit>
void for_each_from_import(const pyparser::Module& module, Visit&& visit) {
  for (const pyparser::Stmt* statement : module.body()) {
    const auto* from_import = pyparser::dyn_cast<pyparser::ImportFrom>(statement);
    if (from_import == nullptr || from_import->level() > 0 || !from_import->module) continue;
    const std::string_view from = module.text(from_import->module);
    for (const pyparser::Alias* alias : from_import->names) {
      visit(from, module.text(alias->name),
            module.text(alias->asname ? alias->asname : alias->name));
    }
  }
}

}  // namespace nolra_ast
