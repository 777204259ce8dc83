// Shrunk arrays: static arrays of unsigned integers stored as a bit-packed
// image of 64-bit words, described by two 64-bit parameter words, and read
// element by element straight from the image.
//
// An image uses one of these layouts, whichever takes the fewest bits:
//   - a plain array: every element in the same number of bits;
//   - a single lexicon: the distinct values stored once, every element coded
//     by a fixed-width index into them;
//   - four profiles chosen per element by a 2-bit profile index: each profile
//     has its own code width and codes its elements either directly or
//     through a lexicon of frequent values (profiles 0 to 2 power-of-two
//     lexicons, profile 3 a lexicon of any size cut into four sub-lexicons).
//
// Positions are bit positions in the image: position q is bit q mod 64 of
// word q / 64. Parameter word 0 holds M3 (bits 0-6), s3 - 1 (7-12) and the
// position where the lexicons end (13-63); word 1 holds M0, X0, M1, X1, M2,
// X2, X3 = s0 (7 bits each from bit 0), s1 - 1 (49-54), s2 - 1 (55-60) and the
// profile-index flag (63). M is a profile's code width, X its lexicon entry
// width (0: the profile codes values directly), s0..s3 the entry widths of
// profile 3's sub-lexicons.
//
// With a profile index, each block of 128 elements has five words: the
// profiles of elements 0-31, of 32-63, a header, the profiles of 64-95 and of
// 96-127. The header holds the positions of the codes of elements 32 and 96,
// so that one profile word, summed with population counts, places any code.
//
// Readers keep pointers into the caller's image, which must outlive the
// binding; they do not know the element count and trust the image.
// CheckImage validates an image against an element count so that it can be
// bound and read safely whatever its bytes.
#ifndef UTIL_CODING_SHRUNK_ARRAY_H_
#define UTIL_CODING_SHRUNK_ARRAY_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "absl/base/attributes.h"
#include "absl/status/status.h"
#include "absl/types/span.h"
#include "util/coding/popcount.h"

namespace shrunk_array_internal {

// Word loaders: native 64-bit words, or any bytes read as little-endian.
struct AlignedWords {
  static uint64_t Load(const void* data, uint64_t i) { return static_cast<const uint64_t*>(data)[i]; }
};
struct UnalignedLittleEndianWords {
  static uint64_t Load(const void* data, uint64_t i) {
    uint64_t v;
    std::memcpy(&v, static_cast<const char*>(data) + 8 * i, sizeof(v));
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    return v;
  }
};

// The fields of a pair of parameter words.
struct Params {
  int m[4];  // code widths M0..M3
  int x[4];  // lexicon entry widths X0..X3 (X3 = s0)
  int s[4];  // entry widths of profile 3's sub-lexicons
  bool index;
  uint64_t offset_base;  // where the lexicons end

  static Params Decode(uint64_t word0, uint64_t word1);
};

template <class Words>
class ReaderCore {
 public:
  void Bind(const void* data, const void* params) {
    data_ = data;
    const Params p = Params::Decode(Words::Load(params, 0), Words::Load(params, 1));
    index_ = p.index;
    offset_base_ = p.offset_base;
    // Widths are clamped to 64 so that no shift is undefined even for
    // parameters CheckImage would refuse.
    for (int k = 0; k < 4; ++k) {
      m_[k] = Clamp(p.m[k]);
      x_[k] = Clamp(p.x[k]);
      s_[k] = Clamp(p.s[k]);
    }
    top_[0] = offset_base_;
    for (int k = 0; k < 3; ++k) {
      top_[k + 1] = top_[k] - (x_[k] == 0 ? 0 : (m_[k] >= 64 ? 0 : static_cast<uint64_t>(x_[k]) << m_[k]));
    }
    uint64_t cum = 0;
    for (int k = 0; k < 4; ++k) cum_[k] = cum += s_[k];
    next_index_ = -1;
    lexicon_state_ = LexiconState::kUnbuilt;
  }

  void Bind1(const void* data, const void* params) {
    const uint64_t word0 = Words::Load(params, 0);
    data_ = data;
    index_ = false;
    offset_base_ = word0 >> 13;
    for (int k = 0; k < 4; ++k) m_[k] = x_[k] = s_[k] = 0;
    m_[3] = Clamp(static_cast<int>(word0 & 0x7F));
    for (int k = 0; k < 4; ++k) top_[k] = offset_base_, cum_[k] = 0;
    next_index_ = -1;
    lexicon_state_ = LexiconState::kUnbuilt;
  }

