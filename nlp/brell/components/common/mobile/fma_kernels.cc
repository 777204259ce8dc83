#include "nlp/brell/components/common/mobile/fma_kernels.h"

#include <cmath>
#include <cstdint>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace nlp_brell {
namespace mobile {
namespace internal {
namespace {

// PositiveIndices from index `k` on, after `count` found.
int AppendPositiveIndices(const float* values, int k, int n, int* indices,
                          int count) {
  for (; k < n; ++k) {
    indices[count] = k;
    count += values[k] > 0.0f;
  }
  return count;
}

#if defined(__x86_64__) && defined(__GNUC__)
#define BRELL_HAVE_FMA_CLONE 1

__attribute__((target("avx2,fma"))) void FmaRowFused(const float* w, float v,
                                                      float* out, int n) {
  for (int k = 0; k < n; ++k) out[k] = __builtin_fmaf(w[k], v, out[k]);
}

// Columns in blocks of 64 (eight accumulators, named so that they stay in
// registers), then of 8, then the last few under a mask; each block runs
// through all rows before it is stored.
__attribute__((target("avx2,fma"))) void FmaRowsFused(
    const float* const* rows, const float* values, int count, float* out,
    int n) {
  int c = 0;
  for (; c + 64 <= n; c += 64) {
    float* o = out + c;
    __m256 a0 = _mm256_loadu_ps(o), a1 = _mm256_loadu_ps(o + 8),
           a2 = _mm256_loadu_ps(o + 16), a3 = _mm256_loadu_ps(o + 24),
           a4 = _mm256_loadu_ps(o + 32), a5 = _mm256_loadu_ps(o + 40),
           a6 = _mm256_loadu_ps(o + 48), a7 = _mm256_loadu_ps(o + 56);
    for (int i = 0; i < count; ++i) {
      const __m256 v = _mm256_set1_ps(values[i]);
      const float* row = rows[i] + c;
      a0 = _mm256_fmadd_ps(_mm256_loadu_ps(row), v, a0);
      a1 = _mm256_fmadd_ps(_mm256_loadu_ps(row + 8), v, a1);
      a2 = _mm256_fmadd_ps(_mm256_loadu_ps(row + 16), v, a2);
      a3 = _mm256_fmadd_ps(_mm256_loadu_ps(row + 24), v, a3);
      a4 = _mm256_fmadd_ps(_mm256_loadu_ps(row + 32), v, a4);
      a5 = _mm256_fmadd_ps(_mm256_loadu_ps(row + 40), v, a5);
      a6 = _mm256_fmadd_ps(_mm256_loadu_ps(row + 48), v, a6);
      a7 = _mm256_fmadd_ps(_mm256_loadu_ps(row + 56), v, a7);
    }
    _mm256_storeu_ps(o, a0);
    _mm256_storeu_ps(o + 8, a1);
    _mm256_storeu_ps(o + 16, a2);
    _mm256_storeu_ps(o + 24, a3);
    _mm256_storeu_ps(o + 32, a4);
    _mm256_storeu_ps(o + 40, a5);
    _mm256_storeu_ps(o + 48, a6);
    _mm256_storeu_ps(o + 56, a7);
  }
  for (; c + 8 <= n; c += 8) {
    __m256 acc = _mm256_loadu_ps(out + c);
    for (int i = 0; i < count; ++i) {
      acc = _mm256_fmadd_ps(_mm256_loadu_ps(rows[i] + c),
                            _mm256_set1_ps(values[i]), acc);
    }
    _mm256_storeu_ps(out + c, acc);
  }
  if (c < n) {
    // Masked lanes are neither read nor written.
    const __m256i mask = _mm256_cmpgt_epi32(
        _mm256_set1_epi32(n - c), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    __m256 acc = _mm256_maskload_ps(out + c, mask);
    for (int i = 0; i < count; ++i) {
      acc = _mm256_fmadd_ps(_mm256_maskload_ps(rows[i] + c, mask),
                            _mm256_set1_ps(values[i]), acc);
    }
    _mm256_maskstore_ps(out + c, mask, acc);
  }
}

// For each 8-bit mask, the positions of its set bits (then zeros) and how
// many there are.
struct CompressTable {
  alignas(32) int32_t positions[256][8];
  uint8_t counts[256];
};

constexpr CompressTable MakeCompressTable() {
  CompressTable table{};
  for (int mask = 0; mask < 256; ++mask) {
    int count = 0;
    for (int bit = 0; bit < 8; ++bit) {
      if (mask & (1 << bit)) table.positions[mask][count++] = bit;
    }
    table.counts[mask] = static_cast<uint8_t>(count);
  }
  return table;
}

constexpr CompressTable kCompress = MakeCompressTable();

// Eight values at a time: the indices of the positive ones are moved to the
// front of a vector and stored whole (the store stays below index k + 8 <=
// n), and the count advances by how many there were.
__attribute__((target("avx2,fma"))) int PositiveIndicesAvx2(
    const float* values, int n, int* indices) {
  int count = 0;
  int k = 0;
  const __m256 zero = _mm256_setzero_ps();
  __m256i base = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i step = _mm256_set1_epi32(8);
  for (; k + 8 <= n; k += 8) {
    const unsigned mask = static_cast<unsigned>(_mm256_movemask_ps(
        _mm256_cmp_ps(_mm256_loadu_ps(values + k), zero, _CMP_GT_OQ)));
    const __m256i positions = _mm256_load_si256(
        reinterpret_cast<const __m256i*>(kCompress.positions[mask]));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(indices + count),
                        _mm256_permutevar8x32_epi32(base, positions));
    count += kCompress.counts[mask];
    base = _mm256_add_epi32(base, step);
  }
  return AppendPositiveIndices(values, k, n, indices, count);
}

__attribute__((target("avx2,fma"))) void FmaUint8RowFused(
    const unsigned char* bytes, float m, float* out, int n) {
  for (int k = 0; k < n; ++k) {
    out[k] = __builtin_fmaf(static_cast<float>(static_cast<int>(bytes[k]) - 128),
                            m, out[k]);
  }
}

bool CpuHasFma() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  }();
  return has;
}
#endif

}  // namespace

void FmaRow(const float* w, float v, float* out, int n) {
#ifdef BRELL_HAVE_FMA_CLONE
  if (CpuHasFma()) return FmaRowFused(w, v, out, n);
#endif
  for (int k = 0; k < n; ++k) out[k] = std::fma(w[k], v, out[k]);
}

void FmaRows(const float* const* rows, const float* values, int count,
             float* out, int n) {
#ifdef BRELL_HAVE_FMA_CLONE
  if (CpuHasFma()) return FmaRowsFused(rows, values, count, out, n);
#endif
  for (int i = 0; i < count; ++i) FmaRow(rows[i], values[i], out, n);
}

int PositiveIndices(const float* values, int n, int* indices) {
#ifdef BRELL_HAVE_FMA_CLONE
  if (CpuHasFma()) return PositiveIndicesAvx2(values, n, indices);
#endif
  return AppendPositiveIndices(values, 0, n, indices, 0);
}

void FmaUint8Row(const unsigned char* bytes, float m, float* out, int n) {
#ifdef BRELL_HAVE_FMA_CLONE
  if (CpuHasFma()) return FmaUint8RowFused(bytes, m, out, n);
#endif
  for (int k = 0; k < n; ++k) {
    out[k] =
        std::fma(static_cast<float>(static_cast<int>(bytes[k]) - 128), m, out[k]);
  }
}

}  // namespace internal
}  // namespace mobile
}  // namespace nlp_brell
