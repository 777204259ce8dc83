/*
 * Answers rank and select by pairing a table of running totals, one per 256-bit chunk, with bit
 * counts inside a single chunk. Init fills that table first and then derives the select samples
 * from it. A rank starts from its chunk's total and counts the words that remain. A select takes a
 * bracket from the samples, binary searches the totals for the chunk and scans its words. The bits
 * stay in the caller's buffer, which must live as long as the index is queried.
 */
#include "i18n/cjk/ja/i18n_ikuro/storage/louds/simple_succinct_bit_vector_index.h"

#include <glog/logging.h>

#include <algorithm>

namespace i18n_ikuro {
namespace storage {
namespace louds {
namespace {

int PopCount(uint32_t word) { return __builtin_popcount(word); }

}  // namespace

uint32_t SimpleSuccinctBitVectorIndex::Word(int i) const {
  // Putting the word together from bytes works at any alignment and on any host byte order. Bit b
  // of word i is bit 32 * i + b of the vector.
  const uint8_t* p = data_ + 4 * static_cast<size_t>(i);
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

bool SimpleSuccinctBitVectorIndex::Init(const uint8_t* data, int length,
                                        size_t select0_sample_count, size_t select1_sample_count) {
  Reset();
  if (length < 0 || length % 4 != 0) {
    // The rank index counts whole words, so a partial word leaves it one
    // entry short of a chunk per started 32 bytes.
    LOG(ERROR) << "chunk_length + 1 == index->size() (bit vector of " << length << " bytes)";
    return false;
  }
  data_ = data;
  length_ = length;
  const int words = length / 4;
  // One entry per started chunk plus the total: 40 bytes are 10 words, which give entries at words
  // 0 and 8 and then the total, 3 in all.
  rank_index_.reserve(words / kWordsPerChunk + 2);
  int count = 0;
  for (int w = 0; w < words; w += kWordsPerChunk) {
    rank_index_.push_back(count);
    for (int j = w; j < std::min(w + kWordsPerChunk, words); ++j) count += PopCount(Word(j));
  }
  rank_index_.push_back(count);

  // The number of matching bits between two samples: 1000 bits and 3 samples give 333. The floor
  // of 1 keeps Select from dividing by zero when no bit matches or there are more samples than
  // bits.
  auto interval = [](int count, size_t samples) {
    const int i = samples == 0 ? count : static_cast<int>(count / samples);
    return i <= 1 ? 1 : i;
  };
  select0_interval_ = interval(num_zeros(), select0_sample_count);
  select0_samples_ = BuildSamples(select0_sample_count, select0_interval_, true);
  select1_interval_ = interval(num_ones(), select1_sample_count);
  select1_samples_ = BuildSamples(select1_sample_count, select1_interval_, false);
  return true;
}

// Entry j is the first chunk boundary with at least interval * j matching bits before it, or the
// last boundary if there are too few. Targets only grow, so k never has to go back. A leading 0
// and a closing last boundary make count + 2 entries.
std::vector<int32_t> SimpleSuccinctBitVectorIndex::BuildSamples(size_t count, int interval,
                                                                bool zeros) const {
  std::vector<int32_t> samples;
  samples.reserve(count + 2);
  samples.push_back(0);
  const size_t last = rank_index_.size() - 1;
  size_t k = 0;
  for (size_t j = 1; j <= count; ++j) {
    const int64_t target = static_cast<int64_t>(interval) * static_cast<int64_t>(j);
    while (k < last && (zeros ? ZerosBefore(k) : rank_index_[k]) < target) ++k;
    samples.push_back(static_cast<int32_t>(k));
  }
  samples.push_back(static_cast<int32_t>(last));
  return samples;
}

void SimpleSuccinctBitVectorIndex::Reset() {
  data_ = nullptr;
  length_ = 0;
  rank_index_.clear();
  select0_interval_ = select1_interval_ = 1;
  select0_samples_.clear();
  select1_samples_.clear();
}

bool SimpleSuccinctBitVectorIndex::Get(int pos) const {
  if (pos < 0 || pos >= bit_count()) return false;
  return (data_[pos / 8] >> (pos % 8)) & 1;
}

int SimpleSuccinctBitVectorIndex::Rank1(int n) const {
  if (rank_index_.empty() || n <= 0) return 0;
  n = std::min(n, bit_count());
  // For n = 300 this takes the total before chunk 1, all of word 8 and the low 12 bits of word 9.
  // When n is the end of a vector of whole chunks, the entry read is the grand total.
  const int chunk = n / kChunkBits;
  int rank = rank_index_[chunk];
  for (int w = chunk * kWordsPerChunk; w < n / 32; ++w) rank += PopCount(Word(w));
  // Without the test, an n at the very end would read a word beyond the vector.
  if (n % 32 != 0) rank += PopCount(Word(n / 32) & ((1u << (n % 32)) - 1));
  return rank;
}

int SimpleSuccinctBitVectorIndex::Rank0(int n) const {
  // The clamp is repeated here because n itself enters the subtraction.
  n = std::max(0, std::min(n, bit_count()));
  return n - Rank1(n);
}

int SimpleSuccinctBitVectorIndex::Select0(int n) const { return Select(n, true); }

int SimpleSuccinctBitVectorIndex::Select1(int n) const { return Select(n, false); }

int SimpleSuccinctBitVectorIndex::Select(int n, bool zeros) const {
  if (n < 1 || n > (zeros ? num_zeros() : num_ones())) return -1;
  const std::vector<int32_t>& samples = zeros ? select0_samples_ : select1_samples_;
  const int interval = zeros ? select0_interval_ : select1_interval_;
  // The cap keeps b + 1 a valid entry. Without samples the table is just 0 and the last boundary,
  // so b is 0 and the search covers all chunks.
  const size_t b = std::min<size_t>(n / interval, samples.size() - 2);
  // The first chunk boundary k in [samples[b], samples[b + 1]] with at least
  // n matching bits before it; it exists because n is within the count.
  size_t lo = samples[b], hi = samples[b + 1];
  auto before = [&](size_t k) { return zeros ? ZerosBefore(k) : rank_index_[k]; };
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    if (before(mid) >= n) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  const size_t chunk = lo - 1;  // before(0) is 0 < n, so lo >= 1
  int r = n - before(chunk);
  int w = static_cast<int>(chunk) * kWordsPerChunk;
  const int words = length_ / 4;
  for (; w < words; ++w) {
    // Inverting the word lets the same scan find 0 bits.
    const uint32_t word = zeros ? ~Word(w) : Word(w);
    const int count = PopCount(word);
    // The first word holding at least r matches contains the answer; earlier words only lower r by
    // their count.
    if (count >= r) {
      for (int bit = 0; bit < 32; ++bit) {
        if ((word >> bit) & 1) {
          if (--r == 0) return w * 32 + bit;
        }
      }
    }
    r -= count;
  }
  return -1;  // not reached for a consistent index
}

}  // namespace louds
}  // namespace storage
}  // namespace i18n_ikuro
