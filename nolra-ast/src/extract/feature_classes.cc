#include "extract/feature_classes.h"

#include <string>
#include <utility>

#include "extract/class_source.h"
#include "extract/decorator_matching.h"
#include "extract/keyword_locations.h"
#include "nolra_utils/invariant.h"
#include "nolra_utils/namespace.h"

namespace nolra_ast {
namespace {

using pyparser::AnnAssign;
using pyparser::Assign;
using pyparser::Call;
using pyparser::ClassDef;
using pyparser::dyn_cast;

Location field_name_location(const ExtractionSource& source, const pyparser::Expr& target) {
  std::optional<Location> location = source.location(target);
  // The class's own name got a location, and the file has one URI.
  if (!location) NOLRA_INVARIANT_FAILURE("field name location should exist");
  return std::move(*location);
}

FeatureFieldAST annotated_field(const AnnAssign& statement, const FieldStatement& field,
                                const FieldCommentMap& comments, const ExtractionSource& source) {
  FeatureFieldAST record =
      new_feature_field_ast(field.name, field_name_location(source, *statement.target),
                            metadata_for(comments, field.name));
  record.annotation = source.location(*statement.annotation);
  // Only a call counts as the feature: `x: int = 5` has none.
  if (const auto* call = dyn_cast<Call>(statement.value)) {
    record.feature_call = source.location(*call);
    set_call_keywords(*call, source, record.kwarg_names, record.kwargs);
  }
  return record;
}

FeatureFieldAST plain_field(const Assign& statement, const FieldStatement& field,
                            const FieldCommentMap& comments, const ExtractionSource& source) {
  FeatureFieldAST record =
      new_feature_field_ast(field.name, field_name_location(source, *statement.targets[0]),
                            metadata_for(comments, field.name));
  record.feature_call = source.location(*statement.value);
  if (const auto* call = dyn_cast<Call>(statement.value)) {
    set_call_keywords(*call, source, record.kwarg_names, record.kwargs);
  }
  return record;
}

std::vector<FieldStatement> field_statements(const ClassDef& class_def,
                                             const pyparser::Module& module) {
  // Only statements directly in the body: nothing under an `if`, a loop, a
  // `try` or a method declares a field of this class.
  std::vector<FieldStatement> statements;
  statements.reserve(class_def.body.size());
  for (const pyparser::Stmt* statement : class_def.body) {
    if (auto name = feature_field_name(*statement, module))
      statements.push_back({statement, *name});
  }
  return statements;
}

// The field names of a class met so far, each with the position of its
// record: found by comparing them one by one while they are few, and
// through a hash of them past that.
class FieldNames {
 public:
  using Entry = nolra_utils::FlatMap<uint32_t>::Entry;
  static constexpr size_t kNone = SIZE_MAX;
  // Up to this many names a scan is cheaper than hashing.
  static constexpr size_t kMaxScannedNames = 16;

  // Room for `capacity` names, reserved at once: the hash's keys view the
  // names, which must therefore never move.
  explicit FieldNames(size_t capacity) { entries_.reserve(capacity); }

  // The entry of `name`, or kNone.
  size_t find(std::string_view name) const {
    if (entries_.size() <= kMaxScannedNames) {
      for (size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].first == name) return i;
      }
      return kNone;
    }
    const auto found = hashed_.find(name);
    return found == hashed_.end() ? kNone : found->second;
  }

  // Adds a name that find() does not know.
  void add(std::string_view name, uint32_t position) {
    if (entries_.size() == entries_.capacity())
      NOLRA_INVARIANT_FAILURE("more field names than room");
    entries_.emplace_back(std::string(name), position);
    if (entries_.size() <= kMaxScannedNames) return;
    if (hashed_.empty()) {
      for (size_t i = 0; i < entries_.size(); ++i) hashed_.emplace(entries_[i].first, i);
    } else {
      hashed_.emplace(entries_.back().first, entries_.size() - 1);
    }
  }

  uint32_t& position(size_t entry) { return entries_[entry].second; }
  std::vector<Entry> take() && { return std::move(entries_); }

 private:
  std::vector<Entry> entries_;
  nolra_utils::TextViewMap<size_t> hashed_;
};

