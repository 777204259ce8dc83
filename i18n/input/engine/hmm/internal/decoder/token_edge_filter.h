// Token filters: before a token decoder adds the token edges that end at one
// vertex, every filter judges them together, and an edge enters the token
// lattice only when every filter keeps it.
//
// The filters prune tokenizations that use more "special" tokens than
// necessary. Their tokenize advisors remember, per vertex, the least amount
// of special-token input (input edges covered by special tokens) on any kept
// tokenization from vertex 0 to that vertex; a candidate is kept when it
// does not make that amount worse.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_TOKEN_EDGE_FILTER_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_TOKEN_EDGE_FILTER_H_

#include <cstdint>
#include <vector>

#include "i18n/input/engine/hmm/internal/decoder/token_edge.h"

namespace i18n_input::engine::hmm {

class TokenEdgeFilter {
 public:
  virtual ~TokenEdgeFilter() = default;
  // `edges` all end at one vertex; `keep` gets one flag per edge.
  virtual void Filter(const std::vector<TokenEdge>& edges, std::vector<bool>* keep) = 0;
  virtual void ResetFrom(int vertex) = 0;
};

class TokenizeAdvisor {
 public:
  virtual ~TokenizeAdvisor() = default;
  // Positive: the token would lower the least count at `to`; 0: it ties;
  // negative: it is worse.
  virtual int AdviceAddToken(uint64_t token_id, int16_t from, int16_t to, int weight) const = 0;
  virtual bool AddToken(uint64_t token_id, int16_t from, int16_t to, int weight) = 0;
  virtual void ResetFrom(int16_t vertex) = 0;
};

class LeastSpecialTypeTokenizeAdvisor : public TokenizeAdvisor {
 public:
  // Judges the low 32 bits of a token id (token_utils::IsInitial or
  // token_utils::IsUnknown).
  using Predicate = bool (*)(uint32_t);

  // The count of a vertex not yet reached.
  static constexpr int kUnknownCount = 32767;

  explicit LeastSpecialTypeTokenizeAdvisor(Predicate is_special)
      : is_special_(is_special), least_counts_(1, 0) {}

  // The least count at v; v + 1 where it is not known (or v is negative).
  int GetSpecialTokenCount(int vertex) const;

  int AdviceAddToken(uint64_t token_id, int16_t from, int16_t to, int weight) const override;
  bool AddToken(uint64_t token_id, int16_t from, int16_t to, int weight) override;
  // Keeps the counts below max(v, 1): vertex 0's count always stays.
  void ResetFrom(int16_t vertex) override;

 private:
  int Cost(uint64_t token_id, int16_t from, int weight) const;

  const Predicate is_special_;
  std::vector<int32_t> least_counts_;
};

// Prunes initial tokens (token id bit 21) of one language, judging confident
// and non-confident input apart.
class LeastInitialFilter : public TokenEdgeFilter {
 public:
  enum ACTION { UNDECIDED = 0, KEEP = 2 };

  explicit LeastInitialFilter(int language);

  void Filter(const std::vector<TokenEdge>& edges, std::vector<bool>* keep) override;
  void ResetFrom(int vertex) override;

 private:
  int32_t language_;
  LeastSpecialTypeTokenizeAdvisor confident_advisor_;
  LeastSpecialTypeTokenizeAdvisor general_advisor_;
};

// Prunes unknown tokens (token id bit 28).
class LeastUnknownFilter : public TokenEdgeFilter {
 public:
  LeastUnknownFilter();

  void Filter(const std::vector<TokenEdge>& edges, std::vector<bool>* keep) override;
  void ResetFrom(int vertex) override;

 private:
  LeastSpecialTypeTokenizeAdvisor advisor_;
};

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_TOKEN_EDGE_FILTER_H_
