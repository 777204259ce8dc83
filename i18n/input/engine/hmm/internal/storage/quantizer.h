// Quantizer: stores a non-negative score (in the engine a cost, the negated
// natural-log probability) as a small integer code and reads it back.
//
// The levels are evenly spaced: with `bits` bits there are 2^bits levels,
// level i standing for (max / (2^bits - 1)) * i, so with the defaults (max 20,
// 8 bits) code 0 is a cost of 0 and code 255 a cost of 20. The step is
// computed once in single precision and each level is the step times i, so
// every quantizer built with the same parameters decodes to the same floats.
// A multiplier m makes the decoding table m times as long (the bigram
// language-model readers use 2); Encode only ever produces the first 2^bits
// codes, the others are reachable through Decode alone.
//
// A quantizer is not persisted: every model builds its own with the
// parameters its files were written with. It is immutable after Init and
// may be shared between threads.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_QUANTIZER_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_QUANTIZER_H_

#include <cstdint>
#include <vector>

namespace i18n_input::engine::hmm {

class Quantizer {
 public:
  static constexpr float kDefaultMax = 20.0f;
  static constexpr uint32_t kDefaultBits = 8;
  // The widest codes a table is built for; wider ones are a programming
  // error (a fatal check).
  static constexpr uint32_t kMaxBits = 24;
  // The largest multiplier * (2^bits - 1) a table is built for.
  static constexpr int64_t kMaxTableIndex = int64_t{1} << 26;

  // Multiplier 1, max 20, 8 bits.
  Quantizer();
  // `multiplier` (at least 1), max 20, 8 bits.
  explicit Quantizer(int32_t multiplier);
  Quantizer(float max, uint32_t bits);
  Quantizer(int32_t multiplier, float max, uint32_t bits);

  // Rebuilds the table for `max` (above 0) and `bits` (1 to kMaxBits).
  void Init(float max, uint32_t bits);

  // The code in [0, 2^bits - 1] whose level is nearest to `score`: scores at
  // or above max give the top code, scores below 0 give 0, and a score
  // exactly halfway between two levels gives the lower code. A NaN score has
  // no nearest level and gives the top code (the worst cost), so that an
  // undefined score never reads as a good one.
  int32_t Encode(float score) const;

  // The level of `code`; 0 for a code below 0 or above
  // multiplier * (2^bits - 1).
  float Decode(int32_t code) const;

  int32_t multiplier() const { return multiplier_; }
  int32_t last_index() const { return last_index_; }
  float max() const { return max_; }
  uint32_t bits() const { return bits_; }
  int32_t levels() const { return levels_; }

 private:
  int32_t multiplier_;
  int32_t last_index_ = 0;
  float max_ = 0.0f;
  uint32_t bits_ = 0;
  int32_t levels_ = 0;
  std::vector<float> table_;
};

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_QUANTIZER_H_
