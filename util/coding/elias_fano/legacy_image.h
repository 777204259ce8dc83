// Test-only writer of the older Elias-Fano image versions, which the decoder
// reads but the encoder no longer writes: it lays out the regions of a
// version-3 image again in the version-1 or version-2 layout, with the sparse
// entries holding absolute positions.
#ifndef UTIL_CODING_ELIAS_FANO_LEGACY_IMAGE_H_
#define UTIL_CODING_ELIAS_FANO_LEGACY_IMAGE_H_

#include <cstdint>
#include <vector>

#include "absl/types/span.h"

namespace elias_fano {
namespace testing {

// `image` is a version-3 image the encoder wrote; `version` is 1 or 2.
std::vector<uint8_t> RewriteAsVersion(absl::Span<const uint8_t> image, int version);

}  // namespace testing
}  // namespace elias_fano

#endif  // UTIL_CODING_ELIAS_FANO_LEGACY_IMAGE_H_
