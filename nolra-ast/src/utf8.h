// UTF-8 validation of byte strings read from outside (files, paths).
//
// Pure functions; safe to call from any number of threads.
#pragma once

#include <string_view>

namespace nolra_ast {

// True when `bytes` is well-formed UTF-8 as a whole: no overlong forms, no
// surrogates (U+D800..U+DFFF), nothing above U+10FFFF, no truncated sequence.
bool is_valid_utf8(std::string_view bytes);

}  // namespace nolra_ast
