// The records of extracted definitions, as lookups hand them out.
//
// Every record is a plain value that owns all it holds: copying one makes a
// deep, independent copy. Maps iterate in an unspecified order (see
// keyed_hash.h). Fields are declared in the order in which Python shows them.
//
// Thread-safety: like any value type. A FileRecords is shared read-only
// between threads once built and is never changed.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "nolra_ast/locations.h"
#include "nolra_utils/keyed_hash.h"

namespace nolra_ast {

// Keyword name -> location of the name, or of the value, in a call.
using LocationMap = nolra_utils::TextMap<Location>;

// One field assigned in the body of a feature class.
struct FeatureFieldAST {
  std::string field_name;
  Location field_name_location;
  // The own-line comment block right above the field, and what it holds.
  std::optional<std::string> comment;
  std::optional<std::string> description;
  std::optional<std::string> owner;
  std::vector<std::string> tags;
  // Absent for a plain assignment.
  std::optional<Location> annotation;
  std::optional<Location> feature_call;
  // Keywords of the assigned call; empty when the value is not a call.
  LocationMap kwarg_names;
  LocationMap kwargs;
};

// One class carrying the `features` decorator.
struct FeatureClassAST {
  std::string module;
  std::string namespace_;
  std::string class_name;
  // From the line of the first decorator to the class's last line, dedented.
  std::string source;
  Location class_name_location;
  Location class_definition_location;
  Location decorator_location;
  LocationMap kwarg_names;
  LocationMap kwargs;
  // One entry per field name; `annotations` keeps every annotated field in
  // source order, duplicates included, as separate copies.
  nolra_utils::TextMap<FeatureFieldAST> fields;
  std::vector<FeatureFieldAST> annotations;
};

// One parameter of a function.
struct FunctionArgAST {
  std::string arg_name;
  // The name with its annotation, default excluded.
  Location arg_location;
  std::optional<Location> annotation;
};

// One function definition, resolver or not.
struct ResolverAST {
  std::string module;
  std::string resolver_name;
  Location resolver_name_location;
  // Present exactly for resolvers: the first resolver decorator, and the
  // keywords of its call.
  std::optional<Location> decorator_location;
  LocationMap kwarg_names;
  LocationMap kwargs;
  // Decorator keyword whose value is a dict display -> string key -> location
  // of the key, or of the value.
  nolra_utils::TextMap<LocationMap> kwarg_dict_key_names;
  nolra_utils::TextMap<LocationMap> kwarg_dict_values;
  std::vector<std::string> args_in_order;
  nolra_utils::TextMap<FunctionArgAST> args;
  std::optional<Location> return_annotation;
  // Only without a return annotation: the colon after the parameter list.
  std::optional<Location> missing_return_annotation;
  std::vector<Location> return_statements;
  std::optional<Location> body;
  std::optional<Location> return_arg;
};

// The extracted definitions of one file, outer before inner. Every record
// carries the file's module name.
struct FileRecords {
  std::vector<FeatureClassAST> feature_classes;
  std::vector<ResolverAST> functions;
  // Copies of the elements of `functions` that carry a resolver decorator.
  std::vector<ResolverAST> resolvers;
};

}  // namespace nolra_ast
