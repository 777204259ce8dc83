// Score quantizers: a float score in [0, max] stored as an unsigned code of
// `nbits` bits and turned back into a float.

#ifndef NLP_COMMON_QUANTIZER_H_
#define NLP_COMMON_QUANTIZER_H_

#include <cstdint>

#include "absl/flags/declare.h"

// ANDed with every code before decoding; all bits set by default.
ABSL_DECLARE_FLAG(int32_t, quantizer_decode_mask);

class Quantizer {
 public:
  virtual ~Quantizer() = default;

  // Stores both; a negative or NaN `max`, or `nbits` outside 1..32, is a
  // programming error (callers check with ValidParameters first).
  virtual void init(float max, int nbits);
  virtual bool is_initialized() const { return nbits_ != 0; }
  virtual float max() const { return max_; }
  virtual int nbits() const { return nbits_; }
  virtual uint32_t Encode(float x) const = 0;
  virtual float Decode(uint32_t code) const = 0;

  // Whether init accepts the two values.
  static bool ValidParameters(float max, int nbits) {
    return max >= 0.0f && nbits > 0 && nbits <= 32;
  }

 protected:
  float max_ = 0.0f;
  int nbits_ = 0;
};

// Divides [0, max] into 2^nbits - 1 equal bins whose edges are the values
// codes decode to.
class EqualSizeBinQuantizer : public Quantizer {
 public:
  EqualSizeBinQuantizer() = default;
  EqualSizeBinQuantizer(float max, int nbits);

  void init(float max, int nbits) override;
  // 0 for x <= 0 or NaN, the largest code for x >= max, else the nearest
  // bin edge (halves round up).
  uint32_t Encode(float x) const override;
  // `code` above the largest code is a programming error.
  float Decode(uint32_t code) const override;

  uint32_t max_encoded() const { return max_encoded_; }
  float step() const { return step_; }

 private:
  uint32_t max_encoded_ = 0;
  float step_ = 0.0f;
  uint32_t decode_mask_ = 0xFFFFFFFFu;
};

#endif  // NLP_COMMON_QUANTIZER_H_
