/*
 * Computes seeded 32- and 64-bit string hashes and a 64-bit fingerprint joined from two 32-bit
 * ones. The string hashes cut the input into blocks of 12 or 24 bytes; a prime-table pass turns
 * each block into a, with the running c as its seed, and a mix step then stirs a, b and c
 * together. Both b and c carry over to the next block, and the final c is the result. The
 * arithmetic is unsigned and wraps on overflow, which the stored values depend on.
 */
#include "util/hash/hash.h"

namespace {

constexpr uint32_t kPrimes32[16] = {
    0x10001, 0x10003, 0x10007, 0x1000F, 0x10015, 0x1001B, 0x1002B, 0x1002D,
    0x10033, 0x1003F, 0x10049, 0x10051, 0x1005D, 0x10061, 0x1006F, 0x10073};

constexpr uint64_t kPrimes64[16] = {
    0x10000000FULL, 0x10000003DULL, 0x10000004BULL, 0x100000051ULL,
    0x10000005BULL, 0x10000005DULL, 0x1000000A3ULL, 0x1000000B5ULL,
    0x1000000C9ULL, 0x1000000D9ULL, 0x1000000F3ULL, 0x1000000F7ULL,
    0x1000000FDULL, 0x100000109ULL, 0x10000010BULL, 0x100000111ULL};

constexpr uint32_t kHash32InitialB = 0x12F905FFu;
constexpr uint64_t kHash64InitialB = 0x2C2CA38CD0CC731BULL;
constexpr uint32_t kInterleavedSeedHigh = 0xABC;
constexpr uint32_t kInterleavedSeedLow = 0xDEF;
constexpr uint64_t kInterleavedReplacementMask = 0x130F9BEF94A0A928ULL;

// Each step uses values the steps before it have just changed, so neither the lines nor the shifts
// can be reordered. Callers return c, which is updated last.
inline void Mix32(uint32_t& a, uint32_t& b, uint32_t& c) {
  a -= b; a -= c; a ^= (c >> 13);
  b -= c; b -= a; b ^= (a << 8);
  c -= a; c -= b; c ^= (b >> 13);
  a -= b; a -= c; a ^= (c >> 12);
  b -= c; b -= a; b ^= (a << 16);
  c -= a; c -= b; c ^= (b >> 5);
  a -= b; a -= c; a ^= (c >> 3);
  b -= c; b -= a; b ^= (a << 10);
  c -= a; c -= b; c ^= (b >> 15);
}

inline void Mix64(uint64_t& a, uint64_t& b, uint64_t& c) {
  a -= b; a -= c; a ^= (c >> 43);
  b -= c; b -= a; b ^= (a << 9);
  c -= a; c -= b; c ^= (b >> 8);
  a -= b; a -= c; a ^= (c >> 38);
  b -= c; b -= a; b ^= (a << 23);
  c -= a; c -= b; c ^= (b >> 5);
  a -= b; a -= c; a ^= (c >> 35);
  b -= c; b -= a; b ^= (a << 49);
  c -= a; c -= b; c ^= (b >> 11);
  a -= b; a -= c; a ^= (c >> 12);
  b -= c; b -= a; b ^= (a << 18);
  c -= a; c -= b; c ^= (b >> 22);
}

}  // namespace

uint32_t ZARVOx_Hash32StringWithSeedReferenceImplementation(const char* s,
                                                            size_t len,
                                                            uint32_t seed) {
  // Read as signed, a byte of 0x80 or more would be sign-extended and set the high bits of chunk.
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
  uint32_t h = seed;
  // The two indices stay eight apart modulo 16, so h and chunk are multiplied by different table
  // entries.
  size_t i = 0, j = 8;
  size_t pos = 0;
  while (pos < len) {
    uint32_t chunk = p[pos];
    if (pos + 1 < len) chunk |= static_cast<uint32_t>(p[pos + 1]) << 8;
    // For the single byte 0x07 and seed 1 this is 0x10001 ^ (7 * 0x10033) = 0x10001 ^ 0x70165 =
    // 0x60164.
    h = (h * kPrimes32[i]) ^ (chunk * kPrimes32[j]);
    i = (i + 1) & 15;
    j = (j + 1) & 15;
    pos += 2;
  }
  return h;
}

uint64_t ZARVOx_Hash64StringWithSeedReferenceImplementation(const char* s,
                                                            size_t len,
                                                            uint64_t seed) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
  uint64_t h = seed;
  size_t i = 0, j = 8;
  size_t pos = 0;
  while (pos < len) {
    uint64_t chunk = 0;
    // The bound on pos + k stops at the end of the input; the absent high bytes of a short last
    // chunk stay zero.
    for (size_t k = 0; k < 4 && pos + k < len; ++k) {
      chunk |= static_cast<uint64_t>(p[pos + k]) << (8 * k);
    }
    h = (h * kPrimes64[i]) ^ (chunk * kPrimes64[j]);
    i = (i + 1) & 15;
    j = (j + 1) & 15;
    pos += 4;
  }
  return h;
}

uint32_t ZARVOx_Hash32StringWithSeed(const char* s, size_t len,
                                     uint32_t seed) {
  if (len == 0) return seed;
  uint32_t b = kHash32InitialB;
  uint32_t c = seed;
  // The test is strict so that 1 to 12 bytes are left for the last pass: 24 bytes take one round
  // here and leave 12.
  while (len > 12) {
    uint32_t a = ZARVOx_Hash32StringWithSeedReferenceImplementation(s, 12, c);
    Mix32(a, b, c);
    s += 12;
    len -= 12;
  }
  uint32_t a = ZARVOx_Hash32StringWithSeedReferenceImplementation(s, len, c);
  Mix32(a, b, c);
  return c;
}

uint64_t ZARVOx_Hash64StringWithSeed(const char* s, size_t len,
                                     uint64_t seed) {
  if (len == 0) return seed;
  uint64_t b = kHash64InitialB;
  uint64_t c = seed;
  while (len > 24) {
    uint64_t a = ZARVOx_Hash64StringWithSeedReferenceImplementation(s, 24, c);
    Mix64(a, b, c);
    s += 24;
    len -= 24;
  }
  uint64_t a = ZARVOx_Hash64StringWithSeedReferenceImplementation(s, len, c);
  Mix64(a, b, c);
  return c;
}

uint64_t FingerprintInterleavedImplementation(const char* s, size_t len) {
  // Held in 64 bits so that the shift by 32 below keeps the whole hash.
  const uint64_t high = ZARVOx_Hash32StringWithSeed(s, len, kInterleavedSeedHigh);
  const uint64_t low = ZARVOx_Hash32StringWithSeed(s, len, kInterleavedSeedLow);
  const uint64_t r = (high << 32) | low;
  // A 0 becomes the mask itself and a 1 the mask with its lowest bit flipped, so neither value is
  // returned.
  return r <= 1 ? r ^ kInterleavedReplacementMask : r;
}

uint64_t FingerprintReferenceImplementation(const char* s, size_t len) {
  return FingerprintInterleavedImplementation(s, len);
}
