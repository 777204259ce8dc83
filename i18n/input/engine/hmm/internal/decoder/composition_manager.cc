/*
 * Turns decoding results into the list of segments shown for the whole input. A rebuild gathers a
 * chain of states, makes a segment of each, then covers input beyond the last state with one
 * stateless segment, so the convertible step must run before the unconvertible one. Chains come
 * from the Viterbi decoder or from a backward search of the state lattice that leaves a confirmed
 * selection in place. The delegate is told after each change; the score provider merely notes the
 * change and indexes the tokens at the first score request.
 */
#include "i18n/input/engine/hmm/internal/decoder/composition_manager.h"

#include <algorithm>

#include "i18n/input/engine/lib/lattice/vertex_connectivity_bitmaps.h"

namespace i18n_input::engine::hmm {

using lib::lattice::Range;

Segment::Segment(const SegmentBuilder& builder, const DecodingState& state) {
  builder.GetSegmentFromDecodingState(state, this);
}

Segment::Segment(const SegmentBuilder& builder, const Range& range) {
  builder.GetSegmentFromRange(range, this);
}

bool Segment::IsTokenFullyMatched() const {
  // Uncovered segments have no state, so this test must come before the candidate type is asked
  // for.
  if (!convertible_ || state_ == nullptr) return true;
  const int type = state_->GetCandidateType();
  return type != proto::CandidateStatus::AUTO_COMPLETION &&
         type != proto::CandidateStatus::VITERBI_AUTO_COMPLETION;
}

void SegmentBuilder::GetSegmentFromDecodingState(const DecodingState& state,
                                                 Segment* segment) const {
  // Only the address is kept, so the state must outlive the segment.
  segment->state_ = &state;
  segment->range_ = {state.start, state.end};
  segment->convertible_ = true;
  segment->targeted_ = false;
  segment->tokens_.clear();
  std::string word;
  // A state whose word cannot be produced still becomes a segment, with empty text.
  if (!state.GetWord(&word)) word.clear();
  segment->converted_string_ = std::move(word);
  // Read once, at build time: a later change of the selection shows only after a rebuild.
  segment->converted_ = selection_.IsStateSelected(state);
  token_builder_.GetTokensFromDecodingState(state, &segment->tokens_);
}

void SegmentBuilder::GetSegmentFromRange(const Range& range, Segment* segment) const {
  segment->state_ = nullptr;
  segment->range_ = range;
  segment->converted_ = false;
  segment->convertible_ = false;
  segment->targeted_ = false;
  segment->tokens_.clear();
  segment->tokens_.emplace_back(token_builder_, range);
}

CompositionManager::CompositionManager(const InputLattice* input_lattice,
                                       const StateLattice* state_lattice,
                                       const ViterbiDecoder* viterbi,
                                       const StateSelectionManager* selection,
                                       const SegmentBuilder* segment_builder,
                                       CompositionManagerDelegate* delegate)
    : input_lattice_(input_lattice),
      state_lattice_(state_lattice),
      viterbi_(viterbi),
      selection_(selection),
      segment_builder_(segment_builder),
      delegate_(delegate) {}

void CompositionManager::Notify() {
  if (delegate_ != nullptr) delegate_->OnCompositionUpdated(*this);
}

// The score provider may hold pointers to tokens of the segments dropped here, so the delegate is
// told at once even when a rebuild follows.
void CompositionManager::Reset() {
  segments_.clear();
  Notify();
}

bool CompositionManager::UpdateComposition() {
  Reset();
  AppendConvertibleSegments();
  AppendUnconvertibleSegments();
  Notify();
  return true;
}

bool CompositionManager::UpdateCompositionWithCandidate(const Candidate& candidate) {
  if (IsCompositionCompatible(candidate)) return true;
  Reset();
  AppendConvertibleSegmentsWithCandidate(candidate);
  AppendUnconvertibleSegments();
  Notify();
  return true;
}

// Unlike the other updates this clears without a call to the delegate, which therefore hears once,
// and it adds no segment for input beyond the state's end.
bool CompositionManager::UpdateCompositionWithState(const DecodingState& state) {
  segments_.clear();
  segments_.emplace_back(*segment_builder_, state);
  Notify();
  return true;
}

Range CompositionManager::GetRange() const {
  if (segments_.empty()) return {0, 0};
  return {0, segments_.back().range().end};
}

int CompositionManager::LastStateVertex() const { return state_lattice_->last_vertex(); }

void CompositionManager::AppendConvertibleSegments() {
  if (viterbi_ != nullptr) {
    std::vector<lib::viterbi::Path<DecodingState>> paths;
    viterbi_->GetBestPaths(LastStateVertex(), &paths);
    if (!paths.empty()) AppendStatesToComposition(paths[0].states);
  }
  // Covers a null decoder as well as one without a path to the last vertex. The test relies on the
  // caller having emptied the segments first.
  if (segments_.empty()) {
    DecodingStatePath path;
    FindPathFromStateLattice(&path);
    if (!path.empty()) AppendStatesToComposition(path);
  }
}

void CompositionManager::AppendUnconvertibleSegments() {
  // Uncovered input starts where the last state ends, or at 0 without states. With states up to
  // vertex 3 and input up to 5 this adds (3, 5); with both at 5 it adds nothing.
  const int a = segments_.empty() ? 0 : segments_.back().range().end;
  const int b = input_lattice_->last_vertex();
  if (a < b) segments_.emplace_back(*segment_builder_, Range{a, b});
}

void CompositionManager::AppendConvertibleSegmentsWithCandidate(const Candidate& candidate) {
  DecodingStatePath path;
  FindPathFromStateLatticeWithCandidate(candidate, &path);
  if (!path.empty()) AppendStatesToComposition(path);
}

void CompositionManager::AppendStatesToComposition(const DecodingStatePath& states) {
  segments_.reserve(segments_.size() + states.size());
  for (const DecodingState* state : states) segments_.emplace_back(*segment_builder_, *state);
}

bool CompositionManager::CanSearch() const {
  const int last = LastStateVertex();
  return state_lattice_->vertex_count() >= 2 && last <= lib::lattice::kMaxVertexIndex &&
         state_lattice_->IsReachable(0, last);
}

void CompositionManager::FindPathFromStateLattice(DecodingStatePath* path) const {
  if (!CanSearch()) return;
  const int last = LastStateVertex();
  const Range selected = selection_->GetSelectedRange();
  if (selected.start == selected.end) {
    FindStateLatticePath(0, last, path);
    return;
  }
  // Three legs in text order. With (2, 4) selected and last vertex 6 they are a search from 0 to
  // 2, the selected states from 2 to 4 and a search from 4 to 6; a leg with equal ends adds
  // nothing.
  FindStateLatticePath(0, selected.start, path);
  AppendSelectedStates(selected, path);
  FindStateLatticePath(selected.end, last, path);
}

void CompositionManager::FindPathFromStateLatticeWithCandidate(const Candidate& candidate,
                                                               DecodingStatePath* path) const {
  if (!CanSearch()) return;
  const int last = LastStateVertex();
  const int cs = candidate.GetStartVertexIndex();
  const int ce = candidate.GetEndVertexIndex();
  const Range selected = selection_->GetSelectedRange();
  const int s = selected.start;
  const int e = selected.end;
  if (s == e) {
    FindStateLatticePath(0, cs, path);
    AppendCandidateToStatePath(candidate, path);
    FindStateLatticePath(ce, last, path);
    return;
  }
  FindStateLatticePath(0, s, path);
  // With (0, 3) selected, a compatible candidate over (1, 2) gives the selected states from 0 to
  // 1, the candidate, the selected states from 2 to 3, then a search from 3. One over (3, 5) gives
  // the whole selection, the candidate, then a search from 5.
  if (IsSelectionCompatible(candidate)) {
    AppendSelectedStates({s, cs}, path);
    AppendCandidateToStatePath(candidate, path);
    if (ce < e) AppendSelectedStates({ce, e}, path);
    FindStateLatticePath(std::max(ce, e), last, path);
  } else {
    // The selection wins: the candidate is left out of the path.
    AppendSelectedStates({s, e}, path);
    FindStateLatticePath(e, last, path);
  }
}

void CompositionManager::AppendSelectedStates(const Range& range, DecodingStatePath* path) const {
  if (range.start == range.end) return;
  // Collected apart, so that a failed lookup adds nothing to `path`.
  DecodingStatePath selected;
  if (selection_->GetSelectedStatePath(range, &selected)) {
    path->insert(path->end(), selected.begin(), selected.end());
  }
}

void CompositionManager::AppendCandidateToStatePath(const Candidate& candidate,
                                                    DecodingStatePath* path) {
  // A candidate with a path list is taken by that list alone: if it is empty, nothing is added and
  // the decoding state is not consulted.
  if (const ScoredStatePathVector* paths = candidate.GetStatePaths()) {
    if (!paths->paths().empty()) {
      path->insert(path->end(), paths->paths()[0].begin(), paths->paths()[0].end());
    }
  } else if (const DecodingState* state = candidate.GetDecodingState()) {
    path->push_back(state);
  }
}

// Searches depth first, backwards from b, for the first incoming state in lattice order whose
// start connects to a, and appends it after the recursion has appended what precedes it. A failed
// branch has appended nothing, so there is nothing to undo. With states (0, 1), (1, 3) and (2, 3),
// the search from 3 passes over (2, 3), as 2 is not reachable from 0, and yields (0, 1), (1, 3).
bool CompositionManager::FindStateLatticePath(int a, int b, DecodingStatePath* path) const {
  if (a == b) return true;
  const int count = static_cast<int>(state_lattice_->vertex_count());
  if (a > b || b >= count) return false;
  if (b != 0 && !state_lattice_->IsReachable(a, b)) return false;
  const int edges = state_lattice_->in_edge_count(b);
  for (int i = 0; i < edges; ++i) {
    const DecodingState* state = state_lattice_->in_edge_at(b, i);
    const int r = state->start;
    // r = a needs no reachability: the chain back to a is empty.
    if (r < a || r > count || (r != 0 && r != a && !state_lattice_->IsReachable(a, r))) continue;
    if (FindStateLatticePath(a, r, path)) {
      path->push_back(state);
      return true;
    }
  }
  return false;
}

bool CompositionManager::IsCompositionCompatible(const Candidate& candidate) const {
  const int start = candidate.GetStartVertexIndex();
  auto first = std::find_if(segments_.begin(), segments_.end(),
                            [start](const Segment& s) { return s.range().start >= start; });
  // Segments are in text order, so the first one at or after the candidate's start must start
  // exactly there. A start inside a segment does not match, nor does an empty composition.
  if (first == segments_.end() || first->range().start != start) return false;
  const ScoredStatePathVector* paths = candidate.GetStatePaths();
  if (paths == nullptr) return first->state() == candidate.GetDecodingState();
  if (paths->paths().empty()) return true;
  // States are compared by address, so an equal copy elsewhere does not count as the same state.
  for (const DecodingState* state : paths->paths()[0]) {
    if (first == segments_.end() || first->state() != state) return false;
    ++first;
  }
  return true;
}

bool CompositionManager::IsSelectionCompatible(const Candidate& candidate) const {
  const int e = selection_->GetSelectedRange().end;
  if (candidate.GetStartVertexIndex() == e) return true;
  const ScoredStatePathVector* paths = candidate.GetStatePaths();
  if (paths == nullptr) {
    return candidate.GetDecodingState() != nullptr &&
           selection_->IsStateSelected(*candidate.GetDecodingState());
  }
  if (paths->paths().empty()) return true;
  const DecodingStatePath& path = paths->paths()[0];
  // Path states that start before the selection's end must be selected themselves, and the first
  // one after them must start exactly at that end.
  size_t i = 0;
  for (; i < path.size() && path[i]->start < e; ++i) {
    if (!selection_->IsStateSelected(*path[i])) return false;
  }
  return i == path.size() || path[i]->start == e;
}

void CompositionFirstTokenScoreProvider::OnCompositionUpdated(const CompositionManager& manager) {
  // Kept by address, so the manager must stay alive and in place while scores are asked for.
  manager_ = &manager;
  tokens_by_end_.clear();
  indexed_ = false;
}

float CompositionFirstTokenScoreProvider::GetStrategyScore(const TokenEdge& edge) const {
  // A const call that writes: the first score after an update fills the index, so concurrent
  // callers need outside locking.
  if (!indexed_) {
    // The composition as it was last told; it changes only with a new call
    // of OnCompositionUpdated.
    if (manager_ != nullptr) {
      for (const Segment& segment : manager_->segments()) {
        for (const Token& token : segment.tokens()) tokens_by_end_[token.range.end] = &token;
      }
    }
    indexed_ = true;
  }
  auto it = tokens_by_end_.find(edge.to);
  if (it == tokens_by_end_.end()) return 0.0f;
  const Token& token = *it->second;
  const TokenValue& a = token.original_value;
  const TokenValue& b = edge.value;
  if (token.range.start == edge.from && a.language_id == b.language_id &&
      a.token_id == b.token_id && a.prefix_matched == b.prefix_matched) {
    return 1000.0f;
  }
  return 0.0f;
}

}  // namespace i18n_input::engine::hmm