  uint64_t SharedGet(int64_t i) const {
    if (!index_) return Value(3, Field(top_[3] + static_cast<uint64_t>(i) * m_[3], m_[3]));
    uint64_t word, q;
    const int p = Locate(i, &word, &q);
    return Value(p, Field(q, m_[p]));
  }

  // Inlined into the caller's loop: the next element in order takes a shift
  // of the cached profile word; any other is located out of line.
  ABSL_ATTRIBUTE_ALWAYS_INLINE uint64_t Get(int64_t i) {
    if (!index_) return SharedGet(i);
    if (i != next_index_) return Seek(i);
    if ((i & 31) == 0) {
      // The next profile word; the block header sits between slots 63 and 64.
      word_index_ += (i & 127) == 64 ? 2 : 1;
      shifted_word_ = Words::Load(data_, word_index_);
    } else {
      shifted_word_ >>= 2;
    }
    return Advance(static_cast<int>(shifted_word_ & 3), next_pos_);
  }

  // Elements i .. i + n - 1 into out[0 .. n - 1], as n calls of Get would
  // (and leaving the same cache), with the cache in registers. Lexicon
  // entries come from a table of them, decoded at the first call, when every
  // lexicon is small.
  void GetRange(int64_t i, int n, uint64_t* __restrict out) {
    if (n <= 0) return;
    if (lexicon_state_ == LexiconState::kUnbuilt) BuildLexiconTable();
    const bool table = lexicon_state_ == LexiconState::kTable;
    if (!index_) {
      // One profile: the codes are evenly spaced.
      const int m = m_[3];
      uint64_t q = top_[3] + static_cast<uint64_t>(i) * m;
      if (table) {
        for (int j = 0; j < n; ++j, q += m) out[j] = TableValue(3, Field(q, m));
      } else {
        for (int j = 0; j < n; ++j, q += m) out[j] = Value(3, Field(q, m));
      }
      return;
    }
    out[0] = Get(i);
    uint64_t word_index = word_index_, shifted = shifted_word_, q = next_pos_;
    for (int j = 1; j < n; ++j) {
      const int64_t e = i + j;
      if ((e & 31) == 0) {
        word_index += (e & 127) == 64 ? 2 : 1;
        shifted = Words::Load(data_, word_index);
      } else {
        shifted >>= 2;
      }
      const int p = static_cast<int>(shifted & 3);
      const uint64_t code = Field(q, m_[p]);
      out[j] = table ? TableValue(p, code) : Value(p, code);
      q += m_[p];
    }
    word_index_ = word_index;
    shifted_word_ = shifted;
    next_pos_ = q;
    next_index_ = i + n;
  }

 private:
  ABSL_ATTRIBUTE_NOINLINE uint64_t Seek(int64_t i) {
    uint64_t q;
    const int p = Locate(i, &word_index_, &q);
    shifted_word_ = Words::Load(data_, word_index_) >> (2 * (i & 31));
    next_index_ = i;
    return Advance(p, q);
  }

  // The element of profile p whose code is at q, which is next_index_;
  // moves the cache to the element after it.
  uint64_t Advance(int p, uint64_t q) {
    ++next_index_;
    next_pos_ = q + m_[p];
    return Value(p, Field(q, m_[p]));
  }

  static int Clamp(int w) { return w > 64 ? 64 : w; }

  // The profile of element i, the index of its profile word and the position
  // of its code, from the block header and one profile word.
  int Locate(int64_t i, uint64_t* word_index, uint64_t* q) const {
    const uint64_t b = static_cast<uint64_t>(i) >> 7;
    const int e = static_cast<int>(i & 127);
    const uint64_t block = offset_base_ / 64 + 5 * b;
    const uint64_t header = Words::Load(data_, block + 2);
    *word_index = block + (e >> 5) + (e >= 64 ? 1 : 0);
    const uint64_t profiles = Words::Load(data_, *word_index);
    const int slot = e & 31;
    uint64_t mid = header >> 13;
    if (e >= 64) mid += header & 0x1FFF;
    if ((e & 63) < 32) {
      *q = mid - Widths(profiles >> (2 * slot), 32 - slot);
    } else {
      *q = mid + Widths(slot == 0 ? 0 : profiles & ((uint64_t{1} << (2 * slot)) - 1), slot);
    }
    return static_cast<int>((profiles >> (2 * slot)) & 3);
  }

