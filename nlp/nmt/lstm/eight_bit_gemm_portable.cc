/*
 * Builds the shared product code from the .inc against plain gemmlowp and runs it on the caller's
 * context.
 */
#include <cstdint>
#include <tuple>

#include "gemmlowp/public/gemmlowp.h"
#include "nlp/nmt/lstm/eight_bit_gemm.h"
#include "nlp/nmt/lstm/eight_bit_gemm.inc"

namespace nlp {
namespace nmt {
namespace internal {

void EightBitGemmPortable(const EightBitGemmArgs& args, gemmlowp::GemmContext* context) {
  RunEightBitGemm(args, context);
}

}  // namespace internal
}  // namespace nmt
}  // namespace nlp
