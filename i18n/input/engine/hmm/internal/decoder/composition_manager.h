// The composition: what the engine shows as the conversion of the whole
// input, a sequence of segments in text order, each one decoding state (a
// converted word with its text and tokens) or one stretch of input that no
// state covers (always last, at most one).
//
// CompositionManager rebuilds it from the Viterbi decoder's best path, from
// the state lattice, from a candidate or from one state, and tells its
// delegate after every rebuild. CompositionFirstTokenScoreProvider is such a
// delegate: it remembers the composition's tokens so that the token
// candidate list lists those first.
//
// Segment state pointers refer into the state lattice, token input units
// into the input lattice; the manager owns only its segments. The lattices,
// decoder, selection manager, segment builder and delegate are not owned.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_COMPOSITION_MANAGER_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_COMPOSITION_MANAGER_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/decoder/candidate.h"
#include "i18n/input/engine/hmm/internal/decoder/decoding_state.h"
#include "i18n/input/engine/hmm/internal/decoder/input_decoder.h"
#include "i18n/input/engine/hmm/internal/decoder/state_selection_manager.h"
#include "i18n/input/engine/hmm/internal/decoder/token.h"
#include "i18n/input/engine/hmm/internal/decoder/token_candidate_list.h"
#include "i18n/input/engine/hmm/internal/decoder/viterbi_decoder.h"
#include "i18n/input/engine/lib/lattice/range.h"

namespace i18n_input::engine::hmm {

class SegmentBuilder;

class Segment {
 public:
  Segment() = default;
  // A converted word: the builder's GetSegmentFromDecodingState.
  Segment(const SegmentBuilder& builder, const DecodingState& state);
  // Uncovered input: the builder's GetSegmentFromRange.
  Segment(const SegmentBuilder& builder, const lib::lattice::Range& range);

  // True for uncovered input; for a state, unless its producer reports an
  // auto-completion (4) or a sentence of completions (6).
  bool IsTokenFullyMatched() const;

  const std::vector<Token>& tokens() const { return tokens_; }
  const DecodingState* state() const { return state_; }
  const lib::lattice::Range& range() const { return range_; }
  bool converted() const { return converted_; }
  bool convertible() const { return convertible_; }
  const std::string& converted_string() const { return converted_string_; }
  void set_converted_string(absl::string_view text) { converted_string_ = std::string(text); }
  bool targeted() const { return targeted_; }

 private:
  friend class SegmentBuilder;

  std::vector<Token> tokens_;
  const DecodingState* state_ = nullptr;
  lib::lattice::Range range_;
  bool converted_ = false;
  bool convertible_ = false;
  std::string converted_string_;
  bool targeted_ = false;
};

class SegmentBuilder {
 public:
  SegmentBuilder(const StateSelectionManager& selection, const TokenBuilder& token_builder)
      : selection_(selection), token_builder_(token_builder) {}

  void GetSegmentFromDecodingState(const DecodingState& state, Segment* segment) const;
  // One token over the range; the converted string is left as it is.
  void GetSegmentFromRange(const lib::lattice::Range& range, Segment* segment) const;

 private:
  const StateSelectionManager& selection_;
  const TokenBuilder& token_builder_;
};

class CompositionManager;

class CompositionManagerDelegate {
 public:
  virtual ~CompositionManagerDelegate() = default;
  virtual void OnCompositionUpdated(const CompositionManager& manager) = 0;
};

class CompositionManager {
 public:
  // `viterbi` and `delegate` may be null.
  CompositionManager(const InputLattice* input_lattice, const StateLattice* state_lattice,
                     const ViterbiDecoder* viterbi, const StateSelectionManager* selection,
                     const SegmentBuilder* segment_builder, CompositionManagerDelegate* delegate);

  // No segments; the delegate hears of it.
  void Reset();
  // From the best Viterbi path (or a path through the state lattice), then
  // the uncovered rest.
  bool UpdateComposition();
  // Unchanged (and nobody told) when the composition already shows the
  // candidate; otherwise rebuilt around it.
  bool UpdateCompositionWithCandidate(const Candidate& candidate);
  // Exactly one segment, of `state`.
  bool UpdateCompositionWithState(const DecodingState& state);
  // (0, end of the last segment); (0, 0) without segments.
  lib::lattice::Range GetRange() const;
  bool IsCompositionCompatible(const Candidate& candidate) const;
  bool IsSelectionCompatible(const Candidate& candidate) const;

  const std::vector<Segment>& segments() const { return segments_; }
  int segment_size() const { return static_cast<int>(segments_.size()); }
  const Segment& segment(int i) const { return segments_[i]; }

 private:
  void Notify();
  void AppendConvertibleSegments();
  void AppendUnconvertibleSegments();
  void AppendConvertibleSegmentsWithCandidate(const Candidate& candidate);
  void AppendStatesToComposition(const DecodingStatePath& states);
  // Whether a path search may run: at least two vertices, the last one a
  // 16-bit vertex reachable from 0.
  bool CanSearch() const;
  void FindPathFromStateLattice(DecodingStatePath* path) const;
  void FindPathFromStateLatticeWithCandidate(const Candidate& candidate,
                                             DecodingStatePath* path) const;
  void AppendSelectedStates(const lib::lattice::Range& range, DecodingStatePath* path) const;
  static void AppendCandidateToStatePath(const Candidate& candidate, DecodingStatePath* path);
  // Appends a chain of states from a to b, first first; false (nothing
  // appended) when there is none.
  bool FindStateLatticePath(int a, int b, DecodingStatePath* path) const;
  int LastStateVertex() const;

  std::vector<Segment> segments_;
  const InputLattice* input_lattice_;
  const StateLattice* state_lattice_;
  const ViterbiDecoder* viterbi_;
  const StateSelectionManager* selection_;
  const SegmentBuilder* segment_builder_;
  CompositionManagerDelegate* delegate_;
};

// Scores 1000 the token edges the composition uses (same range and value
// as a composition token), 0 every other.
class CompositionFirstTokenScoreProvider : public TokenCandidateStrategyScoreProvider,
                                           public CompositionManagerDelegate {
 public:
  float GetStrategyScore(const TokenEdge& edge) const override;
  void OnCompositionUpdated(const CompositionManager& manager) override;

 private:
  // The composition last told of; its tokens are indexed when first scored
  // against (most updates are never asked about).
  const CompositionManager* manager_ = nullptr;
  // For each end vertex, the last composition token that ends there; built
  // when `indexed_` is false.
  mutable std::map<int32_t, const Token*> tokens_by_end_;
  mutable bool indexed_ = true;
};

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_COMPOSITION_MANAGER_H_
