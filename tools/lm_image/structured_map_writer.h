// Builds and writes structured maps from word-id keys to 64-bit values:
// one table set per key length, keys hashed with the map's incremental
// hash in the map's word order, codes through value tables.

#ifndef TOOLS_LM_IMAGE_STRUCTURED_MAP_WRITER_H_
#define TOOLS_LM_IMAGE_STRUCTURED_MAP_WRITER_H_

#include <cstdint>
#include <utility>
#include <vector>

#include "absl/status/statusor.h"
#include "nlp/approx_map/approx_params.pb.h"
#include "tools/lm_image/approx_writer.h"
#include "tools/lm_image/table_builder.h"

namespace tools {
namespace lm_image {

struct StructuredMapInput {
  int max_key_len = 1;
  int direction = nlp::StructuredParams::Reverse;
  int constraint = nlp::StructuredParams::Affix;
  // Keys (word ids in reading order, 1..max_key_len of them, distinct) and
  // their values. An affix map needs every shorter affix stored too; this
  // builder stores what it is given.
  std::vector<std::pair<std::vector<uint32_t>, uint64_t>> entries;
  // The key-hash seed stored in the map.
  uint64_t seed = 0;
  // Tables per key length; a power of two. A key goes to table
  // hash AND (tables_per_set - 1).
  uint32_t tables_per_set = 1;
  // One value table for all lengths instead of one per length.
  bool shared_value_table = false;
  // Implicit value tables holding [implicit_min, implicit_min +
  // implicit_count) instead of explicit lists of the values stored.
  bool implicit_values = false;
  uint64_t implicit_min = 0;
  uint64_t implicit_count = 0;
  TableOptions table;
  // Seeds the draw of the tables' hash parameters.
  uint64_t random_seed = 1;
};

struct StructuredMapImage {
  struct Set {
    uint32_t index = 0;  // key length - 1
    bool has_value_table = false;
    ValueTableImage value_table;
    TableSetImage tables;
  };
  nlp::StructuredParams params;
  uint32_t num_value_tables = 1;
  std::vector<Set> sets;
  uint64_t seed = 0;
};

// The hash of a whole key in the map's word order.
uint64_t KeyHash(const std::vector<uint32_t>& ids, int direction, uint64_t seed);

absl::StatusOr<StructuredMapImage> BuildStructuredMap(const StructuredMapInput& input);

// The container ("APPROX00", parameters) and the map data.
void WriteStructuredMap(const StructuredMapImage& map, ApproxWriter* out);

}  // namespace lm_image
}  // namespace tools

#endif  // TOOLS_LM_IMAGE_STRUCTURED_MAP_WRITER_H_
