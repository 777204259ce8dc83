/*
 * Arithmetic kernels over rows of numbers: fused multiply-adds, dot products over positive parts,
 * lists of positive indices, integer dot products and rounding to byte levels. The public kernels
 * at the end choose at run time a clone built for the processor's vector instructions, the widest
 * first, and otherwise run a plain loop. A clone may be called only after its CpuHas check, since
 * its instructions would fault elsewhere. Kernels that split one floating-point sum over lanes add
 * in another order than the plain loop, so their last bits can depend on the processor.
 */
#include "nlp/brell/components/common/mobile/fma_kernels.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace nlp_brell {
namespace mobile {
namespace internal {
namespace {

// RoundToByteLevels' smallest usable largest value.
constexpr float kSmallestLargest = 1e-30f;

// PositiveIndices from index `k` on, after `count` found.
int AppendPositiveIndices(const float* values, int k, int n, int* indices,
                          int count) {
  // Works without a branch: k is written every time, but count moves on only for a positive value,
  // so the next write replaces a rejected index. For 2, -1, 3 it writes 0, then 1, then 2 over the
  // 1, and returns 2. A NaN is not counted. Since count never passes k, room for n indices is
  // enough, but also needed.
  for (; k < n; ++k) {
    indices[count] = k;
    count += values[k] > 0.0f;
  }
  return count;
}

#if defined(__x86_64__) && defined(__GNUC__)
// Tells the public functions that the clones below exist; where it is undefined, only their plain
// loops are compiled.
#define BRELL_HAVE_FMA_CLONE 1

// The target attribute allows AVX2 and FMA in this one function, whatever the rest is built for.
// Each out[k] is rounded once, just as std::fma does it.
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
  // With n = 75 this loop takes columns 0 to 63, the next one 64 to 71, and the mask the last
  // three.
  for (; c + 64 <= n; c += 64) {
    float* o = out + c;
    __m256 a0 = _mm256_loadu_ps(o), a1 = _mm256_loadu_ps(o + 8),
           a2 = _mm256_loadu_ps(o + 16), a3 = _mm256_loadu_ps(o + 24),
           a4 = _mm256_loadu_ps(o + 32), a5 = _mm256_loadu_ps(o + 40),
           a6 = _mm256_loadu_ps(o + 48), a7 = _mm256_loadu_ps(o + 56);
    // Every column has its own lane and meets the rows in their given order, with one rounding per
    // row. The result therefore equals that of FmaRow called row after row, and the block size has
    // no influence on it.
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
  // With three columns left, 3 is greater than 0, 1 and 2 only, so the first three lanes are set.
  // This keeps the kernel from touching memory past n.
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

// FmaRowsFused sixteen columns to a register: blocks of 256 columns (a
// row's pointer and value read once for all of them), of 128, of 16, then
// the last few under a mask.
__attribute__((target("avx512f"))) void FmaRowsWide(const float* const* rows,
                                                     const float* values,
                                                     int count, float* out,
                                                     int n) {
  // With n = 405 the blocks cover 256, 128 and 16 columns, and the last five go under the mask.
  int c = 0;
  for (; c + 256 <= n; c += 256) {
    float* o = out + c;
    // Named accumulators: an array would live in memory.
    __m512 a0 = _mm512_loadu_ps(o), a1 = _mm512_loadu_ps(o + 16),
           a2 = _mm512_loadu_ps(o + 32), a3 = _mm512_loadu_ps(o + 48),
           a4 = _mm512_loadu_ps(o + 64), a5 = _mm512_loadu_ps(o + 80),
           a6 = _mm512_loadu_ps(o + 96), a7 = _mm512_loadu_ps(o + 112),
           a8 = _mm512_loadu_ps(o + 128), a9 = _mm512_loadu_ps(o + 144),
           aA = _mm512_loadu_ps(o + 160), aB = _mm512_loadu_ps(o + 176),
           aC = _mm512_loadu_ps(o + 192), aD = _mm512_loadu_ps(o + 208),
           aE = _mm512_loadu_ps(o + 224), aF = _mm512_loadu_ps(o + 240);
    for (int i = 0; i < count; ++i) {
      const __m512 v = _mm512_set1_ps(values[i]);
      const float* row = rows[i] + c;
      a0 = _mm512_fmadd_ps(_mm512_loadu_ps(row), v, a0);
      a1 = _mm512_fmadd_ps(_mm512_loadu_ps(row + 16), v, a1);
      a2 = _mm512_fmadd_ps(_mm512_loadu_ps(row + 32), v, a2);
      a3 = _mm512_fmadd_ps(_mm512_loadu_ps(row + 48), v, a3);
      a4 = _mm512_fmadd_ps(_mm512_loadu_ps(row + 64), v, a4);
      a5 = _mm512_fmadd_ps(_mm512_loadu_ps(row + 80), v, a5);
      a6 = _mm512_fmadd_ps(_mm512_loadu_ps(row + 96), v, a6);
      a7 = _mm512_fmadd_ps(_mm512_loadu_ps(row + 112), v, a7);
      a8 = _mm512_fmadd_ps(_mm512_loadu_ps(row + 128), v, a8);
      a9 = _mm512_fmadd_ps(_mm512_loadu_ps(row + 144), v, a9);
      aA = _mm512_fmadd_ps(_mm512_loadu_ps(row + 160), v, aA);
      aB = _mm512_fmadd_ps(_mm512_loadu_ps(row + 176), v, aB);
      aC = _mm512_fmadd_ps(_mm512_loadu_ps(row + 192), v, aC);
      aD = _mm512_fmadd_ps(_mm512_loadu_ps(row + 208), v, aD);
      aE = _mm512_fmadd_ps(_mm512_loadu_ps(row + 224), v, aE);
      aF = _mm512_fmadd_ps(_mm512_loadu_ps(row + 240), v, aF);
    }
    _mm512_storeu_ps(o, a0);
    _mm512_storeu_ps(o + 16, a1);
    _mm512_storeu_ps(o + 32, a2);
    _mm512_storeu_ps(o + 48, a3);
    _mm512_storeu_ps(o + 64, a4);
    _mm512_storeu_ps(o + 80, a5);
    _mm512_storeu_ps(o + 96, a6);
    _mm512_storeu_ps(o + 112, a7);
    _mm512_storeu_ps(o + 128, a8);
    _mm512_storeu_ps(o + 144, a9);
    _mm512_storeu_ps(o + 160, aA);
    _mm512_storeu_ps(o + 176, aB);
    _mm512_storeu_ps(o + 192, aC);
    _mm512_storeu_ps(o + 208, aD);
    _mm512_storeu_ps(o + 224, aE);
    _mm512_storeu_ps(o + 240, aF);
  }
  for (; c + 128 <= n; c += 128) {
    float* o = out + c;
    __m512 a0 = _mm512_loadu_ps(o), a1 = _mm512_loadu_ps(o + 16),
           a2 = _mm512_loadu_ps(o + 32), a3 = _mm512_loadu_ps(o + 48),
           a4 = _mm512_loadu_ps(o + 64), a5 = _mm512_loadu_ps(o + 80),
           a6 = _mm512_loadu_ps(o + 96), a7 = _mm512_loadu_ps(o + 112);
    for (int i = 0; i < count; ++i) {
      const __m512 v = _mm512_set1_ps(values[i]);
      const float* row = rows[i] + c;
      a0 = _mm512_fmadd_ps(_mm512_loadu_ps(row), v, a0);
      a1 = _mm512_fmadd_ps(_mm512_loadu_ps(row + 16), v, a1);
      a2 = _mm512_fmadd_ps(_mm512_loadu_ps(row + 32), v, a2);
      a3 = _mm512_fmadd_ps(_mm512_loadu_ps(row + 48), v, a3);
      a4 = _mm512_fmadd_ps(_mm512_loadu_ps(row + 64), v, a4);
      a5 = _mm512_fmadd_ps(_mm512_loadu_ps(row + 80), v, a5);
      a6 = _mm512_fmadd_ps(_mm512_loadu_ps(row + 96), v, a6);
      a7 = _mm512_fmadd_ps(_mm512_loadu_ps(row + 112), v, a7);
    }
    _mm512_storeu_ps(o, a0);
    _mm512_storeu_ps(o + 16, a1);
    _mm512_storeu_ps(o + 32, a2);
    _mm512_storeu_ps(o + 48, a3);
    _mm512_storeu_ps(o + 64, a4);
    _mm512_storeu_ps(o + 80, a5);
    _mm512_storeu_ps(o + 96, a6);
    _mm512_storeu_ps(o + 112, a7);
  }
  // Serves both the full sixteens and the remainder. Five columns left give (1 << 5) - 1 = 31, the
  // five low bits. Up to 127 columns can be left on entry, and a shift by 32 or more would be
  // undefined, hence the separate case for 16 and above.
  for (; c < n; c += 16) {
    // Masked lanes are neither read nor written.
    const __mmask16 mask = n - c >= 16
                               ? static_cast<__mmask16>(0xFFFF)
                               : static_cast<__mmask16>((1u << (n - c)) - 1);
    __m512 acc = _mm512_maskz_loadu_ps(mask, out + c);
    for (int i = 0; i < count; ++i) {
      acc = _mm512_fmadd_ps(_mm512_maskz_loadu_ps(mask, rows[i] + c),
                            _mm512_set1_ps(values[i]), acc);
    }
    _mm512_mask_storeu_ps(out + c, mask, acc);
  }
}

__attribute__((target("avx2,fma"))) float ReluDotFused(const float* a,
                                                       const float* w, int n) {
  const __m256 zero = _mm256_setzero_ps();
  // Four independent accumulators let multiply-adds overlap instead of each waiting for the one
  // before. Together they hold 32 partial sums, which are joined only after the loop.
  __m256 s0 = zero, s1 = zero, s2 = zero, s3 = zero;
  int k = 0;
  for (; k + 32 <= n; k += 32) {
    // max(0, x) gives 0 for NaN, as the plain loop skips it.
    s0 = _mm256_fmadd_ps(_mm256_max_ps(zero, _mm256_loadu_ps(a + k)),
                         _mm256_loadu_ps(w + k), s0);
    s1 = _mm256_fmadd_ps(_mm256_max_ps(zero, _mm256_loadu_ps(a + k + 8)),
                         _mm256_loadu_ps(w + k + 8), s1);
    s2 = _mm256_fmadd_ps(_mm256_max_ps(zero, _mm256_loadu_ps(a + k + 16)),
                         _mm256_loadu_ps(w + k + 16), s2);
    s3 = _mm256_fmadd_ps(_mm256_max_ps(zero, _mm256_loadu_ps(a + k + 24)),
                         _mm256_loadu_ps(w + k + 24), s3);
  }
  alignas(32) float lanes[8];
  _mm256_store_ps(lanes,
                  _mm256_add_ps(_mm256_add_ps(s0, s1), _mm256_add_ps(s2, s3)));
  float sum = 0.0f;
  for (float lane : lanes) sum += lane;
  // At most 31 values are left here, and they are added to the joined sum one by one.
  for (; k < n; ++k) {
    if (a[k] > 0.0f) sum = __builtin_fmaf(a[k], w[k], sum);
  }
  return sum;
}

// max(x, 0) under a mask (GCC 12's max intrinsic warns about its
// undefined pass-through register).
__attribute__((target("avx512f"))) inline __m512 Relu512(__m512 x) {
  // The ordered comparison is false for NaN, so NaN becomes 0 just like the negative values.
  return _mm512_maskz_mov_ps(
      _mm512_cmp_ps_mask(x, _mm512_setzero_ps(), _CMP_GT_OQ), x);
}

__attribute__((target("avx512f"))) float ReluDotWide(const float* a,
                                                     const float* w, int n) {
  __m512 s0 = _mm512_setzero_ps(), s1 = s0, s2 = s0, s3 = s0;
  int k = 0;
  for (; k + 64 <= n; k += 64) {
    s0 = _mm512_fmadd_ps(Relu512(_mm512_loadu_ps(a + k)),
                         _mm512_loadu_ps(w + k), s0);
    s1 = _mm512_fmadd_ps(Relu512(_mm512_loadu_ps(a + k + 16)),
                         _mm512_loadu_ps(w + k + 16), s1);
    s2 = _mm512_fmadd_ps(Relu512(_mm512_loadu_ps(a + k + 32)),
                         _mm512_loadu_ps(w + k + 32), s2);
    s3 = _mm512_fmadd_ps(Relu512(_mm512_loadu_ps(a + k + 48)),
                         _mm512_loadu_ps(w + k + 48), s3);
  }
  // Up to 63 values are left: at most three full vectors and a masked one, all gathered in s0.
  // Lanes outside the mask load as zero and so add nothing.
  for (; k < n; k += 16) {
    const __mmask16 mask = n - k >= 16
                               ? static_cast<__mmask16>(0xFFFF)
                               : static_cast<__mmask16>((1u << (n - k)) - 1);
    s0 = _mm512_fmadd_ps(Relu512(_mm512_maskz_loadu_ps(mask, a + k)),
                         _mm512_maskz_loadu_ps(mask, w + k), s0);
  }
  // The aligned store faults on an address that is not a multiple of 64, so the alignas has to
  // stay with it.
  alignas(64) float lanes[16];
  _mm512_store_ps(lanes,
                  _mm512_add_ps(_mm512_add_ps(s0, s1), _mm512_add_ps(s2, s3)));
  float sum = 0.0f;
  for (float lane : lanes) sum += lane;
  return sum;
}

// For each 8-bit mask, the positions of its set bits (then zeros) and how
// many there are.
struct CompressTable {
  // A row is eight 4-byte integers, 32 bytes, so aligning the array aligns every row, as the
  // aligned load in PositiveIndicesAvx2 requires.
  alignas(32) int32_t positions[256][8];
  uint8_t counts[256];
};

constexpr CompressTable MakeCompressTable() {
  CompressTable table{};
  for (int mask = 0; mask < 256; ++mask) {
    int count = 0;
    for (int bit = 0; bit < 8; ++bit) {
      // Mask 38 has bits 1, 2 and 5 set, so its row is 1, 2, 5 and then five zeros, with count 3.
      if (mask & (1 << bit)) table.positions[mask][count++] = bit;
    }
    table.counts[mask] = static_cast<uint8_t>(count);
  }
  return table;
}

// Computed at compile time, so no initialization has to run before the first use; it takes a
// little over 8 KiB.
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
    // With k = 8 and mask 38, base holds 8 to 15 and the permutation gives 9, 10, 13 and then five
    // times 8. Count grows by 3, so the next store begins over those five spare entries. After the
    // last store they may remain past the count and mean nothing.
    const __m256i positions = _mm256_load_si256(
        reinterpret_cast<const __m256i*>(kCompress.positions[mask]));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(indices + count),
                        _mm256_permutevar8x32_epi32(base, positions));
    count += kCompress.counts[mask];
    // Keeps base equal to k to k + 7, so the permuted lanes are real indices and not positions
    // within the block.
    base = _mm256_add_epi32(base, step);
  }
  return AppendPositiveIndices(values, k, n, indices, count);
}

__attribute__((target("avx2,fma"))) void FmaUint8RowFused(
    const unsigned char* bytes, float m, float* out, int n) {
  for (int k = 0; k < n; ++k) {
    // A byte stands for its value less 128: 0 is -128, 128 is 0 and 255 is 127. The subtraction is
    // done in int, and these values are exact as floats.
    out[k] = __builtin_fmaf(static_cast<float>(static_cast<int>(bytes[k]) - 128),
                            m, out[k]);
  }
}

// Four rows at a time: their 64-byte blocks are interleaved by byte and
// word shuffles into four vectors whose 32-bit lanes hold one column of
// the four rows each (the stored permutation puts the columns in order),
// and each is multiplied with the four rows' values and summed into its
// lane.
__attribute__((target("avx512f,avx512bw,avx512vnni"))) void DotInt8RowsVnni(
    const int8_t* const* rows, const uint8_t* values, int count, int32_t* out,
    int n) {
  // There is no remainder handling: each round stores 64 sums, and the inner loop reads four rows
  // and four values. So n has to be a multiple of 64 and count a multiple of 4, or the buffers
  // must reach up to the next multiple.
  for (int c = 0; c < n; c += 64) {
    int32_t* o = out + c;
    // The sums start at zero and replace what is in out, unlike FmaRows, which adds to it.
    __m512i a0 = _mm512_setzero_si512(), a1 = a0, a2 = a0, a3 = a0;
    for (int i = 0; i < count; i += 4) {
      uint32_t packed;
      // Copies four value bytes whatever their alignment. After the broadcast every 32-bit lane
      // holds the values of rows i to i + 3 in that order, matching the byte order that the
      // shuffles give.
      std::memcpy(&packed, values + i, 4);
      const __m512i v = _mm512_set1_epi32(static_cast<int>(packed));
      const __m512i r0 = _mm512_loadu_si512(rows[i] + c);
      const __m512i r1 = _mm512_loadu_si512(rows[i + 1] + c);
      const __m512i r2 = _mm512_loadu_si512(rows[i + 2] + c);
      const __m512i r3 = _mm512_loadu_si512(rows[i + 3] + c);
      // The unpack instructions work within each 128-bit part, which is why columns do not lie in
      // plain order in a stored row. Lane 3 of part 2 in a1 gets byte 32 + 4 + 3 = 39 of each row
      // and is stored as column 16 + 8 + 3 = 27, the pair that Int8RowPosition computes.
      const __m512i t0 = _mm512_unpacklo_epi8(r0, r1);
      const __m512i t1 = _mm512_unpackhi_epi8(r0, r1);
      const __m512i t2 = _mm512_unpacklo_epi8(r2, r3);
      const __m512i t3 = _mm512_unpackhi_epi8(r2, r3);
      // The operand order matters: dpbusd takes the second operand as unsigned and the third as
      // signed bytes. It adds the four products to the 32-bit lane without saturating in between.
      a0 = _mm512_dpbusd_epi32(a0, v, _mm512_unpacklo_epi16(t0, t2));
      a1 = _mm512_dpbusd_epi32(a1, v, _mm512_unpackhi_epi16(t0, t2));
      a2 = _mm512_dpbusd_epi32(a2, v, _mm512_unpacklo_epi16(t1, t3));
      a3 = _mm512_dpbusd_epi32(a3, v, _mm512_unpackhi_epi16(t1, t3));
    }
    _mm512_storeu_si512(o, a0);
    _mm512_storeu_si512(o + 16, a1);
    _mm512_storeu_si512(o + 32, a2);
    _mm512_storeu_si512(o + 48, a3);
  }
}

// The eight lanes' sum (GCC 12's reduction intrinsic warns about its
// undefined pass-through register).
__attribute__((target("avx512f"))) inline double SumLanes(__m512d v) {
  alignas(64) double lanes[8];
  _mm512_store_pd(lanes, v);
  double sum = 0;
  for (double lane : lanes) sum += lane;
  return sum;
}

// The conversions are the masked forms with every lane set, for the same
// reason.
__attribute__((target("avx512f"))) void ScaleInt32SumsWide(
    const int32_t* sums, double step, const float* bias, float* out, int n) {
  const __m512d s = _mm512_set1_pd(step);
  int m = 0;
  for (; m + 8 <= n; m += 8) {
    const __m512d x = _mm512_maskz_cvtepi32_pd(0xFF, _mm256_loadu_si256(
        reinterpret_cast<const __m256i*>(sums + m)));
    const __m512d b = _mm512_maskz_cvtps_pd(0xFF, _mm256_loadu_ps(bias + m));
    _mm256_storeu_ps(out + m,
                     _mm512_maskz_cvtpd_ps(0xFF, _mm512_fmadd_pd(s, x, b)));
  }
  // std::fma rounds like the vector lanes, so a column's result does not depend on whether it
  // falls into the remainder.
  for (; m < n; ++m) {
    out[m] = static_cast<float>(std::fma(step, static_cast<double>(sums[m]),
                                         static_cast<double>(bias[m])));
  }
}

// Eight lanes of doubles, then the last few one by one.
__attribute__((target("avx512f"))) double PositiveWeightedSumWide(
    const float* x, const double* weights, int n) {
  __m512d acc = _mm512_setzero_pd();
  const __m512d zero = _mm512_setzero_pd();
  int k = 0;
  for (; k + 8 <= n; k += 8) {
    const __m512d v = _mm512_maskz_cvtps_pd(0xFF, _mm256_loadu_ps(x + k));
    const __mmask8 positive = _mm512_cmp_pd_mask(v, zero, _CMP_GT_OQ);
    // Lanes outside the mask keep their value of acc, so weights at NaN, zero or negative inputs
    // never enter the sum.
    acc = _mm512_mask3_fmadd_pd(v, _mm512_loadu_pd(weights + k), acc,
                                positive);
  }
  double sum = SumLanes(acc);
  for (; k < n; ++k) {
    if (x[k] > 0.0f) sum += weights[k] * x[k];
  }
  return sum;
}

__attribute__((target("avx512f"))) double WeightsAboveWide(
    const float* x, const double* floors, const double* weights, int n) {
  __m512d acc = _mm512_setzero_pd();
  int k = 0;
  for (; k + 8 <= n; k += 8) {
    const __m512d v = _mm512_maskz_cvtps_pd(0xFF, _mm256_loadu_ps(x + k));
    // The floats are widened before the comparison, so it is made in double as in the plain loop.
    // It is strict: a value equal to its floor does not count, nor does a NaN.
    const __mmask8 above =
        _mm512_cmp_pd_mask(v, _mm512_loadu_pd(floors + k), _CMP_GT_OQ);
    acc = _mm512_mask_add_pd(acc, above, acc, _mm512_loadu_pd(weights + k));
  }
  double sum = SumLanes(acc);
  for (; k < n; ++k) {
    if (x[k] > floors[k]) sum += weights[k];
  }
  return sum;
}

// Sixteen lanes, the tail under a mask; the largest scaled value, then the
// levels.
__attribute__((target("avx512f"))) ByteLevels RoundToByteLevelsWide(
    const float* x, const float* scales, const float* weights, int n,
    uint8_t* levels) {
  const __m512 zero = _mm512_setzero_ps();
  // Both loops call this with k below n, so at least one lane is set.
  auto lanes = [n](int k) {
    return n - k >= 16 ? static_cast<__mmask16>(0xFFFF)
                       : static_cast<__mmask16>((1u << (n - k)) - 1);
  };
  __m512 top = zero;
  // The largest value has to be known before a single level can be computed, hence two passes over
  // the input.
  for (int k = 0; k < n; k += 16) {
    const __mmask16 m = lanes(k);
    const __m512 v = _mm512_maskz_loadu_ps(m, x + k);
    const __m512 t = _mm512_mul_ps(
        _mm512_maskz_mov_ps(_mm512_cmp_ps_mask(v, zero, _CMP_GT_OQ), v),
        _mm512_maskz_loadu_ps(m, scales + k));
    top = _mm512_mask_max_ps(top, 0xFFFF, top, t);
  }
  alignas(64) float tops[16];
  _mm512_store_ps(tops, top);
  float largest = 0.0f;
  for (float t : tops) largest = std::max(largest, t);
  ByteLevels out;
  // Returns a default ByteLevels and leaves levels unwritten when nothing is positive or the
  // largest value is tiny. The bound also keeps 255 / largest finite: at 1e-30 it is 2.55e32, well
  // within float range.
  if (!(largest >= kSmallestLargest)) return out;
  out.step = largest / 255.0f;
  const __m512 step = _mm512_set1_ps(out.step);
  const __m512 inverse = _mm512_set1_ps(255.0f / largest);
  __m512 distance = zero;
  __m512 weighted = zero;
  const __m512 half = _mm512_set1_ps(0.5f);
  const __m512i most = _mm512_set1_epi32(255);
  for (int k = 0; k < n; k += 16) {
    const __mmask16 m = lanes(k);
    const __m512 v = _mm512_maskz_loadu_ps(m, x + k);
    const __m512 a =
        _mm512_maskz_mov_ps(_mm512_cmp_ps_mask(v, zero, _CMP_GT_OQ), v);
    const __m512 t = _mm512_mul_ps(a, _mm512_maskz_loadu_ps(m, scales + k));
    // This sum uses the positive parts before scaling, so scales do not enter it.
    weighted = _mm512_fmadd_ps(a, _mm512_maskz_loadu_ps(m, weights + k),
                               weighted);
    // Adding a half and truncating rounds to the nearest level. With largest 2 the inverse is
    // 127.5, so t = 1 gives 128 and t = 2 gives 255.5, cut to 255. The scales must not be
    // negative, as there is no lower bound.
    const __m512i level = _mm512_maskz_min_epi32(
        0xFFFF,
        _mm512_maskz_cvttps_epi32(0xFFFF, _mm512_fmadd_ps(t, inverse, half)),
        most);
    // Stores the low byte of each set lane only, so levels past n stay untouched.
    _mm512_mask_cvtepi32_storeu_epi8(levels + k, m, level);
    // |t - s level| rounded once; masked lanes add 0.
    const __m512 d = _mm512_fnmadd_ps(
        step, _mm512_maskz_cvtepi32_ps(0xFFFF, level), t);
    distance = _mm512_add_ps(distance, _mm512_abs_ps(d));
  }
  alignas(64) float sums[16];
  _mm512_store_ps(sums, distance);
  for (float sum : sums) out.distance += sum;
  _mm512_store_ps(sums, weighted);
  for (float sum : sums) out.weighted += sum;
  return out;
}

// The answer is found once and kept; C++ makes the initialization of a local static thread-safe.
// The three features are those in the target attribute of DotInt8RowsVnni, so the two lists have
// to change together.
bool CpuHasVnni() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") &&
           __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vnni");
  }();
  return has;
}

