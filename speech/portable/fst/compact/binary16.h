// IEEE 754 half-precision codes of 32-bit floats: bit 15 sign, bits 14..10
// exponent with bias 15 (31: infinity or NaN), bits 9..0 fraction.
//
// FromFloat keeps the top 10 fraction bits, so finite values are truncated
// toward zero rather than rounded; magnitudes of 65536 and more become
// infinity, magnitudes below 2^-24 become a signed zero, and a NaN keeps its
// top 10 fraction bits (becoming infinity when they are all 0). ToFloat is
// exact, so ToFloat then FromFloat gives back every code that is not a NaN.
#ifndef SPEECH_PORTABLE_FST_COMPACT_BINARY16_H_
#define SPEECH_PORTABLE_FST_COMPACT_BINARY16_H_

#include <cstdint>
#include <cstring>

namespace speech {

class Binary16 {
 public:
  static uint16_t FromFloat(float x) {
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof(bits));
    const uint32_t sign = (bits >> 16) & 0x8000;
    const uint32_t e = (bits >> 23) & 0xFF;
    const uint32_t t = (bits >> 13) & 0x3FF;
    uint32_t h;
    if (e == 255) {
      h = 0x7C00 | t;
    } else if (e >= 143) {
      h = 0x7C00;
    } else if (e >= 113) {
      h = ((e - 112) << 10) | t;
    } else if (e >= 103) {
      h = (0x400 | t) >> (113 - e);
    } else {
      h = 0;
    }
    return static_cast<uint16_t>(sign | h);
  }

  static float ToFloat(uint16_t h) {
    const uint32_t sign = uint32_t{h & 0x8000u} << 16;
    const uint32_t e = (h >> 10) & 0x1F;
    const uint32_t f = h & 0x3FF;
    uint32_t bits;
    if (e == 31) {
      bits = sign | 0x7F800000 | (f << 13);
    } else if (e > 0) {
      bits = sign | ((e + 112) << 23) | (f << 13);
    } else if (f == 0) {
      bits = sign;
    } else {
      int k = 9;  // position of f's highest set bit
      while (((f >> k) & 1) == 0) --k;
      bits = sign | ((103u + k) << 23) | ((f & ((1u << k) - 1)) << (23 - k));
    }
    return FromBits(bits);
  }

  // ToFloat without subnormals: exponent field 0 gives a signed zero.
  static float ToFloatFast(uint16_t h) {
    if ((h & 0x7C00) == 0) return FromBits(uint32_t{h & 0x8000u} << 16);
    return ToFloat(h);
  }

 private:
  static float FromBits(uint32_t bits) {
    float x;
    std::memcpy(&x, &bits, sizeof(x));
    return x;
  }
};

}  // namespace speech

#endif  // SPEECH_PORTABLE_FST_COMPACT_BINARY16_H_