  // Sum of the code widths of `count` slots whose profiles are the low pairs
  // of `pairs` (the pairs above them are 0).
  uint64_t Widths(uint64_t pairs, int count) const {
    constexpr uint64_t kLow = 0x5555555555555555ull;
    const uint64_t lo = pairs & kLow, hi = (pairs >> 1) & kLow;
    const int c3 = coding::PopCount64(lo & hi);
    const int c1 = coding::PopCount64(lo) - c3;
    const int c2 = coding::PopCount64(hi) - c3;
    const int c0 = count - c1 - c2 - c3;
    return uint64_t(c0) * m_[0] + uint64_t(c1) * m_[1] + uint64_t(c2) * m_[2] + uint64_t(c3) * m_[3];
  }

  // Lexicons of at most 2^kMaxTableWidth codes are decoded into the table.
  static constexpr int kMaxTableWidth = 8;

  // Decodes every code of every lexicon when each has at most
  // 2^kMaxTableWidth codes: those of a direct profile map to themselves.
  // Called for an image checked for at least one element, whose power-of-two
  // lexicons then lie inside it; codes of the last lexicon that no element
  // uses may name entries before its start, and are left 0.
  ABSL_ATTRIBUTE_NOINLINE void BuildLexiconTable() {
    lexicon_state_ = LexiconState::kNoTable;
    for (int p = index_ ? 0 : 3; p < 4; ++p) {
      if (x_[p] != 0 && m_[p] > kMaxTableWidth) return;
    }
    lexicon_.assign(1, 0);  // entry 0: what a direct profile's code is ORed with
    for (int p = 0; p < 4; ++p) {
      lexicon_base_[p] = 0;
      code_mask_[p] = 0;
      direct_mask_[p] = ~uint64_t{0};
      if (x_[p] == 0 || (!index_ && p < 3)) continue;
      const uint64_t codes = uint64_t{1} << m_[p];
      lexicon_base_[p] = lexicon_.size();
      code_mask_[p] = codes - 1;
      direct_mask_[p] = 0;
      for (uint64_t code = 0; code < codes; ++code) {
        const bool inside = p < 3 || cum_[code & 3] + (code >> 2) * cum_[3] <= top_[3];
        lexicon_.push_back(inside ? Value(p, code) : 0);
      }
    }
    lexicon_state_ = LexiconState::kTable;
  }

  // Value(p, code) from the table.
  uint64_t TableValue(int p, uint64_t code) const {
    return (code & direct_mask_[p]) | lexicon_[lexicon_base_[p] + (code & code_mask_[p])];
  }

  // The `width`-bit field at position q.
  uint64_t Field(uint64_t q, int width) const {
    if (width == 0) return 0;
    const uint64_t w = q >> 6;
    const int shift = static_cast<int>(q & 63);
    uint64_t v = Words::Load(data_, w) >> shift;
    if (shift + width > 64) v |= Words::Load(data_, w + 1) << (64 - shift);
    return v & (~uint64_t{0} >> (64 - width));
  }

  uint64_t Value(int p, uint64_t code) const {
    if (x_[p] == 0) return code;
    if (p < 3) return Field(top_[p] - x_[p] * (code + 1), x_[p]);
    const int j = static_cast<int>(code & 3);
    return Field(top_[3] - cum_[j] - (code >> 2) * cum_[3], s_[j]);
  }

  const void* data_ = nullptr;
  int m_[4] = {0, 0, 0, 0};
  int x_[4] = {0, 0, 0, 0};
  int s_[4] = {0, 0, 0, 0};
  bool index_ = false;
  uint64_t offset_base_ = 0;
  uint64_t top_[4] = {0, 0, 0, 0};
  uint64_t cum_[4] = {0, 0, 0, 0};
  // Sequential-access cache: the profile word of the last element read, that
  // word shifted so that the last element's profile is in its low pair, the
  // position of the next element's code and the next element's index.
  uint64_t word_index_ = 0;
  uint64_t shifted_word_ = 0;
  uint64_t next_pos_ = 0;
  int64_t next_index_ = -1;
  // The lexicon table of GetRange: entry `code` of profile p's lexicon at
  // lexicon_[lexicon_base_[p] + code]; code_mask_ is 0 and direct_mask_ all
  // ones for a direct profile, and the reverse for a profile with a lexicon.
  enum class LexiconState { kUnbuilt, kTable, kNoTable };
  LexiconState lexicon_state_ = LexiconState::kUnbuilt;
  std::vector<uint64_t> lexicon_;
  uint64_t lexicon_base_[4] = {0, 0, 0, 0};
  uint64_t code_mask_[4] = {0, 0, 0, 0};
  uint64_t direct_mask_[4] = {0, 0, 0, 0};
};

}  // namespace shrunk_array_internal