bool CpuHasFma() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  }();
  return has;
}

// Tests the foundation set alone, so kernels chosen by it must not use other AVX-512 extensions.
bool CpuHasAvx512() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f");
  }();
  return has;
}
#endif

}  // namespace

// Adds v times the row w to out. The clone and the loop both round once per element and so agree.
void FmaRow(const float* w, float v, float* out, int n) {
#ifdef BRELL_HAVE_FMA_CLONE
  if (CpuHasFma()) return FmaRowFused(w, v, out, n);
#endif
  for (int k = 0; k < n; ++k) out[k] = std::fma(w[k], v, out[k]);
}

// Adds every row times its value to out; a count of 0 leaves out as it was. The three paths give
// the same values, since each column takes the rows in order with fused steps.
void FmaRows(const float* const* rows, const float* values, int count,
             float* out, int n) {
#ifdef BRELL_HAVE_FMA_CLONE
  // Asked first because a processor with AVX-512 normally passes the FMA check too and would
  // otherwise get the narrower kernel.
  if (CpuHasAvx512()) return FmaRowsWide(rows, values, count, out, n);
  if (CpuHasFma()) return FmaRowsFused(rows, values, count, out, n);
#endif
  for (int i = 0; i < count; ++i) FmaRow(rows[i], values[i], out, n);
}

