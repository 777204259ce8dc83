// The SSE4.1 build of the 8-bit product: this file alone is compiled with
// -msse4.1 (and so never in a batch with other sources). gemmlowp is
// included under a namespace of its own here, so that none of its inline
// code built for SSE4.1 can stand in for the portable build's when the
// linker merges them.
#include <cstdint>
#include <tuple>

#include "nlp/nmt/lstm/eight_bit_gemm.h"

#if defined(NMT_LSTM_SSE41_GEMM)

#include <smmintrin.h>

#define gemmlowp gemmlowp_sse41
#include "gemmlowp/public/gemmlowp.h"
#include "nlp/nmt/lstm/eight_bit_gemm.inc"
#undef gemmlowp

namespace nlp {
namespace nmt {
namespace internal {
namespace {

// gemmlowp's kernel takes the right side four columns at a time and packs
// the whole left side on every call: for one to three columns (a decoder step
// of one to three sentences) most of its work is padding. Those products are
// computed here as dot products of the left rows as they lie (runs of k
// bytes) with each column widened once to 16 bits with its offset added, in
// a buffer on the stack; no packing of the left side and no heap memory.
constexpr int kNarrowColumns = 4;
constexpr int32_t kNarrowMaxDepth = 4096;

int32_t SumLanes(__m128i v) {
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0x4E));
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0xB1));
  return _mm_cvtsi128_si32(v);
}

// sum_i row_j[i] * column[i] for kRows rows k bytes apart, the column in 16
// bits (|value| <= 255). Each product of a byte and such a value, and each
// pair of them, is exact in 32 bits.
template <int kRows>
void RowsDotColumn(const uint8_t* rows, int32_t k, const int16_t* column, uint32_t* dots) {
  __m128i acc[kRows];
  for (int j = 0; j < kRows; ++j) acc[j] = _mm_setzero_si128();
  int32_t i = 0;
  for (; i + 16 <= k; i += 16) {
    const __m128i c_low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(column + i));
    const __m128i c_high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(column + i + 8));
    for (int j = 0; j < kRows; ++j) {
      const __m128i r =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows + int64_t{j} * k + i));
      const __m128i low = _mm_madd_epi16(_mm_cvtepu8_epi16(r), c_low);
      const __m128i high = _mm_madd_epi16(_mm_cvtepu8_epi16(_mm_srli_si128(r, 8)), c_high);
      acc[j] = _mm_add_epi32(acc[j], _mm_add_epi32(low, high));
    }
  }
  for (int j = 0; j < kRows; ++j) {
    dots[j] = static_cast<uint32_t>(SumLanes(acc[j]));
    const uint8_t* row = rows + int64_t{j} * k;
    for (int32_t t = i; t < k; ++t) dots[j] += row[t] * static_cast<uint32_t>(column[t]);
  }
}

// The product for n < kNarrowColumns and k <= kNarrowMaxDepth, with
// c = r + ro:  sum (l + lo) c = sum l c + lo sum c (+ bias), in 32-bit
// arithmetic that wraps, which is exact whenever the result fits (as the
// caller guarantees).
void NarrowGemm(const EightBitGemmArgs& a) {
  constexpr int kRows = 8;
  const uint32_t lo = static_cast<uint32_t>(a.lhs_offset);
  int16_t column[kNarrowMaxDepth];
  for (int32_t c = 0; c < a.n; ++c) {
    const uint8_t* bytes = a.rhs + int64_t{c} * a.k;
    uint32_t column_sum = 0;
    for (int32_t t = 0; t < a.k; ++t) {
      column[t] = static_cast<int16_t>(bytes[t] + a.rhs_offset);
      column_sum += static_cast<uint32_t>(column[t]);
    }
    const uint32_t constant = lo * column_sum;
    int32_t* out = a.out + int64_t{c} * a.m;
    const auto store = [&](int32_t r, uint32_t dot) {
      uint32_t v = dot + constant;
      if (a.bias != nullptr) v += static_cast<uint32_t>(a.bias[r]);
      out[r] = static_cast<int32_t>(v);
    };
    uint32_t dots[kRows];
    int32_t r = 0;
    for (; r + kRows <= a.m; r += kRows) {
      RowsDotColumn<kRows>(a.lhs + int64_t{r} * a.k, a.k, column, dots);
      for (int j = 0; j < kRows; ++j) store(r + j, dots[j]);
    }
    for (; r < a.m; ++r) {
      RowsDotColumn<1>(a.lhs + int64_t{r} * a.k, a.k, column, dots);
      store(r, dots[0]);
    }
  }
}

}  // namespace

bool HasSse41Gemm() {
  static const bool has = __builtin_cpu_supports("sse4.1");
  return has;
}

void EightBitGemmSse41(const EightBitGemmArgs& args, int max_num_threads) {
  if (args.n < kNarrowColumns && args.k <= kNarrowMaxDepth) {
    NarrowGemm(args);
    return;
  }
  thread_local gemmlowp_sse41::GemmContext context;
  context.set_max_num_threads(max_num_threads);
  RunEightBitGemm(args, &context);
}

}  // namespace internal
}  // namespace nmt
}  // namespace nlp

#else  // Not an x86-64 build: the portable product (NEON on ARM) only.

namespace nlp {
namespace nmt {
namespace internal {

bool HasSse41Gemm() { return false; }
void EightBitGemmSse41(const EightBitGemmArgs&, int) { __builtin_trap(); }

}  // namespace internal
}  // namespace nmt
}  // namespace nlp

#endif
