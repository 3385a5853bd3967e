/*
 * Recognizes the Unicode White_Space characters by their UTF-8 bytes, and uses that one test to
 * trim and split text. leading_white_space_length alone knows the byte patterns: trailing
 * detection reuses it on the last one to three bytes, and splitting tests each byte position with
 * it. Every returned view points into the caller's text.
 */
#include "nolra_utils/white_space.h"

namespace nolra_utils {
namespace {

// Length of the White_Space character that ends `text`, or 0.
size_t trailing_white_space_length(std::string_view text) {
  // Such a character is at most 3 bytes long; try each possible start.
  for (size_t length = 1; length <= 3 && length <= text.size(); ++length) {
    // Example: text ending E3 80 80 fails at lengths 1 and 2, because a lone continuation byte
    // matches nothing, and it matches at length 3.
    if (leading_white_space_length(text.substr(text.size() - length)) == length) return length;
  }
  return 0;
}

}  // namespace

size_t leading_white_space_length(std::string_view text) {
  if (text.empty()) return 0;
  const auto b0 = static_cast<unsigned char>(text[0]);
  if (b0 == ' ' || (b0 >= 0x09 && b0 <= 0x0D)) return 1;
  // A C2 lead byte with a byte after it settles the answer here as 2 or 0. A C2 that is the last
  // byte falls through to the size check and gives 0.
  if (b0 == 0xC2 && text.size() >= 2) {  // U+0085, U+00A0
    const auto b1 = static_cast<unsigned char>(text[1]);
    return (b1 == 0x85 || b1 == 0xA0) ? 2 : 0;
  }
  if (text.size() < 3) return 0;
  const auto b1 = static_cast<unsigned char>(text[1]);
  const auto b2 = static_cast<unsigned char>(text[2]);
  if (b0 == 0xE1 && b1 == 0x9A && b2 == 0x80) return 3;  // U+1680
  if (b0 == 0xE2 && b1 == 0x80 &&                        // U+2000..U+200A, U+2028, U+2029, U+202F
      ((b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF)) {
    return 3;
  }
  if (b0 == 0xE2 && b1 == 0x81 && b2 == 0x9F) return 3;  // U+205F
  if (b0 == 0xE3 && b1 == 0x80 && b2 == 0x80) return 3;  // U+3000
  return 0;
}

std::string_view trim_white_space(std::string_view text) {
  while (const size_t n = leading_white_space_length(text)) text.remove_prefix(n);
  while (const size_t n = trailing_white_space_length(text)) text.remove_suffix(n);
  return text;
}

// Example: "a  b" gives "a" and "b". Runs of white space, and white space at either end, yield no
// empty pieces.
std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> pieces;
  size_t piece_start = 0;
  size_t i = 0;
  while (i < text.size()) {
    const size_t space = leading_white_space_length(text.substr(i));
    if (space == 0) {
      ++i;
      continue;
    }
    if (i > piece_start) pieces.push_back(text.substr(piece_start, i - piece_start));
    i += space;
    piece_start = i;
  }
  if (i > piece_start) pieces.push_back(text.substr(piece_start, i - piece_start));
  return pieces;
}

}  // namespace nolra_utils
