// The kernels behind EightBitIntGemmInt32 (quantization.h). On x86-64 the
// product comes in two builds of the same code: one for any CPU and one
// compiled for SSE4.1, where gemmlowp uses its SIMD kernels; the SSE4.1 one
// runs when the CPU has it. Both give the same integers.
#ifndef NLP_NMT_LSTM_EIGHT_BIT_GEMM_H_
#define NLP_NMT_LSTM_EIGHT_BIT_GEMM_H_

#include <cstdint>

namespace gemmlowp {
class GemmContext;
}  // namespace gemmlowp

namespace nlp {
namespace nmt {
namespace internal {

// As EightBitIntGemmInt32, with m, n and k positive.
struct EightBitGemmArgs {
  int32_t m, n, k;
  const uint8_t* lhs;
  int32_t lhs_offset;
  const uint8_t* rhs;
  int32_t rhs_offset;
  const int32_t* bias;
  bool lhs_nonzero;
  int32_t* out;
};

void EightBitGemmPortable(const EightBitGemmArgs& args, gemmlowp::GemmContext* context);

// True when the SSE4.1 build is linked in and the CPU runs it.
bool HasSse41Gemm();
// Runs on a context of its own per thread, with `max_num_threads`.
void EightBitGemmSse41(const EightBitGemmArgs& args, int max_num_threads);

}  // namespace internal
}  // namespace nmt
}  // namespace nlp

#endif  // NLP_NMT_LSTM_EIGHT_BIT_GEMM_H_
