// Feature classes: the classes decorated with `features` (imported from
// `nolra.features`), with their namespace, decorator keywords, dedented
// source and fields.
//
//   from nolra.features import features
//
//   @features(name="users")
//   class User:
//       # :owner: growth
//       age: int = feature(max_staleness="1d")
//
// A field is a statement directly in the class body that assigns one plain
// name, annotated or not. Pure functions over one file's immutable data;
// safe on any thread.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "extract/extraction_source.h"
#include "extract/field_comments.h"
#include "nolra_ast/records.h"
#include "pyparser/ast.h"

namespace nolra_ast {

// The name a class-body statement declares: the plain-name target of an
// assignment with one target, or of an annotated assignment; none for any
// other statement (chained, tuple, attribute or augmented assignments...).
std::optional<std::string_view> feature_field_name(const pyparser::Stmt& statement,
                                                   const pyparser::Module& module);

// A field record with its name, location and comment metadata, and nothing
// else yet.
FeatureFieldAST new_feature_field_ast(std::string_view field_name, Location field_name_location,
                                      const FieldCommentMetadata& metadata);

// The feature classes among `class_defs`, in that order. A class whose name,
// definition line or decorator has no location is left out. Throws
// InvariantFailure "field name location should exist" when a field's name
// gets no location although its class's name did.
std::vector<FeatureClassAST> collect_feature_class_asts(
    const ExtractionSource& source, const std::vector<const pyparser::ClassDef*>& class_defs,
    const nolra_utils::SharedText& module);

}  // namespace nolra_ast
