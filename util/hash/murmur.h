// Seeded Murmur hashes (64-bit, 128-bit and a streaming form). The values
// are part of file formats and must not change.

#ifndef UTIL_HASH_MURMUR_H_
#define UTIL_HASH_MURMUR_H_

#include <cstddef>
#include <cstdint>

#include "absl/numeric/int128.h"

namespace ZARVOx_util_hash {

uint64_t MurmurHash64WithSeed(const char* buf, size_t len, uint64_t seed);

// The low half of the result equals MurmurHash64WithSeed with the seed's
// high half as seed.
absl::uint128 MurmurHash128WithSeed(const char* buf, size_t len,
                                    absl::uint128 seed);

// Streaming form: after Init(seed, n), feeding n bytes in any pieces gives
// GetHash() == MurmurHash64WithSeed(all bytes, n, seed).
class MurmurCat {
 public:
  MurmurCat() = default;

  void Init(uint64_t seed, size_t total_len);
  void Append(const char* buf, size_t len);
  // Feeds whole little-endian words; only allowed while no byte is
  // buffered (returns false and feeds nothing otherwise).
  bool AppendAligned(const uint64_t* words, size_t count);
  // The hash of what was fed so far; the state is not changed.
  uint64_t GetHash() const;

 private:
  uint64_t hash_ = 0;
  uint64_t partial_ = 0;
  int32_t partial_len_ = 0;
};

}  // namespace ZARVOx_util_hash

#endif  // UTIL_HASH_MURMUR_H_
