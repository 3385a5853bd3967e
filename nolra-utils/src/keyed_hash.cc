/*
 * Computes SipHash-style keyed 64-bit hashes of byte buffers, using state rounds of add, rotate
 * and xor, and instantiates two round counts: 1-3 and 2-4. Keys come from getrandom() through
 * fill_random_bytes and are drawn once per process by process_hash_keys.
 */
#include "nolra_utils/keyed_hash.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "nolra_utils/invariant.h"
#include "nolra_utils/os_error.h"

namespace nolra_utils {
namespace {

// Only used with shifts between 13 and 32; a shift of 0 or 64 would be undefined.
uint64_t rotate_left(uint64_t x, int bits) { return (x << bits) | (x >> (64 - bits)); }

// Reads eight bytes as little-endian whatever the host's byte order, so bytes 01 00 00 00 00 00 00
// 00 give 1.
uint64_t load_le64(const unsigned char* p) {
  uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | p[i];
  return value;
}

struct SipState {
  uint64_t v0, v1, v2, v3;

  explicit SipState(HashKeys keys)
      : v0(keys.k0 ^ 0x736f6d6570736575ULL),
        v1(keys.k1 ^ 0x646f72616e646f6dULL),
        v2(keys.k0 ^ 0x6c7967656e657261ULL),
        v3(keys.k1 ^ 0x7465646279746573ULL) {}

  void round() {
    v0 += v1;
    v1 = rotate_left(v1, 13);
    v1 ^= v0;
    v0 = rotate_left(v0, 32);
    v2 += v3;
    v3 = rotate_left(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotate_left(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotate_left(v1, 17);
    v1 ^= v2;
    v2 = rotate_left(v2, 32);
  }

  void rounds(int count) {
    for (int i = 0; i < count; ++i) round();
  }
};

}  // namespace

void fill_random_bytes(void* buffer, size_t size) {
  auto* out = static_cast<unsigned char*>(buffer);
  size_t filled = 0;
  // getrandom() may fill fewer bytes than asked, or fail with EINTR, so it is called until the
  // whole buffer is filled. Any other error is an invariant failure.
  while (filled < size) {
    const ssize_t got = ::getrandom(out + filled, size - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      NOLRA_INVARIANT_FAILURE("failed to generate random hash keys: " + os_error_text(errno));
    }
    filled += static_cast<size_t>(got);
  }
}

HashKeys process_hash_keys() {
  // Drawn on the first call only. The static initialisation is thread-safe, and every later call
  // returns the same keys.
  static const HashKeys keys = [] {
    HashKeys drawn;
    fill_random_bytes(&drawn, sizeof drawn);
    return drawn;
  }();
  return keys;
}

template <int kCompressionRounds, int kFinalRounds>
uint64_t siphash(HashKeys keys, const void* data, size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  SipState state(keys);

  // For size 13, this is 8: one whole block is read, and five bytes go into the tail.
  const size_t whole_blocks_end = size - size % 8;
  for (size_t i = 0; i < whole_blocks_end; i += 8) {
    const uint64_t block = load_le64(bytes + i);
    state.v3 ^= block;
    state.rounds(kCompressionRounds);
    state.v0 ^= block;
  }

  // Last block: the remaining bytes, with the length's low byte on top.
  unsigned char tail[8] = {};
  if (size % 8 != 0) std::memcpy(tail, bytes + whole_blocks_end, size % 8);
  // Only the length's low byte is kept, so sizes 0 and 256 put the same byte here.
  tail[7] = static_cast<unsigned char>(size);
  const uint64_t last = load_le64(tail);
  state.v3 ^= last;
  state.rounds(kCompressionRounds);
  state.v0 ^= last;

  // Marks the finalisation, which then runs kFinalRounds rounds before the four state words are
  // folded into one.
  state.v2 ^= 0xff;
  state.rounds(kFinalRounds);
  return state.v0 ^ state.v1 ^ state.v2 ^ state.v3;
}

template uint64_t siphash<1, 3>(HashKeys, const void*, size_t);
template uint64_t siphash<2, 4>(HashKeys, const void*, size_t);

}  // namespace nolra_utils
