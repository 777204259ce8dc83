// One bit per arc of a split compact FST, in global arc order, with a rank
// index: a set bit marks a tree arc of the breadth-first numbering (its
// destination is Rank1(i) + 1), a clear bit an arc whose destination is
// stored, at position i - Rank1(i) of the stored destinations.
//
// Section: u64 magic 0x4D8F865B47CA9D59, u8 version 1, u64 bit count n,
// u64 word count W = ceil(n / 64), W u64 words (bit i is bit i mod 64 of
// word i / 64; bits from n on are 0). Never aligned.
//
// Copies share the words and the index; a store never changes once built.
#ifndef SPEECH_PORTABLE_FST_COMPACT_BIT_VECTOR_ARC_TYPE_STORE_H_
#define SPEECH_PORTABLE_FST_COMPACT_BIT_VECTOR_ARC_TYPE_STORE_H_

#include <fst/extensions/ngram/bitmap-index.h>

#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>
#include <vector>

#include "absl/types/optional.h"

namespace speech {

class BitVectorArcTypeStore {
 public:
  static constexpr uint64_t kMagic = 0x4D8F865B47CA9D59ull;

  // No bits and no rank index.
  BitVectorArcTypeStore();
  explicit BitVectorArcTypeStore(const std::vector<bool>& bits);
  // Takes the words of `num_bits` bits.
  BitVectorArcTypeStore(std::vector<uint64_t> words, uint64_t num_bits);

  uint64_t NumBits() const { return num_bits_; }
  // The number of set bits before position i <= NumBits().
  uint64_t Rank1(uint64_t i) const { return index_ ? index_->Rank1(i) : 0; }
  // Bit i < NumBits().
  bool Get(uint64_t i) const { return (bits_[i >> 6] >> (i & 63)) & 1; }

  // True when the stream has neither failed nor gone bad afterwards.
  bool Write(std::ostream& out) const;
  // Nothing on another magic or version, a word count other than
  // ceil(n / 64) or beyond the end of the stream, bits set from n on, or more
  // bits than the rank index counts.
  static absl::optional<BitVectorArcTypeStore> Read(std::istream& in);

 private:
  uint64_t num_bits_ = 0;
  std::shared_ptr<const std::vector<uint64_t>> words_;
  const uint64_t* bits_;  // words_->data()
  // Refers to *words_.
  std::shared_ptr<const fst::BitmapIndex> index_;
};

}  // namespace speech

#endif  // SPEECH_PORTABLE_FST_COMPACT_BIT_VECTOR_ARC_TYPE_STORE_H_