// Sums a[k] * w[k] over the positive a[k]. The plain loop keeps one running sum, the clones 32 or
// 64 partial ones, so results can differ in the last bits between processors.
float ReluDot(const float* a, const float* w, int n) {
#ifdef BRELL_HAVE_FMA_CLONE
  if (CpuHasAvx512()) return ReluDotWide(a, w, n);
  if (CpuHasFma()) return ReluDotFused(a, w, n);
#endif
  float sum = 0.0f;
  for (int k = 0; k < n; ++k) {
    if (a[k] > 0.0f) sum = std::fma(a[k], w[k], sum);
  }
  return sum;
}

// Writes the indices of the values above zero in ascending order and returns how many there are.
// Both paths agree on these, but indices needs room for n entries however few are positive,
// because both write ahead of the count.
int PositiveIndices(const float* values, int n, int* indices) {
#ifdef BRELL_HAVE_FMA_CLONE
  if (CpuHasFma()) return PositiveIndicesAvx2(values, n, indices);
#endif
  return AppendPositiveIndices(values, 0, n, indices, 0);
}

// Adds (bytes[k] - 128) * m to out[k]: with m = 0.5, byte 130 adds 1 and byte 126 takes 1 away.
void FmaUint8Row(const unsigned char* bytes, float m, float* out, int n) {
#ifdef BRELL_HAVE_FMA_CLONE
  if (CpuHasFma()) return FmaUint8RowFused(bytes, m, out, n);
#endif
  for (int k = 0; k < n; ++k) {
    out[k] =
        std::fma(static_cast<float>(static_cast<int>(bytes[k]) - 128), m, out[k]);
  }
}

