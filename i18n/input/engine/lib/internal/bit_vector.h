// BitVector: marisa-trie's rank/select bit vector, loaded in place from and
// persisted to the engine's records.
//
// The record is an 8-byte-length block record (buffer_utils.h): a u64 length
// L, the L bytes of a bit-vector image in marisa-trie's own serialization
// (its writer's output, which its mapper reads), zero fill to a multiple of 8.
//
// A vector is either built here (push_back, then build) or loaded. Its image
// is made when it is built and is the loaded window when it is loaded, so
// the const operations (GetSerializedSizeInBytes, Persist) only read it and
// a vector may be shared by threads once built or loaded. push_back after a
// build drops the image: the vector is persistable again after the next
// build. A vector that was never built has no image and does not persist; a
// loaded one cannot be changed.
//
// Load checks the image before mapping it: its words, counts and indexes
// must be exactly what the library builds over its bits (util/marisa), so
// that queries on it never read outside it. Queries on a loaded vector read
// its bytes where they lie (no copy), and the loaded chunk stays alive with
// the vector.
#ifndef I18N_INPUT_ENGINE_LIB_INTERNAL_BIT_VECTOR_H_
#define I18N_INPUT_ENGINE_LIB_INTERNAL_BIT_VECTOR_H_

#include <marisa/grimoire/vector/bit-vector.h>

#include <cstddef>
#include <cstdint>

#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"

namespace i18n_input {
namespace engine {

class BitVector {
 public:
  BitVector() = default;
  BitVector(BitVector&& other) noexcept;
  BitVector& operator=(BitVector&& other) noexcept;

  // Appends one bit; false for a loaded vector (its bits are read-only) or
  // when the vector already holds the library's limit of 2^32 - 1 bits.
  bool push_back(bool bit);
  // Builds the rank index, the select indexes asked for and the image;
  // false for a loaded vector, or (with no image left) when memory runs out.
  bool build(bool enables_select0, bool enables_select1);

  // Bit i; i must be below size().
  bool operator[](size_t i) const { return bits_[i]; }
  // The number of 1 bits before position i (i above size() counts as
  // size()); 0 for a vector without a rank index.
  size_t rank1(size_t i) const;
  // The position of the i-th 0 bit (or 1 bit), counting from 0; size() when
  // there is none or the vector has no such select index.
  size_t select0(size_t i) const;
  size_t select1(size_t i) const;

  size_t size() const { return bits_.size(); }
  size_t num_0s() const { return bits_.num_0s(); }
  size_t num_1s() const { return bits_.num_1s(); }
  bool empty() const { return bits_.empty(); }
  bool has_rank_index() const { return has_rank_; }
  bool has_select0_index() const { return has_select0_; }
  bool has_select1_index() const { return has_select1_; }

  // Reads the record at the start of the chunk and maps the vector over its
  // image. The bytes the record takes (8 + L + fill), or 0, with the vector
  // unchanged, when the record does not fit in the chunk, the image does not
  // start at an 8-byte boundary, or the image is not a sound bit vector.
  uint64_t Load(const MemoryChunk& chunk);
  // Writes the record; false for a null persister, a vector without an
  // image, or a failed append.
  bool Persist(StoragePersisterInterface* persister) const;
  // 8 + L raised to a multiple of 8; 0 for a vector without an image.
  uint64_t GetSerializedSizeInBytes() const;

  // The vector's image as the library's writer gives it, in `out` (resized
  // to its length); `out` is freed when that fails.
  void WriteToMemoryChunk(MemoryChunk* out) const;

 private:
  // Declared before the bits, which may read its bytes: destroyed after them.
  MemoryChunk image_;
  marisa::grimoire::vector::BitVector bits_;
  bool has_rank_ = false;
  bool has_select0_ = false;
  bool has_select1_ = false;
  bool loaded_ = false;  // the bits lie in image_
};

}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_LIB_INTERNAL_BIT_VECTOR_H_