// Annotated statements first, whatever the source order: they are the
// first records, in source order, and the first one of a name is its record
// in `fields`; a plain assignment then only replaces that record's call and
// keywords (the last assignment wins), in a record of its own while the
// annotated one still serves in `annotations`.
void collect_fields(const ClassDef& class_def, const ExtractionSource& source,
                    FeatureClassAST& record) {
  const std::vector<FieldStatement> statements = field_statements(class_def, source.module());
  FieldCommentMap comments;
  if (!statements.empty()) {
    comments = collect_field_comment_metadata(source, class_def.range(), statements);
  }
  std::vector<FeatureFieldAST>& records = record.field_records;
  // Each statement adds at most one record.
  records.reserve(statements.size());
  record.annotation_positions.reserve(statements.size());
  FieldNames names(statements.size());
  for (const FieldStatement& field : statements) {
    if (const auto* annotated = dyn_cast<AnnAssign>(field.statement)) {
      const auto position = static_cast<uint32_t>(records.size());
      record.annotation_positions.push_back(position);
      records.push_back(annotated_field(*annotated, field, comments, source));
      if (names.find(field.name) == FieldNames::kNone) names.add(field.name, position);
    }
  }
  const size_t annotated_count = records.size();
  for (const FieldStatement& field : statements) {
    const auto* assignment = dyn_cast<Assign>(field.statement);
    if (assignment == nullptr) continue;
    FeatureFieldAST plain = plain_field(*assignment, field, comments, source);
    const size_t named = names.find(field.name);
    if (named == FieldNames::kNone) {
      names.add(field.name, static_cast<uint32_t>(records.size()));
      records.push_back(std::move(plain));
      continue;
    }
    uint32_t& position = names.position(named);
    if (position < annotated_count) {
      FeatureFieldAST changed = records[position];
      position = static_cast<uint32_t>(records.size());
      records.push_back(std::move(changed));
    }
    FeatureFieldAST& merged = records[position];
    merged.feature_call = std::move(plain.feature_call);
    merged.kwarg_names = std::move(plain.kwarg_names);
    merged.kwargs = std::move(plain.kwargs);
  }
  // `names` holds each name once already.
  record.field_positions = nolra_utils::FlatMap<uint32_t>::of_unique_keys(std::move(names).take());
}

// The decorator call's `name=` when it is one plain string literal, else the
// class name in snake case.
std::string namespace_of(const pyparser::Decorator& decorator, std::string_view class_name,
                         const pyparser::Module& module) {
  if (const auto* call = dyn_cast<Call>(decorator.expression)) {
    for (const pyparser::Keyword* keyword : call->keywords) {
      if (!keyword->arg || module.text(keyword->arg) != "name") continue;
      if (!pyparser::Module::is_single_str_literal(keyword->value)) continue;
      return module.string_value(*dyn_cast<pyparser::Constant>(keyword->value));
    }
  }
  return nolra_utils::to_snake_case(class_name);
}

std::optional<uint32_t> first_decorator_start(const ClassDef& class_def) {
  if (class_def.decorator_list.empty()) return std::nullopt;
  return class_def.decorator_list.front()->start;
}

std::optional<FeatureClassAST> feature_class_ast(const ClassDef& class_def,
                                                 const nolra_utils::TextSet& decorator_names,
                                                 const ExtractionSource& source,
                                                 const nolra_utils::SharedText& module) {
  FeatureClassAST record;
  record.class_name = std::string(source.identifier(class_def.name));
  std::optional<Location> name_location = source.location(class_def.name.range());
  if (!name_location) return std::nullopt;
  record.class_name_location = std::move(*name_location);
  std::optional<Location> line_location =
      source.location(definition_line_range(source.text(), class_def.name.start));
  if (!line_location) return std::nullopt;
  record.class_definition_location = std::move(*line_location);

  // Fields come before the decorator is looked at, so a class that is no
  // feature class still checks its field names' locations.
  collect_fields(class_def, source, record);

  const pyparser::Decorator* decorator =
      find_matching_decorator(class_def.decorator_list, decorator_names, source.module());
  if (decorator == nullptr) return std::nullopt;
  std::optional<Location> decorator_location = source.location(*decorator->expression);
  if (!decorator_location) return std::nullopt;
  record.decorator_location = std::move(*decorator_location);
  if (const auto* call = dyn_cast<Call>(decorator->expression)) {
    set_call_keywords(*call, source, record.kwarg_names, record.kwargs);
  }

  record.namespace_ = namespace_of(*decorator, record.class_name, source.module());
  record.source =
      class_source_text(source.text(), class_def.range(), first_decorator_start(class_def));
  record.module = module;
  return record;
}

}  // namespace

std::optional<std::string_view> feature_field_name(const pyparser::Stmt& statement,
                                                   const pyparser::Module& module) {
  const pyparser::Expr* target = nullptr;
  if (const auto* assignment = dyn_cast<Assign>(&statement)) {
    if (assignment->targets.size() == 1) target = assignment->targets[0];
  } else if (const auto* annotated = dyn_cast<AnnAssign>(&statement)) {
    target = annotated->target;
  }
  const auto* name = dyn_cast<pyparser::Name>(target);
  if (name == nullptr) return std::nullopt;
  return module.text(*name);
}

FeatureFieldAST new_feature_field_ast(std::string_view field_name, Location field_name_location,
                                      const FieldCommentMetadata& metadata) {
  FeatureFieldAST field;
  field.field_name = std::string(field_name);
  field.field_name_location = std::move(field_name_location);
  field.comment = metadata.comment;
  field.description = metadata.description;
  field.owner = metadata.owner;
  field.tags = metadata.tags;
  return field;
}

std::vector<FeatureClassAST> collect_feature_class_asts(
    const ExtractionSource& source, const std::vector<const pyparser::ClassDef*>& class_defs,
    const nolra_utils::SharedText& module) {
  const nolra_utils::TextSet decorator_names = feature_decorator_names(source.module());
  // Without the import no class can match; skip the walk of every class.
  if (decorator_names.empty()) return {};
  std::vector<FeatureClassAST> classes;
  for (const ClassDef* class_def : class_defs) {
    if (auto record = feature_class_ast(*class_def, decorator_names, source, module)) {
      classes.push_back(std::move(*record));
    }
  }
  return classes;
}

}  // namespace nolra_ast