// Gives the place of column m within a stored row. Column 27 has j = 1, l = 2 and a rest of 3, so
// it lies at 32 + 4 + 3 = 39; column 91, one block on, lies at 103. The mapping swaps j and l, so
// applying it twice gives m again.
int Int8RowPosition(int m) {
  // Within a block, column 16j + 4l + i sits at 16l + 4j + i: the vector
  // kernel's lane l of its j-th sum reads the byte at 16l + 4j + i.
  const int block = m & ~63;
  const int j = (m >> 4) & 3;
  const int l = (m >> 2) & 3;
  return block + 16 * l + 4 * j + (m & 3);
}

// Makes the same check as DotInt8Rows, so true means that calls there take the vector kernel.
bool HasFastInt8Rows() {
#ifdef BRELL_HAVE_FMA_CLONE
  return CpuHasVnni();
#else
  return false;
#endif
}

// Sets out[m] to the sum over the rows of value times the byte of column m. Rows must be stored in
// the order of Int8RowPosition on every processor, since the plain loop reads through it as well.
void DotInt8Rows(const int8_t* const* rows, const uint8_t* values, int count,
                 int32_t* out, int n) {
#ifdef BRELL_HAVE_FMA_CLONE
  if (CpuHasVnni()) return DotInt8RowsVnni(rows, values, count, out, n);
#endif
  for (int m = 0; m < n; ++m) out[m] = 0;
  // One product is at most 255 * 128 = 32640 in size, so up to 65793 rows cannot overflow a 32-bit
  // sum.
  for (int i = 0; i < count; ++i) {
    const int32_t v = values[i];
    // Even here a row needs whole blocks of 64 bytes: column 27 already reads byte 39.
    for (int m = 0; m < n; ++m) out[m] += v * rows[i][Int8RowPosition(m)];
  }
}

