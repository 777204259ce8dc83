#include "tolvane/device/mt/embedded/decode_limits.h"

#include <algorithm>
#include <limits>

namespace tolvane {
namespace device {
namespace mt {
namespace embedded {
namespace {

// For each period n, a run of positions i with tokens[i] == tokens[i - n]
// is m positions long when n + m tokens repeat the n-gram that starts them:
// (n + m) / n copies.
template <typename T>
bool HasLoop(absl::Span<const T> tokens) {
  const int64_t size = static_cast<int64_t>(tokens.size());
  for (int64_t n = 1; n <= kMaxLoopPeriod && n < size; ++n) {
    int64_t run = 0;
    for (int64_t i = n; i < size; ++i) {
      run = tokens[i] == tokens[i - n] ? run + 1 : 0;
      const int64_t covered = n + run;
      if (covered >= kMinLoopTokens && covered >= kMinLoopCopies * n) return true;
    }
  }
  return false;
}

}  // namespace

int32_t DecodeStepBound(int64_t wanted_steps, int32_t source_tokens) {
  const int64_t bound =
      int64_t{kDecodeStepsPerSourceToken} * std::max(source_tokens, 0) + kExtraDecodeSteps;
  return static_cast<int32_t>(
      std::clamp<int64_t>(std::min(wanted_steps, bound), 0, std::numeric_limits<int32_t>::max()));
}

bool HasRepetitionLoop(absl::Span<const int32_t> tokens) { return HasLoop(tokens); }
bool HasRepetitionLoop(absl::Span<const std::string> tokens) { return HasLoop(tokens); }

bool DecodeRepeatsItself(absl::Span<const int32_t> output, absl::Span<const int32_t> source) {
  return HasLoop(output) && !HasLoop(source);
}

bool DecodeRepeatsItself(absl::Span<const std::string> output,
                         absl::Span<const std::string> source) {
  return HasLoop(output) && !HasLoop(source);
}

}  // namespace embedded
}  // namespace mt
}  // namespace device
}  // namespace tolvane
