// SparseVector<T>: fixed-width values for some of the indexes 0, 1, 2, ...
//
// A bit vector marks the indexes that have a value (bit i is 1 when index i
// has one; the vector ends at the largest such index); the values of those
// indexes lie back to back, in index order, in one chunk, so the value of a
// present index is found by its rank among the present ones. Instances:
// SparseVector<unsigned short> (2-byte little-endian values) and
// SparseVector<MemoryChunk> (byte blocks of one common size).
//
// Record (what Persist writes and Load reads; alignment 8):
//   the bit vector as an aligned model record (bit_vector.h),
//   the values as an 8-byte-length block record: u64 L (= number of present
//     indexes x value size), the L bytes, zero fill to a multiple of 8,
//   u32 value size, with no fill after it.
// Its length is 4 more than a multiple of 8: a container that embeds it
// supplies the fill.
//
// Load checks what lookups rely on: L equals the number of present indexes
// times the value size (in 64 bits), the bit vector carries its rank index,
// and an unsigned short vector has 2-byte values. A built or loaded vector
// is only read, and may be read by several threads at once; a loaded one
// keeps a window of the chunk it was loaded from.
#ifndef I18N_INPUT_ENGINE_LIB_PUBLIC_SPARSE_VECTOR_H_
#define I18N_INPUT_ENGINE_LIB_PUBLIC_SPARSE_VECTOR_H_

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "i18n/input/engine/lib/internal/bit_vector.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"

namespace i18n_input {
namespace engine {

template <typename T>
class SparseVector {
 public:
  // Empty and not loaded.
  SparseVector();
  // Takes the bit vector of present indexes (which must carry its rank
  // index) and shares the chunk of their values.
  SparseVector(uint32_t value_size, std::unique_ptr<BitVector> present, const MemoryChunk& values);

  // A new vector of the items (index, value), or null: for two items of one
  // index, an index the bit vector cannot hold (2^32 - 1 or more), chunks of
  // unequal sizes (logged), or a failed allocation.
  static std::unique_ptr<SparseVector> Build(const std::vector<std::pair<uint64_t, T>>& items);

  // False when not loaded or an append fails.
  bool Persist(StoragePersisterInterface* persister) const;
  // The bytes of the record, or 0 (the vector is then not loaded, with an
  // empty bit vector and no values) for a chunk too short for any of its
  // three pieces, a bit vector the bit vector refuses, or values that do
  // not match the present indexes.
  uint64_t Load(const MemoryChunk& chunk);
  // The record's length; 0 when not loaded.
  uint64_t GetSerializedSizeInBytes() const;

  // Whether index i has a value.
  bool Contains(uint64_t index) const;
  // The value of index i: false when it has none. A MemoryChunk value is a
  // window of the values chunk.
  bool Get(uint64_t index, T* value) const;

  bool loaded() const { return loaded_; }
  uint32_t value_size() const { return value_size_; }
  const BitVector& present() const { return *present_; }
  const MemoryChunk& values() const { return values_; }

 private:
  bool loaded_ = false;
  uint32_t value_size_ = 0;
  std::unique_ptr<BitVector> present_;
  MemoryChunk values_;
  const char* values_base_ = nullptr;
};

extern template class SparseVector<unsigned short>;
extern template class SparseVector<MemoryChunk>;

}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_LIB_PUBLIC_SPARSE_VECTOR_H_
