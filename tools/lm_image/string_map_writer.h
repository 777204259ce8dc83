// Writes string approximate maps (string keys, signed 64-bit values):
//   "APPROX00", ApproxParams, an explicit value table of the distinct
//   values, one approximate table set, the key-hash seed.

#ifndef TOOLS_LM_IMAGE_STRING_MAP_WRITER_H_
#define TOOLS_LM_IMAGE_STRING_MAP_WRITER_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "absl/status/statusor.h"
#include "tools/lm_image/table_builder.h"

namespace tools {
namespace lm_image {

struct StringMapOptions {
  int padding_factor = 8;
  // The address of the map's first byte modulo 8 once it sits in memory
  // (for maps embedded at an offset of a larger 8-aligned buffer).
  int base_address_mod8 = 0;
  uint32_t tables_per_set = 1;  // a power of two
  TableOptions table;
  uint64_t hash_seed = 0x2545f4914f6cdd1dULL;
  uint64_t random_seed = 1;
};

// `entries` holds distinct keys.
absl::StatusOr<std::string> WriteStringApproxMap(
    const std::vector<std::pair<std::string, int64_t>>& entries, const StringMapOptions& options);

}  // namespace lm_image
}  // namespace tools

#endif  // TOOLS_LM_IMAGE_STRING_MAP_WRITER_H_
