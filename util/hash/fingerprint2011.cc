/*
 * Computes 64-bit fingerprints of byte strings, flat or held in a cord, and combines two
 * fingerprints into one. Length selects the core: a seeded Murmur hash up to 32 bytes, two 32-byte
 * halves up to 64, and beyond that a running state fed 64-byte blocks. The core's value is then
 * folded with words from the input's ends. Both overloads must feed the same bytes in the same
 * order, or equal content would hash differently depending on how it is held.
 */
#include "util/hash/fingerprint2011.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>
#include <utility>

#include "util/hash/murmur.h"
#include "util/hash/word_load.h"

namespace {

constexpr uint64_t kShortSeed = 0xEC9B9EE68CF8F8DDULL;
constexpr uint64_t k0 = 0xA5B85C5E198ED849ULL;
constexpr uint64_t k1 = 0x8D58AC26AFE12E47ULL;
constexpr uint64_t k2 = 0xC47B6E9E3A970ED3ULL;
constexpr uint64_t kMul = 0x9DDFEA08EB382D69ULL;
constexpr uint64_t kCatMul1 = 0xC6A4A7935BD1E995ULL;
constexpr uint64_t kCatMul2 = 0x0228876A7198B743ULL;

inline uint64_t Word(const char* p) {
  return ZARVOx_util_hash::LoadLittleEndian64(p);
}

// Needs r in 1..63: r = 0 would shift by 64, which is undefined.
inline uint64_t Rot(uint64_t v, int r) { return (v >> r) | (v << (64 - r)); }

inline uint64_t ShiftMix(uint64_t v) { return v ^ (v >> 47); }

// Not symmetric, since v is XORed in again after the first multiplication; swapping arguments
// changes the result.
inline uint64_t Mix16(uint64_t u, uint64_t v) {
  const uint64_t t = (u + v) * kMul;
  const uint64_t r = (v ^ (t >> 46) ^ t) * kMul;
  return ShiftMix(r);
}

inline std::pair<uint64_t, uint64_t> Weak32(uint64_t w, uint64_t x,
                                            uint64_t y, uint64_t z,
                                            uint64_t a, uint64_t b) {
  a += w;
  b = Rot(b + a + z, 51);
  const uint64_t c = a;
  a += x;
  a += y;
  b += Rot(a, 23);
  return {a + z, b + c};
}

inline std::pair<uint64_t, uint64_t> Weak32(const char* p, uint64_t a,
                                            uint64_t b) {
  return Weak32(Word(p), Word(p + 8), Word(p + 16), Word(p + 24), a, b);
}

// The core of inputs longer than 64 bytes: set up from the length, the first
// word and the last 64 bytes, then fed the leading 64-byte blocks.
class LongCore {
 public:
  // The tail is read only here, so the pointer need not outlive the constructor. Statement order
  // matters: x_ uses the new vs_, and y_ the new x_.
  LongCore(uint64_t n, uint64_t w0, const char* tail) {
    // tail[i] is the byte at offset n - 64 + i.
    auto wt = [tail](int back) { return Word(tail + 64 - back); };
    std::tie(vf_, vs_) = Weak32(tail, n, wt(16) ^ k1);
    std::tie(wf_, ws_) = Weak32(tail + 32, n * k1, k0);
    x_ = ShiftMix(vs_) * k1 + (wt(56) ^ k0);
    y_ = Rot(x_ + w0, 39) * k1;
    z_ = Rot(wt(16) ^ k1, 33) * k1;
  }

  void Block(const char* s) {
    // a, b, c, v and w all derive from the previous block's state, so no member may be assigned
    // until all five are computed.
    const uint64_t a = (Rot(z_ + y_ + vf_ + Word(s + 16), 37) * k1) ^ ws_;
    const uint64_t b = (Rot(vs_ + z_ + Word(s + 48), 42) * k1) ^ vf_;
    const uint64_t c = Rot(wf_ ^ x_, 33);
    const auto v = Weak32(s, vs_ * k1, wf_ + a);
    const auto w = Weak32(s + 32, ws_ + c, b);
    vf_ = v.first;
    vs_ = v.second;
    wf_ = w.first;
    ws_ = w.second;
    x_ = a;
    y_ = c;
    z_ = b;
  }

  uint64_t Finish() const {
    const uint64_t h1 = Mix16(wf_, vf_);
    const uint64_t h2 = Mix16(ws_, vs_);
    const uint64_t p = ShiftMix(z_) * k1 + x_ + h1 * kMul;
    return Mix16(h2 * kMul + y_, p) * kMul;
  }

