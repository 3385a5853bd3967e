// What every extraction step reads of one parsed file: its text, its one
// line index, and the way its byte ranges become Locations.
//
// An ExtractionSource is built once per file by extract_file and passed by
// reference to every step, so no step builds a second line index. It only
// views the file, which must outlive it. Thread-safety: read-only; one per
// extraction.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "location_rules.h"
#include "nolra_ast/parsed_file.h"
#include "pyparser/ast.h"
#include "pyparser/source.h"

namespace nolra_ast {

// Turns a Range of the file into a Location, or nothing when none can be made.
using RangeLocator = std::function<std::optional<Location>(const Range&)>;

class ExtractionSource {
 public:
  // Locations carry the URI of the file's path (location_uri_for_path),
  // built once: a relative path is resolved once per extraction.
  ExtractionSource(const ParsedFile& file, const pyparser::LineIndex& lines);
  // Locations come from `locate`; lets tests make a location vanish midway.
  ExtractionSource(const ParsedFile& file, const pyparser::LineIndex& lines, RangeLocator locate);

  const ParsedFile& file() const { return file_; }
  std::string_view text() const { return file_.source(); }
  const pyparser::Module& module() const { return file_.module(); }
  std::string_view identifier(const pyparser::Identifier& id) const { return module().text(id); }

  Range range(pyparser::TextRange bytes) const { return range_of(lines_, bytes); }
  uint32_t line_of(uint32_t offset) const { return lines_.line_of(offset); }

  std::optional<Location> location(const Range& range) const {
    if (locate_) return locate_(range);
    if (!uri_) return std::nullopt;
    return Location{*uri_, range};
  }
  std::optional<Location> location(pyparser::TextRange bytes) const {
    return location(range(bytes));
  }
  std::optional<Location> location(const pyparser::Expr& expression) const {
    return location(expr_to_range(expression, lines_));
  }

 private:
  const ParsedFile& file_;
  const pyparser::LineIndex& lines_;
  // The file's URI, absent when its path has none; unused with `locate_`.
  std::optional<nolra_utils::SharedText> uri_;
  RangeLocator locate_;
};

}  // namespace nolra_ast
