// TokenEdge: the edge of the token lattice, one recognised token over a run
// of input edges, and the order in which the token lattice keeps them.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_TOKEN_EDGE_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_TOKEN_EDGE_H_

#include <cstdint>
#include <string>

#include "i18n/input/engine/hmm/public/token_value.h"
#include "i18n/input/engine/lib/lattice/lattice.h"

namespace i18n_input::engine::hmm {

struct TokenEdge {
  TokenEdge()
      : input_path_offset(0),
        input_path_length(0),
        correction_cost(0),
        confident(0),
        is_correction(0) {}
  TokenEdge(const TokenValue& value, const TokenValue& original_value, bool confident, float score,
            float ranking_score, uint32_t input_path_offset, uint32_t input_path_length,
            int16_t from, int16_t to)
      : TokenEdge(value, original_value, confident, false, 0, score, ranking_score,
                  input_path_offset, input_path_length, from, to) {}
  // The form the auto-corrector uses.
  TokenEdge(const TokenValue& value, const TokenValue& original_value, bool confident,
            bool is_correction, uint16_t correction_cost, float score, float ranking_score,
            uint32_t input_path_offset, uint32_t input_path_length, int16_t from, int16_t to)
      : from(from),
        to(to),
        score(score),
        value(value),
        original_value(original_value),
        input_path_offset(input_path_offset),
        input_path_length(input_path_length),
        ranking_score(ranking_score),
        correction_cost(correction_cost),
        confident(confident),
        is_correction(is_correction) {}

  // "id:%u oid:%u rs:%8.2f confident:%s expanded:%s category:%d language:%d
  // joinable:%s " (low 32 bits of the ids).
  std::string DebugString() const;

  // The input path as one packed word (offset | length << 24).
  uint32_t input_path() const { return input_path_offset | (input_path_length << 24); }

  int16_t from = 0;
  int16_t to = 0;
  // The input edges' scores plus the dictionary score (plus an expansion's).
  float score = 0;
  TokenValue value;
  // The token as the dictionary gave it, before expansion.
  TokenValue original_value;
  // The token's input path in the input-path pool of vertex `to`.
  uint32_t input_path_offset : 24;
  uint32_t input_path_length : 8;
  // The input edges' ranking scores (plus an expansion's).
  float ranking_score = 0;
  uint32_t correction_cost : 16;
  uint32_t confident : 1;
  uint32_t is_correction : 1;
};

// a ranks before b: higher ranking score, then higher score.
struct RankingScoreFirstComparator {
  bool operator()(const TokenEdge& a, const TokenEdge& b) const {
    if (a.ranking_score != b.ranking_score) return a.ranking_score > b.ranking_score;
    return a.score > b.score;
  }
};

using TokenLattice = lib::lattice::Lattice<TokenEdge, RankingScoreFirstComparator, true>;

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_TOKEN_EDGE_H_