 private:
  uint64_t vf_, vs_, wf_, ws_, x_, y_, z_;
};

// Hashes the first and last 32 bytes as two halves. They overlap below 64 bytes (at n = 33 the
// second starts at byte 1) and just meet at 64, so every byte is read and none lies outside the
// input.
uint64_t Core33To64(const char* s, uint64_t n) {
  auto w = [s](uint64_t off) { return Word(s + off); };
  uint64_t a = w(0) + (n + w(n - 16)) * k0;
  const uint64_t z1 = Rot(a + w(24), 52);
  uint64_t c1 = Rot(a, 37);
  a += w(8);
  c1 += Rot(a, 7);
  a += w(16);
  const uint64_t vf = a + w(24);
  const uint64_t vs = z1 + Rot(a, 31) + c1;
  a = w(16) + w(n - 32);
  const uint64_t z2 = Rot(a + w(n - 8), 52);
  uint64_t c2 = Rot(a, 37);
  a += w(n - 24);
  c2 += Rot(a, 7);
  a += w(n - 16);
  const uint64_t wf = a + w(n - 8);
  const uint64_t ws = z2 + Rot(a, 31) + c2;
  const uint64_t r = ShiftMix((vf + ws) * k2 + (wf + vs) * k0);
  return ShiftMix(r * k0 + vs) * k2;
}

// Folds the core value `a` of the length class with the input's first word
// `c` and last word `b` (both k0 below 8 bytes; `b` also at exactly 8). The
// results 0 and 1 are reserved, so they are moved to the top of the range.
uint64_t Final(uint64_t a, uint64_t b, uint64_t c) {
  const uint64_t d = Mix16(c, a + b) * kMul;
  // Unsigned wraparound turns 0 into 2^64 - 2 and 1 into 2^64 - 1.
  return d <= 1 ? d - 2 : d;
}

}  // namespace

uint64_t Fingerprint2011(const char* s, size_t len) {
  const uint64_t n = len;
  uint64_t c = k0, b = k0;
  if (n == 8) {
    c = Word(s);
  } else if (n > 8) {
    c = Word(s);
    b = Word(s + n - 8);
  }
  uint64_t a;
  if (n <= 32) {
    a = ZARVOx_util_hash::MurmurHash64WithSeed(s, len, kShortSeed);
  } else if (n <= 64) {
    a = Core33To64(s, n);
  } else {
    LongCore core(n, Word(s), s + n - 64);
    // The last 1 to 64 bytes are left to the tail: n = 128 gives one block and n = 129 gives two.
    const uint64_t blocks = (n - 1) / 64;
    for (uint64_t i = 0; i < blocks; ++i) core.Block(s + 64 * i);
    a = core.Finish();
  }
  return Final(a, b, c);
}

uint64_t Fingerprint2011(const absl::Cord& cord) {
  const size_t n = cord.size();
  if (n <= 64) {
    const std::string flat(cord);
    return Fingerprint2011(flat.data(), flat.size());
  }
  const std::string first_bytes(cord.Subcord(0, 8));
  const std::string tail_bytes(cord.Subcord(n - 64, 64));
  const char* first = first_bytes.data();
  const char* tail = tail_bytes.data();
  LongCore core(n, Word(first), tail);
  const uint64_t blocks = (n - 1) / 64;
  uint64_t done = 0;
  char block[64];
  size_t filled = 0;
  for (absl::string_view chunk : cord.Chunks()) {
    while (!chunk.empty() && done < blocks) {
      // Whole blocks are hashed in place; only those straddling chunks go through the buffer. With
      // chunks of 100 and 50 bytes, block 0 is read directly, then 36 bytes are buffered and 28
      // more complete block 1. The remaining 22 are covered by the tail.
      if (filled == 0 && chunk.size() >= 64) {
        core.Block(chunk.data());
        chunk.remove_prefix(64);
        ++done;
        continue;
      }
      const size_t take = std::min(chunk.size(), 64 - filled);
      std::memcpy(block + filled, chunk.data(), take);
      filled += take;
      chunk.remove_prefix(take);
      if (filled == 64) {
        core.Block(block);
        filled = 0;
        ++done;
      }
    }
    if (done == blocks) break;
  }
  return Final(core.Finish(), Word(tail + 56), Word(first));
}

// The two multipliers differ, so the order of the arguments matters. The added term is at most
// 2^17 - 1: two zero inputs give 131071.
uint64_t FingerprintCat2011(uint64_t fp1, uint64_t fp2) {
  const uint64_t t = fp1 * kCatMul1 + fp2 * kCatMul2;
  return t + ((~t) >> 47);
}
