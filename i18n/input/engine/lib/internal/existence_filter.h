// ExistenceFilter: a Bloom filter over 64-bit keys. All probes derive from
// the one key: probe 0 is the key, each further probe the previous one
// rotated right by 8 bits, each taken modulo the bit count. Bit b is bit
// b mod 8 of byte b / 8.
//
// Image (little-endian, model record of storage_utils.h): the probe count
// (4 bytes, padded to 8), the bit count (8 bytes), the bit array as an
// 8-byte-length-prefixed record padded to 8. A load checks that the bit
// count is above 0 and within the array, so that no probe can leave it; the
// loaded bits are copied into memory of the filter's own.
//
// A filter without probes (count below 1) contains every key. Not thread-
// safe for Insert; concurrent Exists on a filter nobody changes are fine.
#ifndef I18N_INPUT_ENGINE_LIB_INTERNAL_EXISTENCE_FILTER_H_
#define I18N_INPUT_ENGINE_LIB_INTERNAL_EXISTENCE_FILTER_H_

#include <cstdint>

#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"

namespace i18n_input {
namespace engine {

class ExistenceFilter {
 public:
  ExistenceFilter() = default;
  // Shares the bits until either side writes (the copy takes a writable
  // array of its own).
  ExistenceFilter(const ExistenceFilter& other);
  ExistenceFilter& operator=(const ExistenceFilter&) = delete;

  // `num_hashes` probes over 8 × `num_bytes` zero bits.
  void Initialize(int32_t num_hashes, uint64_t num_bytes);
  // Sized for `expected_keys` keys at the false-positive rate (0 < rate < 1):
  // the probe count (1 to 7) with the fewest bits, and a byte count that
  // shares no factor with 255 and is not a power of two.
  void InitializeWithOptimalParameters(int32_t expected_keys, double false_positive_rate);

  // No effect on a filter without bits.
  void Insert(uint64_t key);
  // False on a filter without bits (that has probes).
  bool Exists(uint64_t key) const;

  // The bytes of the image, 0 (logged, the filter unchanged) on failure.
  uint64_t Load(const MemoryChunk& chunk);
  bool Persist(StoragePersisterInterface* persister) const;
  uint64_t GetSerializedSizeInBytes() const;

  bool initialized() const { return initialized_; }
  int32_t num_hashes() const { return num_hashes_; }
  uint64_t num_bits() const { return num_bits_; }

 private:
  bool initialized_ = false;
  int32_t num_hashes_ = 0;
  uint64_t num_bits_ = 0;
  MemoryChunk bits_;
  char* data_ = nullptr;
};

}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_LIB_INTERNAL_EXISTENCE_FILTER_H_
