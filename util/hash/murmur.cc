/*
 * Hashes bytes with Murmur in one call, 64 or 128 bits wide, or piece by piece through MurmurCat.
 * The forms share one chain: the state starts from seed and length, takes in each 8-byte word
 * after a transform, then a tail of 1 to 7 bytes without it, and is mixed once more at the end.
 * Because the length goes in first, streaming needs the total at Init. A change to one form has to
 * be made in the others, or their values part.
 */
#include "util/hash/murmur.h"

#include <cstring>

#include "util/hash/word_load.h"

namespace ZARVOx_util_hash {
namespace {

constexpr uint64_t kMul = 0xC6A4A7935BD1E995ULL;
constexpr uint64_t kMul128Final = 0x9E3779B97F4A7835ULL;

inline uint64_t LoadWord(const char* p) { return LoadLittleEndian64(p); }

// 1 to 7 bytes, first byte lowest.
inline uint64_t LoadTail(const char* p, size_t n) {
  const unsigned char* b = reinterpret_cast<const unsigned char*>(p);
  uint64_t t = 0;
  // The bytes "abc" give 0x636261.
  for (size_t i = n; i > 0; --i) t = (t << 8) | b[i - 1];
  return t;
}

inline uint64_t TransformWord(uint64_t k) {
  k *= kMul;
  k ^= k >> 47;
  k *= kMul;
  return k;
}

inline uint64_t Finish(uint64_t h) {
  h ^= h >> 47;
  h *= kMul;
  h ^= h >> 47;
  return h;
}

}  // namespace

uint64_t MurmurHash64WithSeed(const char* buf, size_t len, uint64_t seed) {
  uint64_t h = seed ^ (static_cast<uint64_t>(len) * kMul);
  const size_t words = len / 8;
  for (size_t i = 0; i < words; ++i) {
    h = (h ^ TransformWord(LoadWord(buf + 8 * i))) * kMul;
  }
  const size_t rest = len & 7;
  if (rest != 0) h = (h ^ LoadTail(buf + 8 * words, rest)) * kMul;
  return Finish(h);
}

absl::uint128 MurmurHash128WithSeed(const char* buf, size_t len,
                                    absl::uint128 seed) {
  uint64_t h1 = absl::Uint128High64(seed) ^ (static_cast<uint64_t>(len) * kMul);
  uint64_t h2 = absl::Uint128Low64(seed);
  const size_t words = len / 8;
  for (size_t i = 0; i < words; ++i) {
    h1 = (h1 ^ TransformWord(LoadWord(buf + 8 * i))) * kMul;
    // h2 gathers every intermediate h1 and never feeds back into it, so the low result stays equal
    // to the 64-bit hash.
    h2 ^= h1;
  }
  const size_t rest = len & 7;
  if (rest != 0) {
    h1 = (h1 ^ LoadTail(buf + 8 * words, rest)) * kMul;
    h2 ^= h1;
  }
  // From here to low, the steps are those of Finish, but h1 is kept as it stands before the last
  // shift because the high half needs it.
  h1 = (h1 ^ (h1 >> 47)) * kMul;
  const uint64_t low = h1 ^ (h1 >> 47);
  uint64_t x = (h1 ^ h2) * kMul128Final;
  x ^= x >> 47;
  const uint64_t high = x * kMul128Final;
  return absl::MakeUint128(high, low);
}

void MurmurCat::Init(uint64_t seed, size_t total_len) {
  hash_ = seed ^ (static_cast<uint64_t>(total_len) * kMul);
  partial_ = 0;
  partial_len_ = 0;
}

void MurmurCat::Append(const char* buf, size_t len) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(buf);
  // Complete a buffered word first.
  while (partial_len_ > 0 && len > 0) {
    // Bits above the buffered bytes are zero, so OR is enough. Between calls partial_len_ is 0 to
    // 7, which keeps the shift at 56 or less.
    partial_ |= static_cast<uint64_t>(*p) << (8 * partial_len_);
    ++p;
    --len;
    if (++partial_len_ == 8) {
      hash_ = (hash_ ^ TransformWord(partial_)) * kMul;
      partial_ = 0;
      partial_len_ = 0;
    }
  }
  // Reached with bytes left only when the buffer is empty, so whole words can bypass it.
  while (len >= 8) {
    hash_ = (hash_ ^ TransformWord(LoadWord(reinterpret_cast<const char*>(p)))) *
            kMul;
    p += 8;
    len -= 8;
  }
  for (size_t i = 0; i < len; ++i) {
    partial_ |= static_cast<uint64_t>(p[i]) << (8 * partial_len_);
    ++partial_len_;
  }
}

bool MurmurCat::AppendAligned(const uint64_t* words, size_t count) {
  if (partial_len_ != 0) return false;
  for (size_t i = 0; i < count; ++i) {
    hash_ = (hash_ ^ TransformWord(words[i])) * kMul;
  }
  return true;
}

uint64_t MurmurCat::GetHash() const {
  uint64_t v = hash_;
  if (partial_len_ > 0) v = (v ^ partial_) * kMul;
  return Finish(v);
}

}  // namespace ZARVOx_util_hash
