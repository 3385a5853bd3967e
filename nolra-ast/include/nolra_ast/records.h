// The records of extracted definitions, as lookups hand them out.
//
// Every record is a plain value: copying one makes a copy that is equal and
// independent (texts every location of a file carries, its URI and module,
// are shared, but never change). Maps iterate in an unspecified order, and
// == compares them whatever their order.
// Fields are declared in the order in which Python shows them; `fields` and
// `annotations` are views, since what they give is stored once in the
// record.
//
// Thread-safety: like any value type.
#pragma once

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "nolra_ast/locations.h"
#include "nolra_utils/flat_map.h"
#include "nolra_utils/shared_text.h"

namespace nolra_ast {

// Keyword name -> location of the name, or of the value, in a call.
using LocationMap = nolra_utils::FlatMap<Location>;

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

  bool operator==(const FeatureFieldAST&) const = default;
};

// One class carrying the `features` decorator.
struct FeatureClassAST {
  nolra_utils::SharedText module;
  std::string namespace_;
  std::string class_name;
  // From the line of the first decorator to the class's last line, dedented.
  std::string source;
  Location class_name_location;
  Location class_definition_location;
  Location decorator_location;
  LocationMap kwarg_names;
  LocationMap kwargs;
  // Every field record once, which the two views pick from. `fields()`
  // gives one record per field name, `annotations()` every annotated field
  // in source order, duplicates included. A name's record in `fields()` is
  // its first annotated field's, unless a plain assignment of the name
  // changed its call: that changed record is one of its own.
  std::vector<FeatureFieldAST> field_records;
  nolra_utils::FlatMap<uint32_t> field_positions;
  std::vector<uint32_t> annotation_positions;

  nolra_utils::PickedMap<FeatureFieldAST> fields() const {
    return {field_positions, field_records};
  }
  nolra_utils::Picked<FeatureFieldAST> annotations() const {
    return {field_records, annotation_positions};
  }

  bool operator==(const FeatureClassAST&) const = default;
};

// One parameter of a function.
struct FunctionArgAST {
  std::string arg_name;
  // The name with its annotation, default excluded.
  Location arg_location;
  std::optional<Location> annotation;

  bool operator==(const FunctionArgAST&) const = default;
};

// The record of every function definition, not only of resolvers, whatever
// its name says: lookups of functions and of resolvers both return it.
// `resolver_name` is the function's name; only a resolver has a
// decorator_location and decorator keywords.
struct ResolverAST {
  nolra_utils::SharedText module;
  std::string resolver_name;
  Location resolver_name_location;
  // Present exactly for resolvers: the first resolver decorator, and the
  // keywords of its call.
  std::optional<Location> decorator_location;
  LocationMap kwarg_names;
  LocationMap kwargs;
  // Decorator keyword whose value is a dict display -> string key -> location
  // of the key, or of the value.
  nolra_utils::FlatMap<LocationMap> kwarg_dict_key_names;
  nolra_utils::FlatMap<LocationMap> kwarg_dict_values;
  std::vector<std::string> args_in_order;
  nolra_utils::FlatMap<FunctionArgAST> args;
  std::optional<Location> return_annotation;
  // Only without a return annotation: the colon after the parameter list.
  std::optional<Location> missing_return_annotation;
  std::vector<Location> return_statements;
  std::optional<Location> body;
  std::optional<Location> return_arg;

  bool operator==(const ResolverAST&) const = default;
};

// The kinds of records that lookups find, each naming its record type:
// feature classes, every function definition, and the resolvers among the
// functions.
struct FeatureClasses {
  using Record = FeatureClassAST;
};
struct Functions {
  using Record = ResolverAST;
};
struct Resolvers {
  using Record = ResolverAST;
};

// Every kind, once: what walks over all kinds are made from.
using RecordKinds = std::tuple<FeatureClasses, Functions, Resolvers>;

}  // namespace nolra_ast
