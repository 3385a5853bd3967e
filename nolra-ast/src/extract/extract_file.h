// Extraction of a parsed file's definitions: its feature classes, every
// function definition at any depth, and the resolvers among them.
//
//   FileRecords records = extract_file(*parsed, "pkg.users");
//   for (const ResolverAST& resolver : records.resolvers()) { ... }
//
// Recognition goes by the file's own top-level from-imports of the nolra
// decorators (decorator_matching.h). Every record carries Locations whose URI
// comes from the file's path, resolved once per extraction; a path that
// yields no URI (a relative path that does not resolve) gives no records, and
// no failure.
//
// Thread-safety: only reads the immutable ParsedFile; many files may be
// extracted at once. Throws nolra_utils::InvariantFailure ("function parameter
// location should exist", "field name location should exist") only when a
// given locator loses locations halfway through one extraction.
#pragma once

#include <string_view>
#include <vector>

#include "extract/extraction_source.h"
#include "file_records.h"
#include "nolra_ast/parsed_file.h"
#include "nolra_ast/records.h"
#include "pyparser/ast.h"

namespace nolra_ast {

// The class and function definitions of a file at every depth, each before
// the definitions nested in it, in source order; and its return statements
// at every depth, in source order, so that each function finds its own in
// one search instead of walking its body again.
struct DefinitionNodes {
  std::vector<const pyparser::ClassDef*> class_defs;
  std::vector<const pyparser::FunctionDef*> function_defs;
  std::vector<const pyparser::Return*> returns;
};

DefinitionNodes collect_definition_nodes(const pyparser::Seq<pyparser::Stmt*>& body);

// The feature classes, functions and resolvers of `file`, every record
// carrying `module`.
FileRecords extract_file(const ParsedFile& file, std::string_view module);

// The same, with every location made by `locate` instead of from the path.
FileRecords extract_file(const ParsedFile& file, std::string_view module, RangeLocator locate);

}  // namespace nolra_ast
