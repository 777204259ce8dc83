// Scans of one-byte score codes: the first code at most a limit in a run of
// codes. The n-gram readers store a code per trie node, siblings side by
// side, and look for the few siblings scoring above a floor among many.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_CODE_SCAN_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_CODE_SCAN_H_

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace i18n_input::engine::hmm::code_scan {

// The index of the first of codes[0, n) that is at most `limit`, or n when
// none is; one code at a time.
inline size_t FindCodeAtMostBytewise(const uint8_t* codes, size_t n, uint8_t limit) {
  for (size_t i = 0; i < n; ++i) {
    if (codes[i] <= limit) return i;
  }
  return n;
}

// The same answer, sixteen codes at a time where the processor can; only
// codes[0, n) are read.
inline size_t FindCodeAtMost(const uint8_t* codes, size_t n, uint8_t limit) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i limits = _mm_set1_epi8(static_cast<char>(limit));
  for (; i + 16 <= n; i += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(codes + i));
    // A code is at most the limit when it is the smaller of the two.
    const int at_most = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(block, limits), block));
    if (at_most != 0) return i + static_cast<size_t>(__builtin_ctz(at_most));
  }
#endif
  return i + FindCodeAtMostBytewise(codes + i, n - i, limit);
}

}  // namespace i18n_input::engine::hmm::code_scan

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_CODE_SCAN_H_
