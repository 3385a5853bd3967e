// How a file's byte offsets become the positions of its locations, through
// the parser's line index, and how its path becomes their URI (the types are
// in locations.h).
//
// The functions keep no state and may run on any number of threads at once.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "nolra_ast/locations.h"
#include "pyparser/ast.h"
#include "pyparser/source.h"

namespace nolra_ast {

// The position of a byte offset of the text that `lines` indexes: 0-based
// line, and characters (Unicode scalar values) from the line's start, a
// leading byte-order mark not counted on the first line.
Position position_of(const pyparser::LineIndex& lines, uint32_t offset);

// The positions of both ends of a byte range.
Range range_of(const pyparser::LineIndex& lines, pyparser::TextRange range);

// The range of an expression node as the parser reports it.
inline Range expr_to_range(const pyparser::Expr& expression, const pyparser::LineIndex& lines) {
  return range_of(lines, expression.range());
}

// "file://" + the path: an absolute path as written, a relative one
// canonicalised from the working directory (realpath, links resolved);
// backslashes become "/", a leading "/" is ensured, and every byte that
// RFC 3986 does not allow in a path is percent-encoded ("%" as "%25", a
// space as "%20", a non-ASCII or non-UTF-8 name byte by byte), except "?"
// and the first "#", which stay as written. Absent only when a relative
// path cannot be canonicalised. Reads the file system anew on every call
// for a relative path. Exhausted memory, the system's included, throws
// std::bad_alloc.
std::optional<std::string> location_uri_for_path(std::string_view path);

// Strict RFC 3986 check of a whole URI (scheme required). Throws
// std::bad_alloc when uriparser runs out of memory.
bool is_valid_uri(std::string_view text);

}  // namespace nolra_ast
