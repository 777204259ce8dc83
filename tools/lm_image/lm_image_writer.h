// Writes language-model images that OfflineLMApproxMap loads, from an
// n-gram list with log10 probabilities and back-off weights (ARPA text is
// the natural input):
//
//  1. Words become ids with the "Thumbprint" word-id map ("<s>" is 0,
//     "</s>" is 1); n-grams whose ids coincide keep the likelier one.
//  2. Lookups walk a window one word at a time from its end (or its start
//     for forward maps) and stop at the first missing length, so every
//     suffix (prefix) of a stored n-gram is stored too; one the list lacks
//     gets its back-off probability: bo(context) + logp(shorter n-gram).
//  3. Scores are costs, -log10 p clamped to [0, max_cost], quantized per
//     order with an equal-size-bin quantizer of `nbits` bits.
//  4. Keys are hashed with the map's incremental hash and stored in
//     approximate tables of the chosen kind, one set per order.

#ifndef TOOLS_LM_IMAGE_LM_IMAGE_WRITER_H_
#define TOOLS_LM_IMAGE_LM_IMAGE_WRITER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "nlp/prodlm/prodlm_metadata.pb.h"
#include "tools/lm_image/structured_map_writer.h"
#include "tools/lm_image/table_builder.h"

namespace tools {
namespace lm_image {

struct Ngram {
  std::vector<std::string> words;
  float log10_prob = 0.0f;
  float backoff = 0.0f;  // log10 back-off weight of the n-gram as context
};

// Parses ARPA text: "\data\", "ngram N=count" lines, "\N-grams:" sections
// of "logp w1 .. wN [backoff]" lines, "\end\". Errors name the line.
absl::StatusOr<std::vector<Ngram>> ParseArpa(absl::string_view text);

struct LmImageOptions {
  // 1 or 8 for package segments (segment version 256 or 257).
  int padding_factor = 8;
  int direction = nlp::StructuredParams::Reverse;
  // Quantizer code bits of every order (1..32).
  int nbits = 8;
  // Costs above this are stored as this.
  float max_cost = 10.0f;
  // Value tables: implicit (all 2^nbits codes) instead of explicit lists of
  // the codes stored; one shared by all orders instead of one per order.
  bool implicit_values = false;
  bool shared_value_table = false;
  uint32_t tables_per_set = 1;
  TableOptions table;
  // The word-id map's description.
  int fingerprint_bits = 31;
  bool map_digits = true;
  // The key-hash seed stored in the map, and the seed of the tables' hash
  // parameters.
  uint64_t hash_seed = 0x9e3779b97f4a7c15ULL;
  uint64_t random_seed = 1;
};

// One stored n-gram.
struct LmEntry {
  std::vector<uint32_t> ids;
  float cost = 0.0f;
  bool added = false;  // an affix the list lacked
};

struct LmImageStats {
  std::vector<uint64_t> stored_per_order;  // index order - 1
  uint64_t added_affixes = 0;
  uint64_t merged_by_id = 0;
  uint64_t image_bytes = 0;
};

struct LmImageParts {
  ProdLMMetaData metadata;
  uint32_t max_order = 0;
  StructuredMapImage map;
};

// The description stored in the metadata.
std::string FingerprintDescription(const LmImageOptions& options);

// Steps 1 to 3: the n-grams the image stores, sorted by length and ids.
absl::StatusOr<std::vector<LmEntry>> ComputeLmEntries(const std::vector<Ngram>& ngrams,
                                                      const LmImageOptions& options,
                                                      LmImageStats* stats = nullptr);

absl::StatusOr<LmImageParts> BuildLmImage(const std::vector<Ngram>& ngrams,
                                          const LmImageOptions& options,
                                          LmImageStats* stats = nullptr);
// The image bytes of `parts`, exactly as they are.
std::string SerializeLmImage(const LmImageParts& parts, int padding_factor);

absl::StatusOr<std::string> WriteLmImage(const std::vector<Ngram>& ngrams,
                                         const LmImageOptions& options,
                                         LmImageStats* stats = nullptr);

}  // namespace lm_image
}  // namespace tools

#endif  // TOOLS_LM_IMAGE_LM_IMAGE_WRITER_H_
