// What every neural decoder of the system holds to: how many steps a decode
// may take, and when a decode that ended is still no translation.
//
// Step bound. A model's settings give a decoder its step bound (a fixed
// count, or a ratio to the source length), but a translation is seldom more
// than twice as long as its source. A decode therefore stops after at most
//   kDecodeStepsPerSourceToken x (source tokens) + kExtraDecodeSteps
// steps, whatever the settings allow: a model that never emits its end
// token (or settings that ask for hundreds of steps per token) costs a few
// dozen steps per sentence, not thousands, before the sentence is given up.
// A hypothesis still open at the bound is unfinished: no translation.
//
// Repetition loops. A decoder that falls into a loop repeats a few tokens
// over and over, and length normalization may even rank such a hypothesis
// best once it ends. A token sequence holds a loop when some n-gram of 1 to
// kMaxLoopPeriod tokens follows itself in a row so that the run of its
// copies is at least kMinLoopCopies copies and kMinLoopTokens tokens long
// (a partial copy at the end of the run counts with its tokens): "a a a a a
// a a a", "a b a b a b a b", "x y z x y z x y z x y z". A decode whose
// output holds a loop that its source does not is unfinished too; a
// source that repeats itself ("ha ha ha ha ha ha ha ha") may be translated
// by repeating.
#ifndef TOLVANE_DEVICE_MT_EMBEDDED_DECODE_LIMITS_H_
#define TOLVANE_DEVICE_MT_EMBEDDED_DECODE_LIMITS_H_

#include <cstdint>
#include <string>

#include "absl/types/span.h"

namespace tolvane {
namespace device {
namespace mt {
namespace embedded {

inline constexpr int32_t kDecodeStepsPerSourceToken = 2;
inline constexpr int32_t kExtraDecodeSteps = 10;

// `wanted_steps` (what the settings give), but at most the bound above for
// a longest source sequence of `source_tokens` tokens; 0 for negative
// values.
int32_t DecodeStepBound(int64_t wanted_steps, int32_t source_tokens);

inline constexpr int kMaxLoopPeriod = 8;
inline constexpr int kMinLoopCopies = 4;
inline constexpr int kMinLoopTokens = 8;

// Whether `tokens` holds a repetition loop (see above).
bool HasRepetitionLoop(absl::Span<const int32_t> tokens);
bool HasRepetitionLoop(absl::Span<const std::string> tokens);

// Whether a decode's output holds a repetition loop that its source does
// not: the decode then counts as unfinished.
bool DecodeRepeatsItself(absl::Span<const int32_t> output, absl::Span<const int32_t> source);
bool DecodeRepeatsItself(absl::Span<const std::string> output,
                         absl::Span<const std::string> source);

}  // namespace embedded
}  // namespace mt
}  // namespace device
}  // namespace tolvane

#endif  // TOLVANE_DEVICE_MT_EMBEDDED_DECODE_LIMITS_H_
