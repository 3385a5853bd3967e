// Unicode white space (the characters with the White_Space property) in
// UTF-8 text: trimming and splitting.
//
// Pure functions on valid UTF-8; safe on any number of threads.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace nolra_utils {

// Length in bytes of the White_Space character that starts `text`, or 0.
size_t leading_white_space_length(std::string_view text);

// `text` without White_Space characters at either end.
std::string_view trim_white_space(std::string_view text);

// The non-empty pieces of `text` between White_Space characters, in order.
std::vector<std::string_view> split_white_space(std::string_view text);

}  // namespace nolra_utils
