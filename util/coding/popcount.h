// Population count of a 64-bit word without a library call: the instruction
// where the target has one (arm64, or x86-64 built with POPCNT), otherwise
// the broadword sum, which is faster than the out-of-line fallback the
// compiler would call.
#ifndef UTIL_CODING_POPCOUNT_H_
#define UTIL_CODING_POPCOUNT_H_

#include <cstdint>

namespace coding {

inline int PopCount64(uint64_t x) {
#if defined(__POPCNT__) || defined(__aarch64__)
  return __builtin_popcountll(x);
#else
  x = x - ((x >> 1) & 0x5555555555555555ull);
  x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return static_cast<int>((x * 0x0101010101010101ull) >> 56);
#endif
}

}  // namespace coding

#endif  // UTIL_CODING_POPCOUNT_H_
