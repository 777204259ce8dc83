// Rank and select over a bit vector read in place.
//
// Bit i of the vector is bit (i mod 8) of byte i / 8, counted from the least
// significant bit. The vector's length in bytes must be a multiple of 4: the
// index counts whole little-endian 32-bit words, 256 bits to a chunk, and
// keeps the number of 1 bits before each chunk plus the total. Samples of
// that index narrow the search of Select0 and Select1.
//
// Unlike a bare index, every query stays inside the vector: Get is false and
// Rank1 counts up to the end beyond the last bit, and a select of a rank
// below 1 or beyond the vector's count answers -1.
#ifndef I18N_CJK_JA_I18N_IKURO_STORAGE_LOUDS_SIMPLE_SUCCINCT_BIT_VECTOR_INDEX_H_
#define I18N_CJK_JA_I18N_IKURO_STORAGE_LOUDS_SIMPLE_SUCCINCT_BIT_VECTOR_INDEX_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace i18n_ikuro {
namespace storage {
namespace louds {

class SimpleSuccinctBitVectorIndex {
 public:
  SimpleSuccinctBitVectorIndex() = default;

  // Builds the index over the `length` bytes at `data`, which stay owned by
  // the caller. False, with the broken condition logged, when the length is
  // negative or not a multiple of 4; the index is then empty.
  bool Init(const uint8_t* data, int length, size_t select0_sample_count,
            size_t select1_sample_count);
  void Reset();

  int bit_count() const { return length_ * 8; }
  int num_ones() const { return rank_index_.empty() ? 0 : rank_index_.back(); }
  int num_zeros() const { return bit_count() - num_ones(); }

  // The bit at `pos`; false outside the vector.
  bool Get(int pos) const;
  // The number of 1 bits at positions 0 to n - 1 (n clamped to the vector).
  int Rank1(int n) const;
  int Rank0(int n) const;
  // The position of the n-th 0 (1) bit, n >= 1; -1 when there is none.
  int Select0(int n) const;
  int Select1(int n) const;

 private:
  static constexpr int kChunkBits = 256;
  static constexpr int kWordsPerChunk = 8;

  uint32_t Word(int i) const;
  // 0 bits before chunk k.
  int ZerosBefore(size_t k) const { return kChunkBits * static_cast<int>(k) - rank_index_[k]; }
  std::vector<int32_t> BuildSamples(size_t count, int interval, bool zeros) const;
  int Select(int n, bool zeros) const;

  const uint8_t* data_ = nullptr;
  int length_ = 0;
  std::vector<int32_t> rank_index_;
  int select0_interval_ = 1;
  std::vector<int32_t> select0_samples_;
  int select1_interval_ = 1;
  std::vector<int32_t> select1_samples_;
};

}  // namespace louds
}  // namespace storage
}  // namespace i18n_ikuro

#endif  // I18N_CJK_JA_I18N_IKURO_STORAGE_LOUDS_SIMPLE_SUCCINCT_BIT_VECTOR_INDEX_H_
