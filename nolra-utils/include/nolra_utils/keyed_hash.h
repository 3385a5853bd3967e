// Keyed hashing for maps whose iteration order is unspecified.
//
// The keys come from the operating system's random source, drawn once per
// process on first use, so the iteration order of a TextMap differs from run
// to run. Nothing may depend on that order. All hashers of a process share
// the keys: libstdc++ compares two unordered maps by bucket, which is only
// sound when both hash alike.
//
// Thread-safety: every function and a const KeyedTextHash may be used from
// any number of threads at once; the key draw is a thread-safe one-time
// initialisation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace nolra_utils {

struct HashKeys {
  uint64_t k0 = 0;
  uint64_t k1 = 0;
};

// Fills `size` bytes from getrandom(2), retrying interrupted and short calls.
// Throws InvariantFailure when the system refuses.
void fill_random_bytes(void* buffer, size_t size);

// Keys drawn once per process from fill_random_bytes().
HashKeys process_hash_keys();

// SipHash with `kCompressionRounds` rounds per 8-byte block and
// `kFinalRounds` finalisation rounds, over `size` bytes at `data`.
template <int kCompressionRounds, int kFinalRounds>
uint64_t siphash(HashKeys keys, const void* data, size_t size);

extern template uint64_t siphash<1, 3>(HashKeys, const void*, size_t);
extern template uint64_t siphash<2, 4>(HashKeys, const void*, size_t);

// Hashes text with SipHash-1-3 under per-process random keys. Transparent,
// so maps keyed by std::string can be searched with a std::string_view.
class KeyedTextHash {
 public:
  using is_transparent = void;

  KeyedTextHash() : keys_(process_hash_keys()) {}

  size_t operator()(std::string_view text) const {
    return static_cast<size_t>(siphash<1, 3>(keys_, text.data(), text.size()));
  }

 private:
  HashKeys keys_;
};

template <typename Value>
using TextMap = std::unordered_map<std::string, Value, KeyedTextHash, std::equal_to<>>;

using TextSet = std::unordered_set<std::string, KeyedTextHash, std::equal_to<>>;

// Keys that view text owned elsewhere, which must outlive the map.
template <typename Value>
using TextViewMap = std::unordered_map<std::string_view, Value, KeyedTextHash, std::equal_to<>>;

}  // namespace nolra_utils
