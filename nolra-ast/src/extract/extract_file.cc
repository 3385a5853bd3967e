#include "extract/extract_file.h"

#include <utility>

#include "extract/feature_classes.h"
#include "extract/function_records.h"
#include "pyparser/walk.h"

namespace nolra_ast {
namespace {

using pyparser::dyn_cast;

// Function records before feature classes, so that when the path stops
// resolving midway the parameters' invariant is the one reported.
FileRecords extract(const ExtractionSource& source, std::string_view module_name) {
  const DefinitionNodes definitions = collect_definition_nodes(source.file().body());
  const nolra_utils::SharedText module(module_name);
  FileRecords records;
  records.functions =
      collect_function_asts(source, definitions.function_defs, definitions.returns, module);
  records.feature_classes = collect_feature_class_asts(source, definitions.class_defs, module);
  for (uint32_t position = 0; position < records.functions.size(); ++position) {
    if (records.functions[position].decorator_location) {
      records.resolver_positions.push_back(position);
    }
  }
  return records;
}

}  // namespace

DefinitionNodes collect_definition_nodes(const pyparser::Seq<pyparser::Stmt*>& body) {
  // The walker visits an `elif` as an If statement of its own in the orelse
  // of the one before, right where its body would come, so definitions keep
  // their source order.
  DefinitionNodes definitions;
  pyparser::walk_statements(body, [&definitions](const pyparser::Stmt& statement) {
    if (const auto* class_def = dyn_cast<pyparser::ClassDef>(&statement)) {
      definitions.class_defs.push_back(class_def);
    } else if (const auto* function = dyn_cast<pyparser::FunctionDef>(&statement)) {
      definitions.function_defs.push_back(function);
    } else if (const auto* return_statement = dyn_cast<pyparser::Return>(&statement)) {
      definitions.returns.push_back(return_statement);
    }
  });
  return definitions;
}

FileRecords extract_file(const ParsedFile& file, std::string_view module) {
  const pyparser::LineIndex lines = pyparser::LineIndex::from_source_text(file.source());
  return extract(ExtractionSource(file, lines), module);
}

FileRecords extract_file(const ParsedFile& file, std::string_view module, RangeLocator locate) {
  const pyparser::LineIndex lines = pyparser::LineIndex::from_source_text(file.source());
  return extract(ExtractionSource(file, lines, std::move(locate)), module);
}

}  // namespace nolra_ast
