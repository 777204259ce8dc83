// The lm_image_writer command: ARPA text in, language-model image out.
//
//   lm_image_writer [options] INPUT.arpa OUTPUT
//     --padding=1|8            padding factor (segment version 256 or 257); 8
//     --nbits=N                quantizer bits per order; 8
//     --max-cost=X             largest stored cost (-log10 p); 10
//     --table=KIND             bloomier | fast-bloomier | one-hash |
//                              high-bits | unary | test; fast-bloomier
//     --error-bits=N           Bloomier false-hit bits; 8
//     --tables-per-set=N       a power of two; 1
//     --forward                a prefix map instead of a suffix map
//     --implicit-values        implicit value tables
//     --shared-value-table     one value table for all orders
//     --fingerprint-bits=N     word-id bits; 31
//     --no-map-digits          hash digits as they are
//     --seed=N                 seed of the tables' hash parameters; 1
//
// The image is written to a temporary file beside OUTPUT and renamed, so a
// failed run leaves no partial output.

#ifndef TOOLS_LM_IMAGE_LM_IMAGE_COMMAND_H_
#define TOOLS_LM_IMAGE_LM_IMAGE_COMMAND_H_

#include <ostream>

namespace tools {
namespace lm_image {

// Runs the command; 0 on success, 1 on a failure, 2 on a usage error.
int RunLmImageCommand(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace lm_image
}  // namespace tools

#endif  // TOOLS_LM_IMAGE_LM_IMAGE_COMMAND_H_
