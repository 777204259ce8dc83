// One decoded hypothesis that a model runner hands back for a sentence.
#ifndef TOLVANE_DEVICE_MT_EMBEDDED_DECODED_SEQUENCE_H_
#define TOLVANE_DEVICE_MT_EMBEDDED_DECODED_SEQUENCE_H_

#include <cstdint>
#include <string>
#include <vector>

namespace tolvane {
namespace device {
namespace mt {
namespace embedded {

struct DecodedSequence {
  // The hypothesis's final score.
  float score = 0.0f;
  // The output ids.
  std::vector<int32_t> ids;
  // One row of attention probabilities over the source positions per
  // output id.
  std::vector<std::vector<float>> atten_probs;

  // "Segment score=<score>: [<ids>]\nAttention probabilities:\n" and one
  // line "<id>: [<row>]\n" per output id; numbers in the shortest form with
  // six significant digits, joined with ", ". A sequence whose row count
  // differs from its id count is a programming error.
  std::string DebugString() const;
};

}  // namespace embedded
}  // namespace mt
}  // namespace device
}  // namespace tolvane

#endif  // TOLVANE_DEVICE_MT_EMBEDDED_DECODED_SEQUENCE_H_
