/*
 * Turns a candidate's end vertex, type, flags and first state into the strategy and ranking scores
 * that the comparator template reads. The small helpers come first because the scorers share them:
 * one test for a confident single character serves both Cangjie scorers, and one shifted end
 * serves both the full-range test and the best-path lookup. The scorers change nothing, so
 * comparing the same two candidates again gives the same answer.
 */
#include "i18n/input/engine/hmm/internal/decoder/candidate_ranking.h"

#include <algorithm>

namespace i18n_input::engine::hmm {

bool IsCompletionType(CandidateType type) {
  return type == Candidate::kAutoCompletion || type == Candidate::kViterbiAutoCompletion;
}

bool IsConfidentType(CandidateType type) {
  return type == Candidate::kConfidentTokenPath || type == Candidate::kConfidentTokenPathViterbi;
}

namespace {

// A one-character candidate whose first state is confident.
bool IsConfidentSingleCharacter(const Candidate& candidate) {
  // Reads the cached text, so it must be filled before ranking. A true result also guarantees a
  // non-null first state.
  const DecodingState* first = GetCandidateFirstState(candidate);
  return IsOneCharacterText(candidate.cached_string()) && first != nullptr &&
         first->has_flag(DecodingState::kConfident);
}

}  // namespace

const DecodingState* GetCandidateFirstState(const Candidate& candidate) {
  if (!candidate.IsPathBased()) return candidate.GetDecodingState();
  const ScoredStatePathVector* paths = candidate.GetStatePaths();
  if (paths == nullptr || paths->paths().empty() || paths->paths()[0].empty()) return nullptr;
  return paths->paths()[0][0];
}

int32_t GetCandidateFingerprint(const Candidate& candidate) {
  const DecodingState* first = GetCandidateFirstState(candidate);
  // Going through uint32_t keeps the low 32 bits, and the signed view then orders them: id
  // 0x80000000 becomes -2147483648 and sorts before 5.
  return first == nullptr ? 0 : static_cast<int32_t>(static_cast<uint32_t>(first->state_id));
}

int GetActualEndVertexIndex(const Candidate& candidate, bool completion_end_shift) {
  const int end = candidate.GetEndVertexIndex();
  return completion_end_shift && IsCompletionType(candidate.type()) ? end + 1 : end;
}

bool IsOneCharacterText(absl::string_view text) {
  if (text.empty()) return false;
  const auto lead = static_cast<unsigned char>(text[0]);
  const size_t length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  return text.size() == length;
}

int CangjieStrategyScore::operator()(const Candidate& candidate) const {
  if (candidate.GetEndVertexIndex() >= range_.end && IsConfidentSingleCharacter(candidate)) {
    return IsCompletionType(candidate.type()) ? 2 : 4;
  }
  return candidate.IsPathBased() ? 1 : 0;
}

int FullRangeFirstStrategyScore::operator()(const Candidate& candidate) const {
  const CandidateType type = candidate.type();
  const bool boosted = (!boost_confident_only_ || IsConfidentType(type)) &&
                       GetActualEndVertexIndex(candidate, completion_end_shift_) >= range_.end;
  if (!boosted) return 0;
  int score = 1;
  if (single_word_bonus_ && candidate.IsPathBased()) {
    // Assigns rather than adds: a one-word sentence restarts at 2. With the path and
    // non-completion bonuses it ends at 2 + 1 + 2 = 5.
    score = candidate.shortest_path_length() == 1 ? 2 : 1;
  }
  if (path_bonus_ && candidate.IsPathBased()) score += 1;
  if (candidate.HasFlag(Candidate::kFullMatchSingleToken)) score += 2;
  if (non_completion_bonus_ && !IsCompletionType(type)) score += 2;
  if (confident_bonus_ && IsConfidentType(type)) score += 3;
  return score;
}

int GetLongerVertexRangeFirstStrategyScore::operator()(const Candidate& candidate) const {
  // The end is clipped to the range, so for range 1..3 a candidate ending at 4 scores 3 - 1 = 2,
  // no more than one ending at 3.
  int score = std::min(range_.end, candidate.GetEndVertexIndex()) - range_.start;
  if (single_word_bonus_ && candidate.IsPathBased() && candidate.shortest_path_length() == 1) {
    score += 1;
  }
  return score;
}

float GetBestPathUnigramScore::operator()(const Candidate& candidate) const {
  return candidate.ranking_score() +
         recorder_->GetBestScoreToEnd(GetActualEndVertexIndex(candidate, completion_end_shift_));
}

float CangjieRankingScore::operator()(const Candidate& candidate) const {
  // Needs the exact range end, where the strategy score also takes candidates reaching beyond it.
  if (candidate.GetEndVertexIndex() == range_.end && IsConfidentSingleCharacter(candidate)) {
    const DecodingState* first = GetCandidateFirstState(candidate);
    // No null check is needed, since IsConfidentSingleCharacter has just required a first state.
    return first->channel_score + first->word_score;
  }
  return best_path_(candidate);
}

}  // namespace i18n_input::engine::hmm
