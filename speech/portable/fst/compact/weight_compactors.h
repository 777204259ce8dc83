// What a tropical weight becomes in a split compact FST: a half-precision
// code (Float16WeightCompactor) or nothing (UnweightedWeightCompactor, whose
// weights all read back as 0.0, the tropical one). Both hold no data.
#ifndef SPEECH_PORTABLE_FST_COMPACT_WEIGHT_COMPACTORS_H_
#define SPEECH_PORTABLE_FST_COMPACT_WEIGHT_COMPACTORS_H_

#include <cstdint>
#include <string>

#include "speech/portable/fst/compact/binary16.h"

namespace speech {

template <class W>
class Float16WeightCompactor {
 public:
  using Weight = W;

  // "flt16_weight_comp_" + the weight type.
  static const std::string& Type() {
    static const std::string* const type = new std::string("flt16_weight_comp_" + W::Type());
    return *type;
  }
  uint64_t Compact(const W& weight) const { return Binary16::FromFloat(weight.Value()); }
  W Expand(uint64_t code) const { return W(Binary16::ToFloat(static_cast<uint16_t>(code))); }
};

template <class W>
class UnweightedWeightCompactor {
 public:
  using Weight = W;

  // "unweight_comp_" + the weight type.
  static const std::string& Type() {
    static const std::string* const type = new std::string("unweight_comp_" + W::Type());
    return *type;
  }
  uint64_t Compact(const W&) const { return 0; }
  W Expand(uint64_t) const { return W(0.0f); }
};

}  // namespace speech

#endif  // SPEECH_PORTABLE_FST_COMPACT_WEIGHT_COMPACTORS_H_