class ShrunkArray {
 public:
  // Encodes n values in the cheapest layout the search allows, appends the
  // image's words to `out` and stores the two parameter words at params[0]
  // and params[1]. `complexity` bounds the layouts: 1 only the plain array;
  // 2 adds the single lexicon and four direct profiles; 3 adds lexicons per
  // profile. A complexity outside 1..3 or an image beyond the format's
  // capacity (positions up to 2^51) ends the process.
  static void Write(const uint64_t* values, size_t n, int complexity, uint64_t* params,
                    std::vector<uint64_t>* out);
  static void Write(const uint32_t* values, size_t n, int complexity, uint64_t* params,
                    std::vector<uint64_t>* out);
  static void Write(const uint16_t* values, size_t n, int complexity, uint64_t* params,
                    std::vector<uint64_t>* out);
  static void Write(const uint8_t* values, size_t n, int complexity, uint64_t* params,
                    std::vector<uint64_t>* out);

  // A new array holding a copy of `words`; the caller releases it with
  // delete[].
  static uint64_t* Copy(absl::Span<const uint64_t> words);

  // Checks that the image of `num_words` words at `data` with the parameter
  // words at `params` can be read for elements 0..n-1 without leaving the
  // image: widths of at most 64, lexicons and codes inside the image, and
  // block headers that agree with the profile words. Linear in n. Refuses
  // with an invalid-argument error.
  static absl::Status CheckImage(const uint64_t* data, size_t num_words, const uint64_t* params,
                                 uint64_t n);

  class Reader;
  class UnalignedLittleEndianReader;
};

// Reads an image of native 64-bit words. Get keeps a cache of the last
// position, so that reading in increasing order needs no population counts;
// a reader therefore serves one thread at a time (SharedGet is const).
class ShrunkArray::Reader {
 public:
  // A new unbound reader, owned by the caller.
  static Reader* New();
  virtual ~Reader() = default;

  // Binds to the image at `data` described by params[0..1]; the parameter
  // words are decoded, not kept. Binding again replaces the binding.
  void Bind(const uint64_t* data, const uint64_t* params) { core_.Bind(data, params); }
  // Binds to a plain array described by params[0] alone.
  void Bind1(const uint64_t* data, const uint64_t* params) { core_.Bind1(data, params); }
  // Element i; requires 0 <= i < n.
  ABSL_ATTRIBUTE_ALWAYS_INLINE uint64_t Get(int64_t i) { return core_.Get(i); }
  uint64_t SharedGet(int64_t i) const { return core_.SharedGet(i); }
  // Elements i .. i + n - 1 (all below the element count) into out[0 .. n - 1].
  void GetRange(int64_t i, int n, uint64_t* out) { core_.GetRange(i, n, out); }

 protected:
  Reader() = default;

 private:
  shrunk_array_internal::ReaderCore<shrunk_array_internal::AlignedWords> core_;
};

// The same reader over bytes of any alignment, read as little-endian words.
class ShrunkArray::UnalignedLittleEndianReader {
 public:
  static UnalignedLittleEndianReader* New();
  virtual ~UnalignedLittleEndianReader() = default;

  void Bind(const void* data, const void* params) { core_.Bind(data, params); }
  void Bind1(const void* data, const void* params) { core_.Bind1(data, params); }
  uint64_t Get(int64_t i) { return core_.Get(i); }
  uint64_t SharedGet(int64_t i) const { return core_.SharedGet(i); }

 protected:
  UnalignedLittleEndianReader() = default;

 private:
  shrunk_array_internal::ReaderCore<shrunk_array_internal::UnalignedLittleEndianWords> core_;
};

#endif  // UTIL_CODING_SHRUNK_ARRAY_H_
