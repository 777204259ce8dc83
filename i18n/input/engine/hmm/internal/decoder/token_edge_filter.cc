/*
 * Thins out the token edges ending at one vertex by a least-cost search over the lattice, where
 * the cost is the input covered by special tokens. Select asks an advisor about each candidate,
 * and the advisor adds the token's own weight to the count at its start vertex. Those counts stay
 * in the filter from one call to the next, so vertices have to be judged in ascending order, and
 * ResetFrom must run before a vertex is judged again.
 */
#include "i18n/input/engine/hmm/internal/decoder/token_edge_filter.h"

#include <glog/logging.h>

#include <algorithm>
#include <cstddef>

namespace i18n_input::engine::hmm {
namespace {

// The language enum's DIGIT.
constexpr int kDigitLanguage = 300;

bool IsInitialToken(uint32_t id) { return token_utils::IsInitial(id); }
bool IsUnknownToken(uint32_t id) { return token_utils::IsUnknown(id); }

// The candidates (undecided ones, and of those only the confident ones
// unless `include_non_confident`) that reach the least count at their end
// vertex once the whole list has been seen; each is added to the advisor
// as it is judged.
std::vector<size_t> Select(const std::vector<TokenEdge>& edges, const std::vector<int>& actions,
                           bool include_non_confident, TokenizeAdvisor* advisor) {
  std::vector<size_t> best;
  for (size_t i = 0; i < edges.size(); ++i) {
    const TokenEdge& edge = edges[i];
    if (actions[i] != LeastInitialFilter::UNDECIDED) continue;
    if (!include_non_confident && !edge.confident) continue;
    const int weight = static_cast<int>(edge.input_path_length);
    const int advice =
        advisor->AdviceAddToken(edge.original_value.token_id, edge.from, edge.to, weight);
    if (advice < 0) continue;
    // A strictly better token beats all candidates picked so far. At a fresh vertex 2, an unknown
    // token from 0 of weight 2 gets advice 3 - 2 = 1 and is picked; a plain one then gets 2 - 0 =
    // 2 and replaces it, and a second plain one ties at 0 and joins.
    if (advice > 0) best.clear();
    best.push_back(i);
    advisor->AddToken(edge.original_value.token_id, edge.from, edge.to, weight);
  }
  return best;
}

}  // namespace

int LeastSpecialTypeTokenizeAdvisor::GetSpecialTokenCount(int vertex) const {
  if (vertex < 0 || static_cast<size_t>(vertex) >= least_counts_.size() ||
      least_counts_[vertex] == kUnknownCount) {
    // One more than a count of one special input edge per step, so a token reaching a new vertex v
    // from 0 with weight v still gets positive advice.
    return vertex + 1;
  }
  return least_counts_[vertex];
}

int LeastSpecialTypeTokenizeAdvisor::Cost(uint64_t token_id, int16_t from, int weight) const {
  return GetSpecialTokenCount(from) + (is_special_(static_cast<uint32_t>(token_id)) ? weight : 0);
}

int LeastSpecialTypeTokenizeAdvisor::AdviceAddToken(uint64_t token_id, int16_t from, int16_t to,
                                                    int weight) const {
  return GetSpecialTokenCount(to) - Cost(token_id, from, weight);
}

bool LeastSpecialTypeTokenizeAdvisor::AddToken(uint64_t token_id, int16_t from, int16_t to,
                                               int weight) {
  if (to < 0) return true;
  if (least_counts_.size() <= static_cast<size_t>(to)) least_counts_.resize(to + 1, kUnknownCount);
  least_counts_[to] = std::min(least_counts_[to], Cost(token_id, from, weight));
  return true;
}

void LeastSpecialTypeTokenizeAdvisor::ResetFrom(int16_t vertex) {
  // The count at the vertex itself goes too, since its edges are about to be judged anew.
  least_counts_.resize(std::max<int>(vertex, 1), kUnknownCount);
}

LeastInitialFilter::LeastInitialFilter(int language)
    : language_(language), confident_advisor_(&IsInitialToken), general_advisor_(&IsInitialToken) {}

void LeastInitialFilter::Filter(const std::vector<TokenEdge>& edges, std::vector<bool>* keep) {
  std::vector<int> actions(edges.size(), UNDECIDED);
  // Tokens of other languages are not judged.
  for (size_t i = 0; i < edges.size(); ++i) {
    if (edges[i].value.language_id != language_) actions[i] = KEEP;
  }
  for (size_t i : Select(edges, actions, false, &confident_advisor_)) {
    actions[i] = KEEP;
    const TokenEdge& edge = edges[i];
    // The general counts must include the confident picks before the second pass, so that a
    // non-confident token has to tie or beat them. The call stays outside DCHECK because release
    // builds don't evaluate the macro's argument.
    const bool added = general_advisor_.AddToken(edge.original_value.token_id, edge.from, edge.to,
                                                 static_cast<int>(edge.input_path_length));
    DCHECK(added);
  }
  // Select skips edges already marked KEEP, so this pass can add edges but not take back a
  // confident pick. Confident edges that lost the first pass compete again here.
  for (size_t i : Select(edges, actions, true, &general_advisor_)) actions[i] = KEEP;
  // Digits lower the confident counts for later vertices.
  for (const TokenEdge& edge : edges) {
    if (edge.value.language_id == kDigitLanguage) {
      confident_advisor_.AddToken(edge.original_value.token_id, edge.from, edge.to,
                                  static_cast<int>(edge.input_path_length));
    }
  }
  keep->assign(edges.size(), false);
  // An edge still UNDECIDED after both passes is dropped.
  for (size_t i = 0; i < edges.size(); ++i) (*keep)[i] = actions[i] == KEEP;
}

void LeastInitialFilter::ResetFrom(int vertex) {
  confident_advisor_.ResetFrom(static_cast<int16_t>(vertex));
  general_advisor_.ResetFrom(static_cast<int16_t>(vertex));
}

LeastUnknownFilter::LeastUnknownFilter() : advisor_(&IsUnknownToken) {}

void LeastUnknownFilter::Filter(const std::vector<TokenEdge>& edges, std::vector<bool>* keep) {
  const std::vector<int> undecided(edges.size(), LeastInitialFilter::UNDECIDED);
  keep->assign(edges.size(), false);
  for (size_t i : Select(edges, undecided, true, &advisor_)) (*keep)[i] = true;
}

void LeastUnknownFilter::ResetFrom(int vertex) { advisor_.ResetFrom(static_cast<int16_t>(vertex)); }

}  // namespace i18n_input::engine::hmm
