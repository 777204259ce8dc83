/*
 * Turns a key into a number by hashing it once, choosing one of two bit positions and counting 1
 * bits up to the choice. Parts arrive either ready-made or from a chunk, and both ways go through
 * the same soundness check before the hash counts as loaded. Queries, saving and sizing test that
 * flag first.
 */
#include "i18n/input/engine/hmm/internal/storage/minimal_perfect_hash.h"

#include <utility>

#include "i18n/input/engine/lib/internal/buffer_utils.h"
#include "util/hash/murmur.h"

namespace i18n_input::engine::hmm {

MinimalPerfectHash::MinimalPerfectHash(uint64_t seed, uint32_t m, BitVector selector,
                                       BitVector rank)
    : seed_(seed), m_(m), selector_(std::move(selector)), rank_(std::move(rank)) {
  // Checks the members, because the parameters have already been moved from.
  loaded_ = PartsAreSound(m_, selector_, rank_);
}

bool MinimalPerfectHash::PartsAreSound(uint32_t m, const BitVector& selector,
                                       const BitVector& rank) {
  // Widened before doubling: in 32 bits, m = 2^31 would give 0 and any vector would seem long
  // enough.
  const uint64_t bits = uint64_t{2} * m;
  return m != 0 && selector.size() >= bits && rank.size() >= bits && rank.has_rank_index();
}

uint64_t MinimalPerfectHash::Load(const MemoryChunk& chunk) {
  loaded_ = false;
  const char* base = chunk.GetConstBasePointer();
  const uint64_t size = chunk.GetSize();
  uint64_t cursor = 0;
  uint64_t seed = 0;
  uint32_t m = 0;
  // The cursor must not pass the size, or size - cursor below would wrap.
  if (!buffer_utils::ReadFromPtr(base, size, sizeof(seed), &cursor, &seed) ||
      !buffer_utils::ReadFromPtrAligned(base, size, sizeof(m), 8, &cursor, &m) || cursor > size) {
    return 0;
  }
  BitVector selector;
  const uint64_t selector_size = selector.Load(chunk.GetSubChunk(cursor, size - cursor));
  if (selector_size == 0) return 0;
  cursor += selector_size;
  BitVector rank;
  const uint64_t rank_size =
      cursor < size ? rank.Load(chunk.GetSubChunk(cursor, size - cursor)) : 0;
  if (rank_size == 0 || !PartsAreSound(m, selector, rank)) return 0;
  seed_ = seed;
  m_ = m;
  selector_ = std::move(selector);
  rank_ = std::move(rank);
  loaded_ = true;
  return cursor + rank_size;
}

bool MinimalPerfectHash::Persist(StoragePersisterInterface* persister) const {
  if (!loaded_ || persister == nullptr) return false;
  return persister->Append(&seed_, sizeof(seed_)) &&
         buffer_utils::PersistAligned(&m_, sizeof(m_), 8, persister) &&
         selector_.Persist(persister) && rank_.Persist(persister);
}

uint64_t MinimalPerfectHash::GetSerializedSizeInBytes() const {
  if (!loaded_) return 0;
  // The 16 is 8 bytes of seed, 4 of m and 4 of fill.
  return 16 + selector_.GetSerializedSizeInBytes() + rank_.GetSerializedSizeInBytes();
}

uint32_t MinimalPerfectHash::GetMinimalPerfectHash(const char* key, size_t length) const {
  if (!loaded_) return 0;
  const uint64_t h = ZARVOx_util_hash::MurmurHash64WithSeed(key, length, seed_);
  // With m = 10, halves of 23 and 47 give p0 = 3 and p1 = 17, so the probes fall in separate
  // halves of the vectors.
  const uint32_t p0 = static_cast<uint32_t>(h) % m_;
  const uint32_t p1 = m_ + static_cast<uint32_t>(h >> 32) % m_;
  const uint32_t probe = selector_[p0] != selector_[p1] ? p1 : p0;
  return static_cast<uint32_t>(rank_.rank1(probe));
}

}  // namespace i18n_input::engine::hmm
