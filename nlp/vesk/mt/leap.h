// The jump width of a sentence's search: how far from the first
// untranslated word the next phrase may start and reach. It is the config's
// max_jump_width unless the lattice offers more (previous phrase, next
// phrase) pairs than max_phrase_bigrams allows; then it is the largest
// width whose pairs, counted with those of all smaller widths, stay within
// the limit (0 at least).
#ifndef NLP_VESK_MT_LEAP_H_
#define NLP_VESK_MT_LEAP_H_

#include <functional>

#include "nlp/vesk/mt/chart.h"
#include "nlp/vesk/mt/decoder_spec.pb.h"

namespace vesk_mt {

// A source span of a lattice edge: words start..end-1.
struct Span {
  int32_t start = 0;
  int32_t end = 0;
};

class Leap {
 public:
  // `is_valid_jump(from, to)`: whether the next phrase may start at `to`
  // after a phrase that ended before `from` (Rift::IsValidJump).
  static int Reset(const Chart& chart, const DecoderSpec_Config& config,
                   const std::function<bool(int, int)>& is_valid_jump);
};

}  // namespace vesk_mt

#endif  // NLP_VESK_MT_LEAP_H_
