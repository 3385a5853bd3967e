// Unicode helpers shared by the lexer and the string decoder (internal).
#ifndef PYPARSER_SRC_UNICODE_H_
#define PYPARSER_SRC_UNICODE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pyparser::internal {

// Decodes the scalar value at text[pos] (text must be valid UTF-8 there);
// returns its length in bytes.
inline int decode_utf8(std::string_view text, size_t pos, uint32_t* cp) {
  auto b = static_cast<unsigned char>(text[pos]);
  if (b < 0x80) {
    *cp = b;
    return 1;
  }
  if (b < 0xE0) {
    *cp = ((b & 0x1Fu) << 6) | (static_cast<unsigned char>(text[pos + 1]) & 0x3Fu);
    return 2;
  }
  if (b < 0xF0) {
    *cp = ((b & 0x0Fu) << 12) | ((static_cast<unsigned char>(text[pos + 1]) & 0x3Fu) << 6) |
          (static_cast<unsigned char>(text[pos + 2]) & 0x3Fu);
    return 3;
  }
  *cp = ((b & 0x07u) << 18) | ((static_cast<unsigned char>(text[pos + 1]) & 0x3Fu) << 12) |
        ((static_cast<unsigned char>(text[pos + 2]) & 0x3Fu) << 6) |
        (static_cast<unsigned char>(text[pos + 3]) & 0x3Fu);
  return 4;
}

// Appends the UTF-8 form of a code point; surrogates are written in the same
// three-byte form as other BMP code points.
void append_utf8(std::string& out, uint32_t cp);

bool is_xid_start(uint32_t cp);
bool is_xid_continue(uint32_t cp);
// Python's str.isprintable() for one character.
bool is_printable(uint32_t cp);

// ICU's normalizer takes int32_t sizes and holds each stretch of text that
// has no normalization boundary whole in a UTF-16 buffer of int32_t length,
// so it is given at most this many bytes at once, cut at boundaries: far
// below INT32_MAX for both. A longer stretch without a boundary cannot be
// cut, and the lexer refuses a name that holds one.
inline constexpr size_t kNfkcPieceBytes = size_t{256} << 20;

// NFKC normal form of a valid UTF-8 text, normalised in pieces of at most
// `piece_bytes` (kNfkcPieceBytes but in tests) cut at normalization
// boundaries. Exact when nfkc_fits(text, piece_bytes).
std::string nfkc(std::string_view text, size_t piece_bytes = kNfkcPieceBytes);

// Whether nfkc() can cut the valid UTF-8 text exactly: no stretch from its
// start or a normalization boundary to the next one is longer than
// `piece_bytes`.
bool nfkc_fits(std::string_view text, size_t piece_bytes = kNfkcPieceBytes);

// The code point of a Unicode character name or name alias, compared without
// regard to case, as Python's "\N{...}" escape reads it.
bool lookup_character_name(std::string_view name, uint32_t* cp);

}  // namespace pyparser::internal

#endif  // PYPARSER_SRC_UNICODE_H_
