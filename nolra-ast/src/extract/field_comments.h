// The comment block written directly above a feature-class field, and what
// it says about the field:
//
//   # Age of the user in years.     -> description
//   # :owner: growth-team           -> owner
//   # :tags: pii, core              -> tags "pii", "core"
//   age: int
//
// Only own-line comments count; a comment behind code neither belongs to a
// block nor breaks one. A block is a run of such comments on consecutive
// lines, and it belongs to a field when its last line is the line right
// above the field statement's first line.
//
// Pure functions over one file's immutable data; safe on any thread.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "extract/extraction_source.h"
#include "nolra_utils/keyed_hash.h"
#include "pyparser/ast.h"

namespace nolra_ast {

struct FieldCommentMetadata {
  // The block's cleaned lines joined with "\n"; present, possibly empty,
  // whenever a block belongs to the field.
  std::optional<std::string> comment;
  // The lines that are neither owner nor tags lines; absent when only white
  // space would remain.
  std::optional<std::string> description;
  // After the last ":owner:" marker, trimmed; may be empty.
  std::optional<std::string> owner;
  // The words of every ":tags:" line, in order, duplicates kept.
  std::vector<std::string> tags;

  bool operator==(const FieldCommentMetadata&) const = default;
};

// Field name -> metadata of the block above it; a name without an entry has
// the empty metadata.
using FieldCommentMap = nolra_utils::TextMap<FieldCommentMetadata>;

// A comment's text without its leading "#"s, trimmed: "##  Title " -> "Title".
std::string_view clean_comment_text(std::string_view comment);

// The metadata of one block, given the cleaned texts of its comments.
FieldCommentMetadata metadata_of_block(std::span<const std::string_view> cleaned_lines);

// A class-body statement that declares a field, with the field's name.
struct FieldStatement {
  const pyparser::Stmt* statement;
  std::string_view name;
};

// The comment map of one class: `class_range` is the class statement's range
// (from its first decorator), `fields` its field statements in source order.
// When several statements of one name have blocks, the last one's counts.
FieldCommentMap collect_field_comment_metadata(const ExtractionSource& source,
                                               pyparser::TextRange class_range,
                                               std::span<const FieldStatement> fields);

// The map's entry for `name`, or the empty metadata.
const FieldCommentMetadata& metadata_for(const FieldCommentMap& comments, std::string_view name);

}  // namespace nolra_ast
