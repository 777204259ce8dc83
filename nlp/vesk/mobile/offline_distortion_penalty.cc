/*
 * Computes the jump cost of one source span and packs what later costs depend on into a single
 * 64-bit state. GetFFScores unpacks the previous state, chooses the cost case and passes coverage
 * and frontier to NewState, which records the span, advances the frontier over covered positions
 * and packs the result with State.
 */
#include "nlp/vesk/mobile/offline_distortion_penalty.h"

#include <algorithm>

namespace vesk_mt {
namespace {

// Bits 0..31 of `run` shifted left by `shift`; what moves past bit 31 is
// dropped (so is everything for shifts of 32 and more).
uint32_t ShiftIntoWindow(uint64_t run, int64_t shift) {
  // Shifting a 64-bit value by 64 or more is undefined, so large shifts are answered before
  // shifting.
  return shift >= 32 ? 0 : static_cast<uint32_t>(run << shift);
}

}  // namespace

uint64_t OfflineDistortionPenalty::State(uint32_t last_end, uint32_t first_uncovered,
                                         uint32_t coverage) {
  return (last_end & 0xFFFF) | (uint64_t{first_uncovered & 0xFFFF} << 16) |
         (uint64_t{coverage} << 32);
}

void OfflineDistortionPenalty::Reset(const Chart&, uint64_t* states) { states[0] = 0; }

FFScores OfflineDistortionPenalty::GetFFScores(const uint64_t* prev_states, const void* item,
                                               FFSpec_Mode, uint64_t* states) const {
  const ChartEdge& edge = *static_cast<const ChartEdge*>(item);
  const uint64_t old_state = prev_states[0];
  const int64_t s = edge.start;
  const int64_t t = edge.end;
  // Returning before NewState matters: it would store t as the last end even for an empty span.
  if (t == s) {
    states[0] = old_state;
    return FFScores{0.0f};
  }
  const int64_t last_end = LastEnd(old_state);
  const int64_t first_uncovered = FirstUncovered(old_state);
  int64_t value = 0;
  if (s == first_uncovered) {
    value = 0;
  } else if (s < last_end) {
    value = 2 * (t - s);
  } else {
    value = 2 * (t - std::max(last_end, first_uncovered));
  }
  states[0] = NewState(Coverage(old_state), static_cast<uint32_t>(first_uncovered),
                       static_cast<int32_t>(s), static_cast<int32_t>(t));
  return FFScores{static_cast<float>(value)};
}

uint64_t OfflineDistortionPenalty::NewState(uint32_t coverage, uint32_t first_uncovered,
                                            int32_t s, int32_t t) const {
  int64_t u = first_uncovered;
  uint32_t b = coverage;
  if (s > u) {
    const int64_t length = static_cast<int64_t>(t) - s;
    const uint64_t run = length >= 32 ? 0xFFFFFFFFu : (uint64_t{1} << length) - 1;
    // For [2, 4) with u = 0 the run 0b11 moves up by 2 and sets 0b1100.
    b |= ShiftIntoWindow(run, s - u);
  } else if (s == u) {
    u = t;
    const int64_t shift = static_cast<int64_t>(t) - s;
    b = shift >= 32 ? 0 : b >> shift;
  }
  // Restores the rule that bit 0 is clear. From coverage 0b1100 at 0, span [0, 2) leaves u = 2 and
  // b = 0b11; two rounds end at u = 4, b = 0.
  while ((b & 1) != 0) {
    b >>= 1;
    ++u;
  }
  return State(static_cast<uint32_t>(t), static_cast<uint32_t>(u), b);
}

}  // namespace vesk_mt

VESK_MT_REGISTER_FEATURE_FUNCTION("OfflineDistortionPenalty", "OFFLINE_DISTORTION", 0,
                                  vesk_mt::OfflineDistortionPenalty);
