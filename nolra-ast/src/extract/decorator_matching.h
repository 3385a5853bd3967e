// Recognising the nolra decorators.
//
// A decorator is recognised by name binding alone: only through a local name
// that a top-level `from M import N [as A]` of the same file binds to the
// decorator's own name in the right module. Nothing is evaluated, and
// attributes (`nolra.online`), plain imports, star imports and relative
// imports never count.
//
// Pure functions over one file's immutable data; safe on any thread.
#pragma once

#include <initializer_list>
#include <string_view>

#include "nolra_utils/keyed_hash.h"
#include "pyparser/ast.h"
#include "pyparser/parser.h"

namespace nolra_ast {

// Every local name that the module's top-level `from M import N [as A]`
// statements bind to one of `symbols` of one of `modules`, by the rule of
// from_imports.h: what the module's import map holds for them, read from
// the tree.
nolra_utils::TextSet import_names_for_symbols(const pyparser::Module& module,
                                              std::initializer_list<std::string_view> modules,
                                              std::initializer_list<std::string_view> symbols);

// Local names of `features` from `nolra.features` (not from `nolra`).
nolra_utils::TextSet feature_decorator_names(const pyparser::Module& module);

// Local names of `online`, `offline` and `stream` from `nolra` or
// `nolra.features`.
nolra_utils::TextSet resolver_decorator_names(const pyparser::Module& module);

// The first decorator, in source order, that is a plain name in `names` or a
// call of such a plain name; null when none is.
const pyparser::Decorator* find_matching_decorator(
    const pyparser::Seq<pyparser::Decorator*>& decorators, const nolra_utils::TextSet& names,
    const pyparser::Module& module);

}  // namespace nolra_ast
