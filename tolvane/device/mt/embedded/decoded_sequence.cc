#include "tolvane/device/mt/embedded/decoded_sequence.h"

#include <glog/logging.h>

#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"

namespace tolvane {
namespace device {
namespace mt {
namespace embedded {

std::string DecodedSequence::DebugString() const {
  CHECK_EQ(ids.size(), atten_probs.size());
  std::string out = absl::StrCat("Segment score=", score, ": [", absl::StrJoin(ids, ", "),
                                 "]\nAttention probabilities:\n");
  for (size_t i = 0; i < ids.size(); ++i) {
    absl::StrAppend(&out, ids[i], ": [", absl::StrJoin(atten_probs[i], ", "), "]\n");
  }
  return out;
}

}  // namespace embedded
}  // namespace mt
}  // namespace device
}  // namespace tolvane
