// The correction lattice of the auto-corrector: one vector of correction
// edges per correction vertex. A correction edge is one corrected piece of
// input that the forward-order token dictionary is to match; its type bits
// combine by OR along a path into the token's correction bits.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_CORRECTOR_CORRECTION_EDGE_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_CORRECTOR_CORRECTION_EDGE_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "i18n/input/engine/hmm/internal/decoder/input_edge.h"

namespace i18n_input::engine::hmm {

// Single bits; value 1 is never made.
enum CorrectionType : uint8_t {
  // The input edge copied unchanged.
  kNoCorrection = 0,
  // Two adjacent units swapped.
  kMisorder = 2,
  // A unit the user left out is inserted.
  kMissing = 4,
  // A unit typed in excess is dropped.
  kRedundancy = 8,
  // A unit replaced by a letter of the model's alphabet, or its case changed.
  kReplacement = 16,
  // A unit replaced through the model's replacement table.
  kFuzzy = 32,
};

// The half of a packed edge-index pair that names no input edge.
inline constexpr uint32_t kNoEdgeIndex = 0xffff;

struct CorrectionEdge {
  CorrectionEdge() = default;
  CorrectionEdge(int16_t from, int16_t to, float score, int32_t input_vertex,
                 uint32_t input_edge_indexes, InputType input_type, int32_t language,
                 int32_t category, std::string text, float edit_distance, bool start_new_root,
                 CorrectionType correction_type)
      : from(from),
        to(to),
        score(score),
        input_vertex(input_vertex),
        input_edge_indexes(input_edge_indexes),
        input_type(input_type),
        language(language),
        category(category),
        text(std::move(text)),
        edit_distance(edit_distance),
        start_new_root(start_new_root),
        correction_type(correction_type) {}

  // Correction-lattice vertices; `to` is the vertex that holds the edge.
  int16_t from = 0;
  int16_t to = 0;
  float score = 0;
  // The input vertex at which the replaced input ends.
  int32_t input_vertex = 0;
  // The replaced input edges, packed by CorrectionModelUtils::EncodeEdgeIndex:
  // low half the edge ending at input_vertex, high half the edge ending at
  // that one's start; both halves kNoEdgeIndex for input found by walking
  // back.
  uint32_t input_edge_indexes = 0;
  InputType input_type = kCharacterInput;
  int32_t language = kAnyLanguage;
  int32_t category = kAnyCategory;
  // The corrected text the token dictionary is to match.
  std::string text;
  // 0 for an unchanged copy, 1 for one correction.
  float edit_distance = 0;
  // A token may begin at this edge.
  bool start_new_root = false;
  CorrectionType correction_type = kNoCorrection;
};

using CorrectionLattice = std::vector<std::vector<CorrectionEdge>>;

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_CORRECTOR_CORRECTION_EDGE_H_
