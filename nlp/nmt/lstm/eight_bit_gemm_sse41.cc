// The SSE4.1 build of the 8-bit product: this file alone is compiled with
// -msse4.1. gemmlowp is included under a namespace of its own here, so that
// none of its inline code built for SSE4.1 can stand in for the portable
// build's when the linker merges them.
#include <cstdint>
#include <tuple>

#include "nlp/nmt/lstm/eight_bit_gemm.h"

#if defined(NMT_LSTM_SSE41_GEMM)

#define gemmlowp gemmlowp_sse41
#include "gemmlowp/public/gemmlowp.h"
#include "nlp/nmt/lstm/eight_bit_gemm.inc"
#undef gemmlowp

namespace nlp {
namespace nmt {
namespace internal {

bool HasSse41Gemm() {
  static const bool has = __builtin_cpu_supports("sse4.1");
  return has;
}

void EightBitGemmSse41(const EightBitGemmArgs& args, int max_num_threads) {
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
