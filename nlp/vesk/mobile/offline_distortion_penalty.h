// The distortion feature of the phrase-based search ("OFFLINE_DISTORTION"):
// each translated source span [s, t) is charged by how far it departs from
// translating the source in order. With L the end of the span translated
// last and U the first source position not yet translated:
//
//   0              when s == U (the span continues at the frontier),
//   2 * (t - s)    when s < L (it jumps back before the previous span's end),
//   2 * (t - max(L, U))  otherwise (it jumps ahead);
//
// an empty span costs 0 and changes nothing. The front end weights the
// value with the mode's monotone weight.
//
// One 64-bit state per hypothesis: bits 0-15 L, bits 16-31 U, bits 32-63
// the coverage of the positions after U (bit k: position U + k is already
// translated; bit 0 is always clear). Positions must fit in 16 bits, which
// the search's limit on sentence length keeps. A span that ends more than
// 31 positions past U is charged exactly, but its positions beyond the
// coverage window are not remembered: U later stops advancing at the
// first of them, so later spans are charged as jumps. The search's jump
// width keeps spans near U, so this only matters for widths above about
// 30 words.
//
// Pure computation on the given states; safe from any thread.
#ifndef NLP_VESK_MOBILE_OFFLINE_DISTORTION_PENALTY_H_
#define NLP_VESK_MOBILE_OFFLINE_DISTORTION_PENALTY_H_

#include <cstdint>
#include <string>

#include "nlp/vesk/mt/feature_function.h"

namespace vesk_mt {

class OfflineDistortionPenalty : public FeatureFunction {
 public:
  using FeatureFunction::FeatureFunction;

  // The parts of a state.
  static uint64_t State(uint32_t last_end, uint32_t first_uncovered, uint32_t coverage);
  static uint32_t LastEnd(uint64_t state) { return state & 0xFFFF; }
  static uint32_t FirstUncovered(uint64_t state) { return (state >> 16) & 0xFFFF; }
  static uint32_t Coverage(uint64_t state) { return static_cast<uint32_t>(state >> 32); }

  // Writes the start state 0.
  void Reset(const Chart& chart, uint64_t* states) override;
  FFScores GetFFScores(const uint64_t* prev_states, const void* item, FFSpec_Mode mode,
                       uint64_t* states) const override;
  std::string GetFFName() const override { return "OFFLINE_DISTORTION"; }
  int GetNumStates() const override { return 1; }
  int GetCategory() const override { return 0; }

  // The state after translating [s, t) from coverage `coverage` and first
  // uncovered position `first_uncovered`.
  uint64_t NewState(uint32_t coverage, uint32_t first_uncovered, int32_t s, int32_t t) const;
};

}  // namespace vesk_mt

#endif  // NLP_VESK_MOBILE_OFFLINE_DISTORTION_PENALTY_H_
