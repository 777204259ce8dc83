/*
 * Mixes four-byte blocks into a state started from the seed and the length, adds the one to three
 * leftover bytes, then scrambles the result.
 */
#include "nlp/brell/components/common/mobile/hash32.h"

namespace nlp_brell {
namespace mobile {
namespace utils {

uint32_t Hash32(const char* data, size_t size, uint32_t seed) {
  constexpr uint32_t kMul = 0x5bd1e995;
  constexpr int kShift = 24;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(data);
  uint32_t h = seed ^ static_cast<uint32_t>(size);
  while (size >= 4) {
    // Assembled byte by byte, so the hash doesn't depend on the host's byte order or on alignment.
    uint32_t k = static_cast<uint32_t>(p[0]) |
                 static_cast<uint32_t>(p[1]) << 8 |
                 static_cast<uint32_t>(p[2]) << 16 |
                 static_cast<uint32_t>(p[3]) << 24;
    k *= kMul;
    k ^= k >> kShift;
    k *= kMul;
    h *= kMul;
    h ^= k;
    p += 4;
    size -= 4;
  }
  // Of 7 bytes, 3 remain here: all three cases run, and the multiply happens once, at the end.
  switch (size) {
    case 3:
      h ^= static_cast<uint32_t>(p[2]) << 16;
      [[fallthrough]];
    case 2:
      h ^= static_cast<uint32_t>(p[1]) << 8;
      [[fallthrough]];
    case 1:
      h ^= static_cast<uint32_t>(p[0]);
      h *= kMul;
  }
  h ^= h >> 13;
  h *= kMul;
  h ^= h >> 15;
  return h;
}

}  // namespace utils
}  // namespace mobile
}  // namespace nlp_brell
