// Scanning text eight bytes at a time (internal): a mask marks the bytes of
// interest of a word with their high bit, the first byte of the text lowest.
#ifndef PYPARSER_SRC_WORDS_H_
#define PYPARSER_SRC_WORDS_H_

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pyparser::internal {

inline constexpr uint64_t kOnes = 0x0101010101010101ull;
inline constexpr uint64_t kHighBits = 0x8080808080808080ull;

// Eight bytes with the first one in the lowest bits.
inline uint64_t load_word(const void* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
  return w;
}

// A run of up to eight bytes as one word, the first byte lowest.
constexpr uint64_t pack_bytes(std::string_view t) {
  uint64_t w = 0;
  for (size_t i = 0; i < t.size() && i < 8; ++i)
    w |= uint64_t{static_cast<unsigned char>(t[i])} << (8 * i);
  return w;
}

// The low `length` bytes of a word (length 0 to 8), the others zero.
constexpr uint64_t low_bytes(uint64_t word, size_t length) {
  return length >= 8 ? word : word & ((uint64_t{1} << (8 * length)) - 1);
}

// Marks the bytes equal to c, and may also mark bytes above a true match:
// only the lowest mark is to be used.
inline uint64_t match_byte(uint64_t word, unsigned char c) {
  uint64_t x = word ^ (kOnes * c);
  return (x - kOnes) & ~x & kHighBits;
}

// Marks the bytes that are not zero. Exact.
constexpr uint64_t nonzero_bytes(uint64_t word) {
  return (((word & ~kHighBits) + ~kHighBits) | word) & kHighBits;
}

// Marks the bytes equal to c. Exact.
constexpr uint64_t equal_bytes(uint64_t word, unsigned char c) {
  return ~nonzero_bytes(word ^ (kOnes * c)) & kHighBits;
}

// The index (0 to 7) of the lowest marked byte of a nonzero mask; 8 for
// a mask of none.
inline uint32_t first_marked(uint64_t mask) {
  return static_cast<uint32_t>(std::countr_zero(mask)) / 8;
}

// The number of marked bytes: the marks, moved to the low bit of their
// bytes, summed into the top byte (without relying on a popcount
// instruction, which the baseline x86-64 lacks).
constexpr uint32_t count_marked(uint64_t mask) {
  return static_cast<uint32_t>(((mask >> 7) * kOnes) >> 56);
}

#if defined(__SSE2__)
// Sixteen bytes at a time where SSE2 is there, as on every x86-64: a compare
// marks a whole vector and a movemask gives a bit per byte, the first byte
// lowest. Elsewhere the word scans above do the same work.
inline __m128i load_16(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline __m128i splat(char c) { return _mm_set1_epi8(c); }
inline uint32_t byte_bits(__m128i marks) { return static_cast<uint32_t>(_mm_movemask_epi8(marks)); }
#endif

}  // namespace pyparser::internal

#endif  // PYPARSER_SRC_WORDS_H_
