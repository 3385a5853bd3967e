// The two cuts of a feature class's text made by line rather than by syntax
// node: the line that holds the class name, and the class's whole text,
// dedented to the left margin.
//
// Lines end as Python's do, at "\n", "\r\n" or a lone "\r"; a leading
// byte-order mark is no part of the first line. Offsets are byte offsets
// into `text` on character boundaries, as the parser gives them. Pure
// functions; safe on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pyparser/token.h"

namespace nolra_ast {

// The line that holds the byte at `name_start`, without its line end (the
// "\r" of a "\r\n" stays inside).
pyparser::TextRange definition_line_range(std::string_view text, uint32_t name_start);

// The class's text from the start of its first decorator's line (or of its
// own first line) to the end of the line of its last statement, line end
// included, with the indentation common to its non-blank lines removed.
// Blank lines become bare line endings; every ending is kept as written.
std::string class_source_text(std::string_view text, pyparser::TextRange class_range,
                              std::optional<uint32_t> first_decorator_start);

}  // namespace nolra_ast
