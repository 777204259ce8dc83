// FlatVector<W>: a read-only array of unsigned integers packed at one common
// bit width, the least that holds the largest entry, in a stream of W-bit
// words (W = 32 or 64). The id and offset tables of the word-id table, the
// dictionaries, the token dictionaries and the language models are kept in
// them.
//
// Entry i occupies stream bits [i x width, (i + 1) x width), where bit b of
// the stream is bit b mod W of word b div W; an entry may straddle two
// words.
//
// Record (what Persist writes and Load reads; little-endian):
//   u32 entry count, u32 bit width (0 to W),
//   ceil(count x width / W) words of W bits,
//   zero fill to a multiple of 8 bytes for the whole record.
// A vector holds fewer than 2^32 bits in all.
//
// Load checks what lookups rely on, in 64 bits: the width is at most W, the
// vector holds fewer than 2^32 bits, and the words and their fill lie inside
// the chunk. A loaded vector keeps a window of the chunk as its words; a
// built one owns them. After Build or Load it is only read, and may be read
// by several threads at once.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_FLAT_VECTOR_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_FLAT_VECTOR_H_

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "absl/types/span.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"

namespace i18n_input::engine::hmm {

template <int W>
class FlatVector {
  static_assert(W == 32 || W == 64, "FlatVector packs into 32- or 64-bit words");

 public:
  using Word = std::conditional_t<W == 32, uint32_t, uint64_t>;

  // Empty: no entries, width 0, no words.
  FlatVector() = default;
  // Build over the values (an empty vector when that fails).
  explicit FlatVector(absl::Span<const Word> values) { Build(values); }

  // Packs the values. False, with the vector unchanged, when they need 2^32
  // bits or more, or the words cannot be allocated.
  bool Build(absl::Span<const Word> values);

  // Entry i; 0 for an index at or past the end.
  Word at(uint64_t index) const {
    Word value = 0;
    at(index, &value);
    return value;
  }
  // Entry i into `value`; false, with `value` unchanged, for an index at or
  // past the end.
  bool at(uint64_t index, Word* value) const {
    if (index >= vector_size_) return false;
    *value = Get(index);
    return true;
  }

  uint32_t size() const { return vector_size_; }
  uint32_t bit_width() const { return bit_width_; }
  Word mask() const { return mask_; }
  // The packed words.
  const MemoryChunk& words() const { return words_; }

  // The record's size with its fill; 0, with the vector unchanged, for a
  // chunk too short for the record, a width above W or 2^32 bits or more.
  uint64_t Load(const MemoryChunk& chunk);
  // Appends the record; false for a null persister or a failed append.
  bool Persist(StoragePersisterInterface* persister) const;
  // 8 + the word bytes rounded up to a multiple of 8.
  uint64_t GetSerializedSizeInBytes() const;

 private:
  // The word bytes of `count` entries of `width` bits.
  static uint64_t WordBytes(uint64_t count, uint32_t width);

  Word WordAt(uint64_t i) const {
    Word word;
    std::memcpy(&word, data_ + i * sizeof(Word), sizeof(Word));
    return word;
  }
  Word Get(uint64_t index) const {
    if (bit_width_ == 0) return 0;
    const uint64_t bit = index * bit_width_;
    const uint64_t word = bit / W;
    const uint32_t shift = bit % W;
    Word value = WordAt(word) >> shift;
    if (shift + bit_width_ > W) value |= WordAt(word + 1) << (W - shift);
    return value & mask_;
  }

  uint32_t vector_size_ = 0;
  uint32_t bit_width_ = 0;
  Word mask_ = 0;
  MemoryChunk words_;
  const char* data_ = nullptr;
};

extern template class FlatVector<32>;
extern template class FlatVector<64>;

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_FLAT_VECTOR_H_
