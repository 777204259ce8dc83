/*
 * Builds the ranked list of token texts that can be chosen at the start of a range. Fill gathers
 * the lattice edges leaving the start vertex, drops repeats of one original value over the same
 * range, sorts the rest and groups them by text; the getters then read the result by index. The
 * sort has to come before the grouping, because the best-ranked edge of a text fixes the range of
 * its candidate. Sorting and grouping share one text cache that lives for a single Fill.
 */
#include "i18n/input/engine/hmm/internal/decoder/token_candidate_list.h"

#include <algorithm>
#include <map>

#include "i18n/input/engine/lib/lattice/saturating_add.h"

namespace i18n_input::engine::hmm {

std::string CachedTokenStringProvider::GetTokenEdgeString(const TokenEdge& edge) const {
  // The key is the edge's address, so the edges must stay where they are while the cache lives.
  auto it = texts_.find(&edge);
  if (it == texts_.end()) it = texts_.emplace(&edge, provider_->GetTokenEdgeString(edge)).first;
  return it->second;
}

float TokenCandidateComparator::PathScore(const TokenEdge& edge) const {
  // Without a recorder the edge's own ranking score decides. With one, an edge of score 0 into a
  // vertex whose best score to the end is -1 counts as -1 and goes after an edge that totals 0.
  const float to_end = recorder_ == nullptr ? 0.0f : recorder_->GetBestScoreToEnd(edge.to);
  return lib::lattice::SaturatingAdd(to_end, edge.ranking_score);
}

bool TokenCandidateComparator::operator()(const TokenEdge* a, const TokenEdge* b) const {
  if (strategy_ != nullptr) {
    const float sa = strategy_->GetStrategyScore(*a);
    const float sb = strategy_->GetStrategyScore(*b);
    if (sa != sb) return sa > sb;
  }
  const float pa = PathScore(*a);
  const float pb = PathScore(*b);
  if (pa != pb) return pa > pb;
  // Texts are fetched only when all scores tie.
  const std::string ta = strings_->GetTokenEdgeString(*a);
  const std::string tb = strings_->GetTokenEdgeString(*b);
  if (ta.size() != tb.size()) return ta.size() > tb.size();
  return ta < tb;
}

TokenCandidateList::TokenCandidateList(const TokenLattice* token_lattice,
                                       const TokenPathIteratorFactory* token_paths,
                                       const TokenStringProviderInterface* strings,
                                       const LatticeBestPathToEndRecorder* recorder,
                                       const TokenCandidateStrategyScoreProvider* strategy)
    : token_lattice_(*token_lattice),
      token_paths_(*token_paths),
      strings_(strings),
      recorder_(recorder),
      strategy_(strategy) {}

bool TokenCandidateList::IsSourceToken(const TokenEdge& edge) const {
  for (LatticePathIterator<InputLattice> it = token_paths_.GetIterator(edge); !it.Done();
       it.Next()) {
    // Edges with empty text decide nothing and are passed over; if every edge is empty the answer
    // is false.
    if (!it.edge().first_text.empty()) return it.edge().input_type == kBulkSourceTokenInput;
  }
  return false;
}

bool TokenCandidateList::Fill(const lib::lattice::Range& range) {
  const int last = token_lattice_.last_vertex();
  if (range.end > last) return false;

  std::vector<const TokenEdge*> edges;
  // The walk is bounded by the lattice's last vertex, not by range.end, so a token that cannot be
  // continued to the end of the input is not offered.
  for (TokenLattice::OutEdgeIterator it(token_lattice_, range.start, last, true);
       it.IsEndVertexValid(); it.Next()) {
    const TokenEdge& edge = it.edge();
    // Stopping here relies on the edges coming in ascending order of end vertex.
    if (edge.to > range.end) break;
    if (edge.is_correction) continue;
    // A listed language loses only its bulk source tokens; its other tokens stay.
    if (std::find(no_languages_.begin(), no_languages_.end(), edge.value.language_id) !=
            no_languages_.end() &&
        IsSourceToken(edge)) {
      continue;
    }
    edges.push_back(&edge);
  }

  // Expansions of one dictionary token over one range count once.
  std::stable_sort(edges.begin(), edges.end(), [](const TokenEdge* a, const TokenEdge* b) {
    if (a->to != b->to) return a->to < b->to;
    return a->original_value.LessThan(b->original_value);
  });
  // unique compares neighbours only, which is why the sort above uses the same two keys.
  edges.erase(std::unique(edges.begin(), edges.end(),
                          [](const TokenEdge* a, const TokenEdge* b) {
                            return a->to == b->to && a->original_value == b->original_value;
                          }),
              edges.end());

  const CachedTokenStringProvider cached(strings_);
  // Being stable, this leaves full ties in order of end vertex: "ab" over 0-1 stays ahead of "ab"
  // over 0-2.
  std::stable_sort(edges.begin(), edges.end(),
                   TokenCandidateComparator(&cached, recorder_, strategy_));

  candidates_.clear();
  std::map<std::string, size_t> by_text;
  for (const TokenEdge* edge : edges) {
    std::string text = cached.GetTokenEdgeString(*edge);
    const auto found = by_text.find(text);
    if (found == by_text.end()) {
      // The map holds an index, not a pointer, since candidates_ may reallocate as it grows.
      by_text.emplace(text, candidates_.size());
      candidates_.push_back({std::move(text), {edge}});
      continue;
    }
    TokenCandidate& candidate = candidates_[found->second];
    // A lower-ranked edge with the same text over another range is dropped, so a text appears once
    // and its candidate has one range.
    if (candidate.edges.front()->from == edge->from && candidate.edges.front()->to == edge->to) {
      candidate.edges.push_back(edge);
    }
  }
  return !candidates_.empty();
}

bool TokenCandidateList::GetTokenCandidate(int index, lib::lattice::Range* range,
                                           std::vector<const TokenValue*>* values) const {
  if (index < 0 || static_cast<size_t>(index) >= candidates_.size() ||
      candidates_[index].edges.empty()) {
    return false;
  }
  const TokenCandidate& candidate = candidates_[index];
  if (range != nullptr) *range = {candidate.edges.front()->from, candidate.edges.front()->to};
  if (values != nullptr) {
    for (const TokenEdge* edge : candidate.edges) values->push_back(&edge->original_value);
  }
  return true;
}

std::string TokenCandidateList::GetTokenCandidateString(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= candidates_.size()) return std::string();
  return candidates_[index].text;
}

}  // namespace i18n_input::engine::hmm
