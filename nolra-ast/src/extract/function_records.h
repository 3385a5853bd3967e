// Function records: one per function definition, with its name, parameters,
// return annotation, return statements and body, and for a resolver (a
// function decorated with `online`, `offline` or `stream` imported from
// `nolra` or `nolra.features`) the decorator and its keywords:
//
//   from nolra import online
//
//   @online(tags={"team": "growth"})
//   def get_age(user_id: User.id) -> User.age:
//       return 1
//
// Pure functions over one file's immutable data; safe on any thread.
#pragma once

#include <string_view>
#include <vector>

#include "extract/extraction_source.h"
#include "nolra_ast/records.h"
#include "pyparser/ast.h"

namespace nolra_ast {

// One ResolverAST per function definition whose name has a location, in the
// order given; a resolver has its decorator_location set. `returns` holds
// every return statement of the file, at every depth, in source order.
std::vector<ResolverAST> collect_function_asts(
    const ExtractionSource& source, const std::vector<const pyparser::FunctionDef*>& function_defs,
    const std::vector<const pyparser::Return*>& returns, const nolra_utils::SharedText& module);

}  // namespace nolra_ast
