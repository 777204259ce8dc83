// TokenCandidateList: the tokens that can stand at the start of a range.
// Fill lists the distinct token texts that begin at the range's start vertex
// and end inside it, best first, each with the token edges behind it; when
// the user picks one, the engine selects its token values over its range.
//
// The candidates point into the token lattice: they are valid until the
// token decoder changes it, and the list is filled again before use after
// such a change.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_TOKEN_CANDIDATE_LIST_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_TOKEN_CANDIDATE_LIST_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "i18n/input/engine/hmm/internal/decoder/token.h"
#include "i18n/input/engine/hmm/internal/decoder/token_edge.h"
#include "i18n/input/engine/hmm/internal/decoder/token_selection_manager.h"
#include "i18n/input/engine/hmm/lib/lattice/lattice_best_path_recorder.h"
#include "i18n/input/engine/lib/lattice/range.h"

namespace i18n_input::engine::hmm {

class TokenCandidateStrategyScoreProvider {
 public:
  virtual ~TokenCandidateStrategyScoreProvider() = default;
  virtual float GetStrategyScore(const TokenEdge& edge) const = 0;
};

// Remembers the text of each token edge (by address) it was asked for.
class CachedTokenStringProvider : public TokenStringProviderInterface {
 public:
  explicit CachedTokenStringProvider(const TokenStringProviderInterface* provider)
      : provider_(provider) {}
  std::string GetTokenEdgeString(const TokenEdge& edge) const override;

 private:
  const TokenStringProviderInterface* provider_;
  mutable std::map<const TokenEdge*, std::string> texts_;
};

// a goes first: higher strategy score, then higher best score to the end
// from its end vertex plus its ranking score, then the longer text, then
// the smaller text.
class TokenCandidateComparator {
 public:
  TokenCandidateComparator(const TokenStringProviderInterface* strings,
                           const LatticeBestPathToEndRecorder* recorder,
                           const TokenCandidateStrategyScoreProvider* strategy)
      : strings_(strings), recorder_(recorder), strategy_(strategy) {}
  bool operator()(const TokenEdge* a, const TokenEdge* b) const;

 private:
  float PathScore(const TokenEdge& edge) const;

  const TokenStringProviderInterface* strings_;
  const LatticeBestPathToEndRecorder* recorder_;
  const TokenCandidateStrategyScoreProvider* strategy_;
};

class TokenCandidateList {
 public:
  struct TokenCandidate {
    std::string text;
    std::vector<const TokenEdge*> edges;  // all over one range
  };

  // Nothing is owned. The recorder and the strategy provider may be null
  // (they then add nothing to the order); the string provider may not.
  TokenCandidateList(const TokenLattice* token_lattice, const TokenPathIteratorFactory* token_paths,
                     const TokenStringProviderInterface* strings,
                     const LatticeBestPathToEndRecorder* recorder,
                     const TokenCandidateStrategyScoreProvider* strategy);

  // Rebuilds the candidates of [s, e]; true when there is one. A range ending
  // past the token lattice's last vertex leaves the candidates as they are.
  bool Fill(const lib::lattice::Range& range);

  // The range of the candidate and pointers to the original values of its
  // edges (appended); false for an index that names no candidate.
  bool GetTokenCandidate(int index, lib::lattice::Range* range,
                         std::vector<const TokenValue*>* values) const;
  // Empty for an index that names no candidate.
  std::string GetTokenCandidateString(int index) const;

  // Whether the first input edge with a text, from the token's end
  // backwards, is a bulk source token.
  bool IsSourceToken(const TokenEdge& edge) const;

  const std::vector<TokenCandidate>& candidates() const { return candidates_; }
  size_t size() const { return candidates_.size(); }
  std::vector<int32_t>* mutable_languages_without_token_candidates() { return &no_languages_; }

 private:
  std::vector<TokenCandidate> candidates_;
  const TokenLattice& token_lattice_;
  const TokenPathIteratorFactory& token_paths_;
  const TokenStringProviderInterface* strings_;
  const LatticeBestPathToEndRecorder* recorder_;
  const TokenCandidateStrategyScoreProvider* strategy_;
  std::vector<int32_t> no_languages_;
};

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_TOKEN_CANDIDATE_LIST_H_
