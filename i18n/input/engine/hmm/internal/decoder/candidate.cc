/*
 * Derives a candidate's type, flags, score and source from the decoding states behind it. A
 * candidate rests either on one state or on a set of state paths it does not copy, and IsPathBased
 * tells the query methods which of the two to read. Adding a path updates the score, shortest
 * length and sources step by step, while the type and most flags are worked out again over all
 * paths. Queries fall back to a fixed answer when the state or path set is null.
 */
#include "i18n/input/engine/hmm/internal/decoder/candidate.h"

#include <algorithm>

namespace i18n_input::engine::hmm {

namespace {

bool IsOneStateWith(const DecodingStatePath& path, uint16_t flag) {
  return path.size() == 1 && path[0]->has_flag(flag);
}

bool AllStatesHave(const DecodingStatePath& path, uint16_t flag) {
  return std::all_of(path.begin(), path.end(),
                     [flag](const DecodingState* s) { return s->has_flag(flag); });
}

// Averaging keeps long paths from gathering more adjustment than short ones: -1 and -3 give -2,
// not -4.
float MeanScoreAdjustment(const DecodingStatePath& path) {
  if (path.empty()) return 0;
  float sum = 0;
  for (const DecodingState* state : path) sum += state->score_adjustment;
  return sum / static_cast<float>(path.size());
}

int PrimaryDataSourceOf(const DecodingState* state) {
  if (state == nullptr || state->producer == nullptr) return -1;
  return state->producer->GetPrimaryDataSource(*state);
}

}  // namespace

void ScoredStatePathVector::AddStatePath(const DecodingStatePath& path, float score) {
  // The first score is taken as it is, so the initial best_score_ cannot win over it.
  best_score_ = paths_.empty() ? score : std::max(best_score_, score);
  paths_.push_back(path);
}

int ScoredStatePathVector::GetStartVertexIndex() const {
  // The first path speaks for the whole set, which relies on the paths covering the same vertices.
  return paths_.empty() || paths_[0].empty() ? 0 : paths_[0].front()->start;
}

int ScoredStatePathVector::GetEndVertexIndex() const {
  return paths_.empty() || paths_[0].empty() ? 0 : paths_[0].back()->end;
}

// An empty set answers true. When longer paths are allowed they are skipped unchecked, so a set
// holding nothing else also passes.
bool ScoredStatePathVector::IsFromSingleSource(bool allow_longer_paths) const {
  int primary = -1;
  for (const DecodingStatePath& path : paths_) {
    if (path.size() != 1) {
      if (!allow_longer_paths) return false;
      continue;
    }
    if (!path[0]->has_flag(DecodingState::kSingleDataSource)) return false;
    const int source = PrimaryDataSourceOf(path[0]);
    if (primary != -1 && source != primary) return false;
    if (primary == -1) primary = source;
  }
  return true;
}

bool Candidate::IsPathBasedType(CandidateType type) {
  // 0x242 has bits 1, 6 and 9 set, so types with those values are path based. The range test comes
  // first because shifting by a negative or too large amount is undefined.
  return type >= 0 && type < 10 && ((0x242 >> type) & 1) != 0;
}

// The state must not be null. It counts as a path of length 1, and its adjustment is already part
// of the ranking score.
Candidate::Candidate(CandidateType type, const DecodingState* state)
    : type_(type),
      data_source_(state->data_source),
      state_(state),
      ranking_score_(state->ranking_score + state->score_adjustment),
      shortest_path_length_(1) {
  SetFlag(kCorrected, state->has_flag(DecodingState::kCorrectedToken));
  SetFlag(kKnownSingleWord, state->has_flag(DecodingState::kFullWord));
  SetFlag(kEmoji, state->has_flag(DecodingState::kEmoji));
  SetFlag(kEmojiKeyword, state->has_flag(DecodingState::kEmojiKeyword));
}

Candidate::Candidate(ScoredStatePathVector* paths) : paths_(paths) {
  // With no paths the members keep their defaults, since all[0] below needs at least one.
  if (paths == nullptr || paths->paths().empty()) return;
  const std::vector<DecodingStatePath>& all = paths->paths();
  ranking_score_ = paths->best_score() + MeanScoreAdjustment(all[0]);
  for (const DecodingStatePath& path : all) {
    shortest_path_length_ = std::min<int32_t>(shortest_path_length_, path.size());
    // Only one-state paths contribute their data source; a longer path mixes several states and is
    // left out.
    if (path.size() == 1) data_source_ |= path[0]->data_source;
  }
  UpdateViterbiCandidateType();
  SetFlag(kKnownSingleWord,
          std::any_of(all.begin(), all.end(),
                      [](const DecodingStatePath& p) { return IsOneStateWith(p, DecodingState::kFullWord); }));
}

// Judges all paths afresh, so one uncorrected path clears kCorrected and one path that is not a
// completion turns the type back to kViterbi. kEmojiKeyword is the exception: it is set here but
// not cleared. kConfidentPath needs one path that is no completion and whose states are all
// confident.
void Candidate::UpdateViterbiCandidateType() {
  if (paths_ == nullptr || paths_->paths().empty()) return;
  const std::vector<DecodingStatePath>& all = paths_->paths();
  SetFlag(kCorrected, std::all_of(all.begin(), all.end(), [](const DecodingStatePath& p) {
            return std::any_of(p.begin(), p.end(),
                               [](const DecodingState* s) { return s->has_flag(DecodingState::kCorrectedToken); });
          }));
  bool confident = false;
  bool all_complete = true;
  for (const DecodingStatePath& path : all) {
    if (IsOneStateWith(path, DecodingState::kEmojiKeyword)) SetFlag(kEmojiKeyword, true);
    const bool completes = IsEndWithAutoCompletionState(path);
    if (!completes && AllStatesHave(path, DecodingState::kConfident)) confident = true;
    all_complete = all_complete && completes;
  }
  SetFlag(kConfidentPath, confident);
  type_ = all_complete ? kViterbiAutoCompletion : kViterbi;
}

void Candidate::AddViterbiStatePath(const DecodingStatePath& path, float score,
                                    bool from_auxiliary) {
  if (paths_ == nullptr || path.empty()) return;
  paths_->AddStatePath(path, score);
  // The maximum means that adding a path can raise the ranking score but not lower it.
  ranking_score_ = std::max(ranking_score_, paths_->best_score() + MeanScoreAdjustment(path));
  shortest_path_length_ = std::min<int32_t>(shortest_path_length_, path.size());
  UpdateViterbiCandidateType();
  if (IsOneStateWith(path, DecodingState::kFullWord)) SetFlag(kKnownSingleWord, true);
  // Must follow UpdateViterbiCandidateType, which assigns type_ and would overwrite this choice.
  if (from_auxiliary && !IsEndWithAutoCompletionState(path)) type_ = kConfidentTokenPathViterbi;
  if (path.size() == 1) data_source_ |= path[0]->data_source;
}

void Candidate::AddDecodingState(const DecodingState* state) {
  // Passes the bare ranking score, because AddViterbiStatePath adds the state's adjustment itself.
  // A candidate without a path set ignores the call.
  AddViterbiStatePath({state}, state->ranking_score, false);
}

int Candidate::GetStartVertexIndex() const {
  if (IsPathBased()) return paths_ == nullptr ? 0 : paths_->GetStartVertexIndex();
  return state_ == nullptr ? 0 : state_->start;
}

int Candidate::GetEndVertexIndex() const {
  if (IsPathBased()) return paths_ == nullptr ? 0 : paths_->GetEndVertexIndex();
  return state_ == nullptr ? 0 : state_->end;
}

bool Candidate::IsFromSingleDataSource(bool allow_longer_paths) const {
  if (IsPathBased()) return paths_ != nullptr && paths_->IsFromSingleSource(allow_longer_paths);
  return state_ != nullptr && state_->has_flag(DecodingState::kSingleDataSource);
}

int Candidate::GetPrimaryDataSource() const {
  if (!IsPathBased()) return PrimaryDataSourceOf(state_);
  // A shortest length other than 1 means there is no one-state path to ask; otherwise the first
  // such path gives the answer.
  if (shortest_path_length_ != 1 || paths_ == nullptr) return -1;
  for (const DecodingStatePath& path : paths_->paths()) {
    if (path.size() == 1) return PrimaryDataSourceOf(path[0]);
  }
  return -1;
}

// For path sets a single one-state path with a user score is enough; states inside longer paths do
// not count.
bool Candidate::IsFromUserDictionary() const {
  if (!IsPathBased()) return state_ != nullptr && state_->has_flag(DecodingState::kHasUserScore);
  if (paths_ == nullptr) return false;
  const std::vector<DecodingStatePath>& all = paths_->paths();
  return std::any_of(all.begin(), all.end(), [](const DecodingStatePath& p) {
    return IsOneStateWith(p, DecodingState::kHasUserScore);
  });
}

// A path set is in vocabulary if it has a known single word or one path made wholly of full words.
// Two full-word states in a row therefore suffice, while a full word followed by a state without
// the flag does not.
bool Candidate::IsOOVCandidate() const {
  if (!IsPathBased()) return state_ == nullptr || !state_->has_flag(DecodingState::kFullWord);
  if (HasFlag(kKnownSingleWord)) return false;
  if (paths_ == nullptr) return true;
  const std::vector<DecodingStatePath>& all = paths_->paths();
  return std::none_of(all.begin(), all.end(),
                      [](const DecodingStatePath& p) { return AllStatesHave(p, DecodingState::kFullWord); });
}

// The two types on the first line answer false without looking at their states, kViterbi searches
// the states of its paths, and the remaining types ask their single state.
bool Candidate::ContainsInitialToken() const {
  if (type_ == kViterbiAutoCompletion || type_ == kConfidentTokenPathViterbi) return false;
  if (type_ == kViterbi) {
    if (paths_ == nullptr) return false;
    for (const DecodingStatePath& path : paths_->paths()) {
      for (const DecodingState* state : path) {
        if (state->has_flag(DecodingState::kInitialToken)) return true;
      }
    }
    return false;
  }
  return state_ != nullptr && state_->has_flag(DecodingState::kInitialToken);
}

// Yields one of four values: 0x1000 for the confident path types, plus 0x100 unless the candidate
// is a completion, is corrected or contains an initial token. A plain kViterbi candidate gets
// 0x100, and a corrected confident one 0x1000, so confidence outweighs the smaller bonus.
int Candidate::GetPriority() const {
  const int confident =
      type_ == kConfidentTokenPath || type_ == kConfidentTokenPathViterbi ? 0x1000 : 0;
  if (type_ == kAutoCompletion || type_ == kViterbiAutoCompletion || HasFlag(kCorrected)) {
    return confident;
  }
  return ContainsInitialToken() ? confident : confident + 0x100;
}

bool Candidate::IsEndWithAutoCompletionState(const DecodingStatePath& path) {
  // Only the last state decides, so a completion earlier in the path does not count; an empty path
  // is no completion.
  return !path.empty() && path.back()->IsAutoCompletion();
}

}  // namespace i18n_input::engine::hmm
