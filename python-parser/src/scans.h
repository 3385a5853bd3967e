// The lexer's scans of byte runs (internal): indentation, a comment's line,
// an identifier and a string literal's body.
//
// Each scan is a predicate that marks the bytes where its run stops, in a
// word of eight bytes (words.h) and, where SSE2 is there, in a vector of
// sixteen; find_stop() runs any of them over a text. Tokens follow each
// other in a chain (each starts where the last ended), so a scan that finds
// the end in one step instead of a byte loop with a hard-to-predict exit
// pays off.
#ifndef PYPARSER_SRC_SCANS_H_
#define PYPARSER_SRC_SCANS_H_

#include <bit>
#include <cstdint>

#include "words.h"

namespace pyparser::internal {

// The offset of the first byte of text[p, n) that `stops` marks, or n.
// stops.in16(vector) marks a vector's bytes with a bit each; stops.in8(word)
// marks a word's bytes with their high bit, of which the lowest counts. The
// last few bytes go one at a time, each as a word whose other bytes are
// zero: in8 must mark such a word's first byte exactly, as the helpers of
// words.h do.
template <class Stops>
[[gnu::always_inline]] inline uint32_t find_stop(const unsigned char* text, uint32_t p, uint32_t n,
                                                 Stops&& stops) {
#if defined(__SSE2__)
  for (; p + 16 <= n; p += 16) {
    if (const uint32_t marks = stops.in16(load_16(text + p)))
      return p + static_cast<uint32_t>(std::countr_zero(marks));
  }
#endif
  for (; p + 8 <= n; p += 8) {
    if (const uint64_t marks = stops.in8(load_word(text + p))) return p + first_marked(marks);
  }
  while (p < n && (stops.in8(text[p]) & 0x80) == 0) ++p;
  return p;
}

// Marks the bytes of a word of 7-bit values that lie in [lo, hi] (hi below
// 0x80). Exact: no borrow crosses from one byte into the next.
constexpr uint64_t in_range(uint64_t ascii7, unsigned char lo, unsigned char hi) {
  uint64_t at_least_lo = (ascii7 | kHighBits) - kOnes * lo;
  uint64_t at_most_hi = kOnes * (hi + 0x80u) - ascii7;
  return at_least_lo & at_most_hi & kHighBits;
}

// Marks the bytes that can continue an identifier: ASCII letters, digits,
// '_' and every byte of a non-ASCII character (checked later, if any).
constexpr uint64_t identifier_bytes(uint64_t word) {
  uint64_t ascii7 = word & ~kHighBits;
  uint64_t letters = in_range(ascii7 | (kOnes * 0x20), 'a', 'z');  // folds A-Z onto a-z
  return (word & kHighBits) | letters | in_range(ascii7, '0', '9') | in_range(ascii7, '_', '_');
}
static_assert(identifier_bytes(pack_bytes("aZ_9 x.\xC3")) == 0x80008000'80808080ull);
static_assert(identifier_bytes(pack_bytes("@[`{/:^~")) == 0);

// ---- The scans ----------------------------------------------------------------

// Bytes other than ' '.
struct NotSpaces {
#if defined(__SSE2__)
  uint32_t in16(__m128i v) const { return ~byte_bits(_mm_cmpeq_epi8(v, splat(' '))) & 0xFFFF; }
#endif
  uint64_t in8(uint64_t word) const { return nonzero_bytes(word ^ (kOnes * ' ')); }
};

// "\n" and "\r".
struct LineBreaks {
#if defined(__SSE2__)
  uint32_t in16(__m128i v) const {
    return byte_bits(_mm_or_si128(_mm_cmpeq_epi8(v, splat('\n')), _mm_cmpeq_epi8(v, splat('\r'))));
  }
#endif
  uint64_t in8(uint64_t word) const { return match_byte(word, '\n') | match_byte(word, '\r'); }
};

#if defined(__SSE2__)
// Marks the ASCII letters, digits and '_' of a vector. Signed compares: a
// byte above 0x7F is below every ASCII bound, so no other byte is marked.
inline __m128i ascii_identifier_bytes(__m128i v) {
  const __m128i folded = _mm_or_si128(v, splat(0x20));  // A-Z onto a-z
  const __m128i letters =
      _mm_and_si128(_mm_cmpgt_epi8(folded, splat('a' - 1)), _mm_cmplt_epi8(folded, splat('z' + 1)));
  const __m128i digits =
      _mm_and_si128(_mm_cmpgt_epi8(v, splat('0' - 1)), _mm_cmplt_epi8(v, splat('9' + 1)));
  return _mm_or_si128(_mm_or_si128(letters, digits), _mm_cmpeq_epi8(v, splat('_')));
}
#endif

// The bytes that end a run of ASCII letters, digits and '_'.
struct AsciiIdentifierEnds {
#if defined(__SSE2__)
  uint32_t in16(__m128i v) const { return ~byte_bits(ascii_identifier_bytes(v)) & 0xFFFF; }
#endif
  uint64_t in8(uint64_t word) const { return ~(identifier_bytes(word) & ~word) & kHighBits; }
};

// The bytes that end an identifier with non-ASCII characters, whose bytes
// all continue it here (they are checked later).
struct IdentifierEnds {
#if defined(__SSE2__)
  uint32_t in16(__m128i v) const {
    return ~(byte_bits(ascii_identifier_bytes(v)) | byte_bits(v)) & 0xFFFF;
  }
#endif
  uint64_t in8(uint64_t word) const { return ~identifier_bytes(word) & kHighBits; }
};

// What the scan of a string literal's body must look at: its quote, a
// backslash, a line break unless the literal is triple-quoted, a non-ASCII
// byte in a bytes literal.
class StringStops {
 public:
  StringStops(unsigned char quote, bool triple, bool is_bytes)
      : quote_(quote), triple_(triple), is_bytes_(is_bytes) {}
#if defined(__SSE2__)
  uint32_t in16(__m128i v) const {
    __m128i m = _mm_or_si128(_mm_cmpeq_epi8(v, splat(static_cast<char>(quote_))),
                             _mm_cmpeq_epi8(v, splat('\\')));
    if (!triple_) {
      m = _mm_or_si128(
          m, _mm_or_si128(_mm_cmpeq_epi8(v, splat('\n')), _mm_cmpeq_epi8(v, splat('\r'))));
    }
    uint32_t stops = byte_bits(m);
    if (is_bytes_) stops |= byte_bits(v);
    return stops;
  }
#endif
  uint64_t in8(uint64_t word) const {
    uint64_t m = match_byte(word, quote_) | match_byte(word, '\\');
    if (!triple_) m |= match_byte(word, '\n') | match_byte(word, '\r');
    if (is_bytes_) m |= word & kHighBits;
    return m;
  }

 private:
  unsigned char quote_;
  bool triple_;
  bool is_bytes_;
};

// The number of ' ' bytes of text[p, n) from p on (indentation is mostly
// spaces).
inline uint32_t count_spaces(const unsigned char* text, uint32_t p, uint32_t n) {
  return find_stop(text, p, n, NotSpaces{}) - p;
}

// The offset of the next "\n" or "\r" of text[p, n), or n.
inline uint32_t find_line_break(const unsigned char* text, uint32_t p, uint32_t n) {
  return find_stop(text, p, n, LineBreaks{});
}

// The end of the identifier characters of text[p, n) from p on; *non_ascii
// tells whether any of them is not ASCII. Most names are ASCII: their scan
// ends at a byte that continues no identifier, any other at the first
// non-ASCII byte, from which a second scan finds the end.
[[gnu::always_inline]] inline uint32_t scan_identifier(const unsigned char* text, uint32_t p,
                                                       uint32_t n, bool* non_ascii) {
  const uint32_t ascii_end = find_stop(text, p, n, AsciiIdentifierEnds{});
  *non_ascii = ascii_end < n && text[ascii_end] >= 0x80;
  return *non_ascii ? find_stop(text, ascii_end, n, IdentifierEnds{}) : ascii_end;
}

// The offset of the first byte of text[p, n) that the scan of a string
// literal's body must look at (see StringStops), or n.
inline uint32_t find_string_stop(const unsigned char* text, uint32_t p, uint32_t n,
                                 unsigned char quote, bool triple, bool is_bytes) {
  return find_stop(text, p, n, StringStops(quote, triple, is_bytes));
}

}  // namespace pyparser::internal

#endif  // PYPARSER_SRC_SCANS_H_
