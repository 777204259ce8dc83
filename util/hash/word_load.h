// Reading a 64-bit little-endian word from unaligned bytes, shared by the
// hashes whose values are defined on such words.
#ifndef UTIL_HASH_WORD_LOAD_H_
#define UTIL_HASH_WORD_LOAD_H_

#include <cstdint>
#include <cstring>

#include "absl/base/config.h"

namespace ZARVOx_util_hash {

// The 8 bytes at `p` as a little-endian number: byte 0 is the lowest. On a
// little-endian host that is one unaligned load; elsewhere the bytes are
// assembled one by one.
inline uint64_t LoadLittleEndian64(const char* p) {
#if defined(ABSL_IS_LITTLE_ENDIAN)
  uint64_t w;
  std::memcpy(&w, p, sizeof(w));
  return w;
#else
  const unsigned char* b = reinterpret_cast<const unsigned char*>(p);
  uint64_t w = 0;
  for (int i = 7; i >= 0; --i) w = (w << 8) | b[i];
  return w;
#endif
}

}  // namespace ZARVOx_util_hash

#endif  // UTIL_HASH_WORD_LOAD_H_
