// MinimalPerfectHash: numbers every key of a fixed key set from 0 to n - 1,
// so that a table of n values needs no stored keys. The darts-clone trie
// uses it to find the value slot of a key its double array has confirmed.
//
// Record (little-endian, alignment 8):
//   u64 seed, u32 bucket count m, 4 zero bytes,
//   the selector: a BitVector record (bit_vector.h) of at least 2m bits,
//   the rank vector: a BitVector record of at least 2m bits whose 1 bits
//   number the keys (their count is the number of keys).
//
// A key's probes are p0 = (low half of h) mod m and p1 = m + (high half of
// h) mod m, where h is MurmurHash64A of the key with the seed; the probe is
// p1 when the selector bits at p0 and p1 differ, p0 otherwise, and the key's
// number is the rank of the probe in the rank vector. For a key outside the
// set the number is arbitrary (0 to n): callers first make sure the key
// belongs to the set.
//
// A record with m = 0, or with a vector shorter than 2m bits, is refused
// (its queries would divide by zero or read past the vectors). The bit
// vectors read their bits in place from the loaded chunk, which stays
// alive with the hash.
//
// Threads: a loaded hash is read-only and may be queried from many threads.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_MINIMAL_PERFECT_HASH_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_MINIMAL_PERFECT_HASH_H_

#include <cstddef>
#include <cstdint>

#include "i18n/input/engine/lib/internal/bit_vector.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"

namespace i18n_input::engine::hmm {

class MinimalPerfectHash {
 public:
  // Empty and not loaded.
  MinimalPerfectHash() = default;
  // A loaded hash over prepared parts (a builder's hand-over). The rank
  // vector must carry its rank index; parts the record rules refuse (m = 0,
  // a vector shorter than 2m bits) leave the hash not loaded.
  MinimalPerfectHash(uint64_t seed, uint32_t m, BitVector selector, BitVector rank);
  MinimalPerfectHash(MinimalPerfectHash&&) noexcept = default;
  MinimalPerfectHash& operator=(MinimalPerfectHash&&) noexcept = default;

  // Reads the record at the start of the chunk: the bytes it takes, or 0
  // (with the hash not loaded) when the chunk is too short or a part is
  // refused.
  uint64_t Load(const MemoryChunk& chunk);
  // False when not loaded or a write fails.
  bool Persist(StoragePersisterInterface* persister) const;
  // 16 + both bit-vector records; 0 when not loaded.
  uint64_t GetSerializedSizeInBytes() const;

  // The key's number; 0 when not loaded.
  uint32_t GetMinimalPerfectHash(const char* key, size_t length) const;
  // The number of keys; 0 when not loaded.
  uint64_t Size() const { return loaded_ ? rank_.num_1s() : 0; }
  bool IsLoaded() const { return loaded_; }

 private:
  // Whether the parts make a hash that can be queried safely.
  static bool PartsAreSound(uint32_t m, const BitVector& selector, const BitVector& rank);

  bool loaded_ = false;
  uint64_t seed_ = 0;
  uint32_t m_ = 0;
  BitVector selector_;
  BitVector rank_;
};

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_MINIMAL_PERFECT_HASH_H_
