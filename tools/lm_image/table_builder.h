// Builds approximate tables from exact key-to-code pairs: Bloomier filters
// (an XOR solver over 3-hypergraphs, retried with fresh hash parameters),
// unary Bloom filters and exact test tables. Every stored key answers its
// own code; absent keys are false hits at the rate the options choose.

#ifndef TOOLS_LM_IMAGE_TABLE_BUILDER_H_
#define TOOLS_LM_IMAGE_TABLE_BUILDER_H_

#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "absl/status/statusor.h"
#include "tools/lm_image/approx_writer.h"

namespace tools {
namespace lm_image {

enum class TableKind {
  kBloomier,                  // three hash records, array type 1
  kFastBloomier,              // three hash records, array type 2
  kFastOneHashBloomier,       // one record for three nearby positions
  kFastOneHashHighBitsBloomier,  // the same with the key's high bits as fingerprint
  kUnaryBloom,                // codes in unary, one bit per hash record
  kTestTable,                 // exact pairs
};

struct TableOptions {
  TableKind kind = TableKind::kFastBloomier;
  // Bloomier filters: entry bits beyond those the largest code needs; an
  // absent key is a false hit with a chance of about 2^-error_bits.
  int error_bits = 8;
  // Unary Bloom filters: the hits a key needs to be present (at least 1)
  // and the hits per code step (at least 1).
  int unary_base = 2;
  int unary_step = 1;
  // Carried in kind 4 filters (log2 of the tables per set).
  uint32_t max_table_index_bits = 0;
  // Attempts before giving up.
  int max_attempts = 64;
};

// `pairs` holds distinct keys; every code must be at most `max_code`.
// `rng` draws the hash parameters.
absl::StatusOr<TableImage> BuildTable(const std::vector<std::pair<uint64_t, uint64_t>>& pairs,
                                      uint64_t max_code, const TableOptions& options,
                                      std::mt19937_64* rng);

// The ApproxParams implementation value of a kind.
int ImplementationOf(TableKind kind);

}  // namespace lm_image
}  // namespace tools

#endif  // TOOLS_LM_IMAGE_TABLE_BUILDER_H_