// Scales the positive parts of x and rounds them to levels 0 to 255, where one level is worth
// out.step. Also sums the absolute rounding errors in distance and the unscaled positive parts
// times weights in weighted.
ByteLevels RoundToByteLevels(const float* x, const float* scales,
                             const float* weights, int n, uint8_t* levels) {
#ifdef BRELL_HAVE_FMA_CLONE
  if (CpuHasAvx512()) {
    return RoundToByteLevelsWide(x, scales, weights, n, levels);
  }
#endif
  float largest = 0.0f;
  for (int k = 0; k < n; ++k) {
    if (x[k] > 0.0f) largest = std::max(largest, x[k] * scales[k]);
  }
  ByteLevels out;
  // As in the wide clone, levels is not written in this case, so the caller must not read it.
  if (!(largest >= kSmallestLargest)) return out;
  out.step = largest / 255.0f;
  const float inverse = 255.0f / largest;
  for (int k = 0; k < n; ++k) {
    const float a = x[k] > 0.0f ? x[k] : 0.0f;
    const float t = a * scales[k];
    out.weighted = std::fma(a, weights[k], out.weighted);
    // The product and the sum round separately here, while the wide clone fuses them, so a value
    // very near a tie may land one level apart.
    const int level = std::min(255, static_cast<int>(t * inverse + 0.5f));
    levels[k] = static_cast<uint8_t>(level);
    // With largest 2 and t = 1, level 128 stands for about 1.0039, so this adds about 0.0039.
    out.distance +=
        std::fabs(std::fma(-out.step, static_cast<float>(level), t));
  }
  return out;
}

