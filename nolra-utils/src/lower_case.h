// Unicode default full lower-casing, for to_snake_case().
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace nolra_utils::internal {

// ICU's case mapping takes and returns int32_t sizes, so longer texts are
// lowered this many bytes at a time (give or take a code point). 64 MiB keeps
// the output of a piece (at most 3/2 of its input, plus two pad bytes) far
// below INT32_MAX and the scratch buffers of a huge text modest.
inline constexpr size_t kLowerCasePieceBytes = size_t{64} << 20;

// The Unicode default full lower-case mapping in the root locale (special
// casings, no language-specific rules, Final_Sigma) of `text`, computed in
// pieces of about `piece_bytes` (1 to kLowerCasePieceBytes) with the same
// result as one pass over the whole of a valid UTF-8 text. Throws
// std::bad_alloc when memory runs out.
std::string unicode_lower(std::string_view text, size_t piece_bytes = kLowerCasePieceBytes);

}  // namespace nolra_utils::internal
