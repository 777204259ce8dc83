// The order of the candidate list: a two-level key per candidate, a small
// integer strategy score that groups candidates by how well they cover the
// conversion range and a float ranking score inside each group; the
// candidate's own ranking score and its fingerprint break the remaining
// ties. The scorers are small value objects; the ones that read a candidate
// text read its cached string, which the caller computes first.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_CANDIDATE_RANKING_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_CANDIDATE_RANKING_H_

#include <cstdint>
#include <utility>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/decoder/candidate.h"
#include "i18n/input/engine/hmm/lib/lattice/lattice_best_path_recorder.h"
#include "i18n/input/engine/lib/lattice/range.h"

namespace i18n_input::engine::hmm {

// Auto-completion types: AUTO_COMPLETION (4) and VITERBI_AUTO_COMPLETION (6).
bool IsCompletionType(CandidateType type);
// Confident types: CONFIDENT_TOKEN_PATH (7) and its Viterbi candidate (9).
bool IsConfidentType(CandidateType type);
// The first state of the first path, or the single state; null without.
const DecodingState* GetCandidateFirstState(const Candidate& candidate);
// The low 32 bits of the first state's id (0 without a first state).
int32_t GetCandidateFingerprint(const Candidate& candidate);
// The end vertex, plus 1 for auto-completions (types 4 and 6) when
// `completion_end_shift` is set: such a candidate stands for input one
// vertex beyond what it covers.
int GetActualEndVertexIndex(const Candidate& candidate, bool completion_end_shift);
// Whether the text is exactly one character by its first byte's length
// (lead-byte stepping); "" is not.
bool IsOneCharacterText(absl::string_view text);

// Cangjie: one-character confident candidates that reach the range end
// first (4, or 2 for auto-completions), then sentences (1), then the rest.
class CangjieStrategyScore {
 public:
  explicit CangjieStrategyScore(const lib::lattice::Range& range) : range_(range) {}
  int operator()(const Candidate& candidate) const;

 private:
  lib::lattice::Range range_;
};

// Candidates that reach the range end first, with bonuses for sentences,
// full-match single tokens, non-completions and confident candidates.
class FullRangeFirstStrategyScore {
 public:
  FullRangeFirstStrategyScore(const lib::lattice::Range& range, bool single_word_bonus,
                              bool path_bonus, bool non_completion_bonus, bool confident_bonus,
                              bool completion_end_shift, bool boost_confident_only)
      : range_(range),
        single_word_bonus_(single_word_bonus),
        path_bonus_(path_bonus),
        non_completion_bonus_(non_completion_bonus),
        confident_bonus_(confident_bonus),
        completion_end_shift_(completion_end_shift),
        boost_confident_only_(boost_confident_only) {}
  int operator()(const Candidate& candidate) const;

 private:
  lib::lattice::Range range_;
  bool single_word_bonus_;
  bool path_bonus_;
  bool non_completion_bonus_;
  bool confident_bonus_;
  bool completion_end_shift_;
  bool boost_confident_only_;
};

// The covered part of the range; +1 for a sentence with a one-word path
// under the single-word bonus.
class GetLongerVertexRangeFirstStrategyScore {
 public:
  GetLongerVertexRangeFirstStrategyScore(const lib::lattice::Range& range, bool single_word_bonus)
      : range_(range), single_word_bonus_(single_word_bonus) {}
  int operator()(const Candidate& candidate) const;

 private:
  lib::lattice::Range range_;
  bool single_word_bonus_;
};

// Every candidate alike.
struct EmptyStrategyScore {
  int operator()(const Candidate&) const { return 0; }
};

// The candidate's ranking score plus the best score from its actual end to
// the lattice end.
class GetBestPathUnigramScore {
 public:
  GetBestPathUnigramScore(const LatticeBestPathToEndRecorder* recorder, bool completion_end_shift)
      : recorder_(recorder), completion_end_shift_(completion_end_shift) {}
  float operator()(const Candidate& candidate) const;

 private:
  const LatticeBestPathToEndRecorder* recorder_;
  bool completion_end_shift_;
};

// As GetBestPathUnigramScore, except that a one-character confident
// candidate ending at the range end scores its state's channel plus word
// score.
class CangjieRankingScore {
 public:
  CangjieRankingScore(const LatticeBestPathToEndRecorder* recorder, bool completion_end_shift,
                      const lib::lattice::Range& range)
      : best_path_(recorder, completion_end_shift), range_(range) {}
  float operator()(const Candidate& candidate) const;

 private:
  GetBestPathUnigramScore best_path_;
  lib::lattice::Range range_;
};

struct GetSimpleRankingScore {
  float operator()(const Candidate& candidate) const { return candidate.ranking_score(); }
};

// a sorts before b: the higher strategy score, then the higher ranking
// score, then the higher own ranking score, then the smaller fingerprint
// (signed).
template <typename StrategyScore, typename RankingScore>
class CandidateScoreComparator {
 public:
  CandidateScoreComparator(StrategyScore strategy, RankingScore ranking)
      : strategy_(std::move(strategy)), ranking_(std::move(ranking)) {}

  bool operator()(const Candidate& a, const Candidate& b) const {
    const int strategy_a = strategy_(a);
    const int strategy_b = strategy_(b);
    if (strategy_a != strategy_b) return strategy_a > strategy_b;
    const float ranking_a = ranking_(a);
    const float ranking_b = ranking_(b);
    if (ranking_a != ranking_b) return ranking_a > ranking_b;
    if (a.ranking_score() != b.ranking_score()) return a.ranking_score() > b.ranking_score();
    return GetCandidateFingerprint(a) < GetCandidateFingerprint(b);
  }

 private:
  StrategyScore strategy_;
  RankingScore ranking_;
};

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_CANDIDATE_RANKING_H_