// Computes bias plus step times sum in double, where each int32 is exact, and narrows to float
// only at the end.
void ScaleInt32Sums(const int32_t* sums, double step, const float* bias,
                    float* out, int n) {
#ifdef BRELL_HAVE_FMA_CLONE
  if (CpuHasAvx512()) return ScaleInt32SumsWide(sums, step, bias, out, n);
#endif
  for (int m = 0; m < n; ++m) {
    out[m] = static_cast<float>(static_cast<double>(bias[m]) +
                                step * static_cast<double>(sums[m]));
  }
}

// Sums weights[k] * x[k] in double over the x[k] above zero; an n of 0 gives 0. The wide clone
// keeps eight partial sums and fuses each product, so the last bits can differ.
double PositiveWeightedSum(const float* x, const double* weights, int n) {
#ifdef BRELL_HAVE_FMA_CLONE
  if (CpuHasAvx512()) return PositiveWeightedSumWide(x, weights, n);
#endif
  double sum = 0;
  for (int k = 0; k < n; ++k) {
    if (x[k] > 0.0f) sum += weights[k] * x[k];
  }
  return sum;
}

// Adds up the weights whose x[k] lies strictly above its floor. The value of x only decides
// whether a weight counts: x of 3 and 1 with floors of 2 and 1 give the first weight alone.
double WeightsAbove(const float* x, const double* floors,
                    const double* weights, int n) {
#ifdef BRELL_HAVE_FMA_CLONE
  if (CpuHasAvx512()) return WeightsAboveWide(x, floors, weights, n);
#endif
  double sum = 0;
  for (int k = 0; k < n; ++k) {
    if (x[k] > floors[k]) sum += weights[k];
  }
  return sum;
}

}  // namespace internal
}  // namespace mobile
}  // namespace nlp_brell
