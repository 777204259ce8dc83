/*
 * Builds the list of conversions offered for one input range and serves its texts, scores, tokens
 * and segments by position. FillCandidateList gathers decoder sentences first and lattice states
 * second; AddCandidate folds those of equal text together. The result is sorted once, and a chain
 * of passes then trims and reorders it, relying on that sorted order. The caches, the duplicate
 * marks and the fingerprint index are keyed by position or hold positions, so reordering has to go
 * through SwapCandidate or ApplyOrder. Settings, count limits and separators outlive a fill and
 * should be in place before it.
 */
#include "i18n/input/engine/hmm/internal/decoder/candidate_list.h"

#include <glog/logging.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numeric>
#include <unordered_map>

#include "absl/strings/str_format.h"
#include "i18n/input/engine/hmm/internal/decoder/candidate_ranking.h"
#include "i18n/input/engine/hmm/internal/storage/dictionary_utils.h"
#include "i18n/input/engine/hmm/internal/storage/scoped_destroyable_ptr.h"
#include "i18n/input/engine/lib/internal/string_utils.h"

namespace i18n_input::engine::hmm {

namespace {

// Candidate texts are user text: they reach the log only from this level.
constexpr int kUserTextLogLevel = 5;

// The states of the first path, or the single state.
DecodingStatePath StatesOf(const Candidate& candidate) {
  // A candidate without a state or without paths yields an empty path, so callers that loop over
  // the result do nothing and their sums stay 0. Further paths of a sentence are merged
  // alternatives with the same text; text, tokens, segments and scores come from the first one.
  if (!candidate.IsPathBased()) {
    const DecodingState* state = candidate.GetDecodingState();
    return state == nullptr ? DecodingStatePath() : DecodingStatePath{state};
  }
  const ScoredStatePathVector* paths = candidate.GetStatePaths();
  if (paths == nullptr || paths->paths().empty()) return {};
  return paths->paths()[0];
}

}  // namespace

// `viterbi_decoder` and `generation_model` may be null: the fill then collects no sentences, or
// skips the word attribute check. The score threshold starts at the lowest float, so that until a
// setting says otherwise a higher score is enough for the token check.
CandidateList::CandidateList(const StateLattice& state_lattice,
                             const LatticeBestPathToEndRecorder& best_path_recorder,
                             const StateCompatibleFilterInterface& filter,
                             const ViterbiDecoder* viterbi_decoder,
                             const TokenBuilder& token_builder,
                             const SegmentBuilder& segment_builder,
                             const GenerationModelInterface* generation_model)
    : state_lattice_(state_lattice),
      best_path_recorder_(best_path_recorder),
      filter_(filter),
      viterbi_decoder_(viterbi_decoder),
      token_builder_(token_builder),
      segment_builder_(segment_builder),
      generation_model_(generation_model),
      single_non_prefix_token_score_threshold_(std::numeric_limits<float>::lowest()) {
  // Sets range_ and highlighted_index_ to a defined state before the first fill.
  Reset();
}

CandidateList::~CandidateList() = default;

// Drops what belongs to one fill; settings, count limits and separators stay. Candidates hold
// plain pointers into owned_paths_, so the two have to be emptied together.
void CandidateList::Reset() {
  owned_paths_.clear();
  fingerprint_index_.clear();
  duplicated_indices_.clear();
  token_cache_.clear();
  candidates_.clear();
  segment_cache_.clear();
  range_ = lib::lattice::Range{0, 0};
  highlighted_index_ = 0;
}

void CandidateList::ResetDecoderSetting(const proto::DecoderSetting& setting) {
  // The whole message is kept besides the copied fields, because ResetHighlightCandidate reads its
  // score threshold from it.
  decoder_setting_ = setting;
  max_candidate_count_ = setting.max_candidate_count();
  keep_duplicated_candidates_ = setting.candidate_word_id_check();
  accept_states_before_range_ = setting.accept_states_before_range();
  max_multi_char_candidates_ = setting.max_multi_char_non_viterbi_candidates();
  boost_single_state_viterbi_ = setting.boost_single_state_viterbi();
  max_viterbi_candidates_before_multi_state_ = setting.max_viterbi_candidates_before_multi_state();
  max_completion_candidates_ = setting.max_completion_candidates();
  candidates_from_all_end_vertices_ = setting.candidates_from_all_end_vertices();
  check_single_non_prefix_token_ = setting.check_single_non_prefix_token();
  use_full_range_first_strategy_ = setting.use_full_range_first_strategy();
  // A threshold of 0 means none was set. It is turned into the lowest float, which lets higher
  // scores pass; taken literally, 0 would shut out negative scores.
  single_non_prefix_token_score_threshold_ =
      setting.single_non_prefix_token_score_threshold() == 0.0f
          ? std::numeric_limits<float>::lowest()
          : setting.single_non_prefix_token_score_threshold();
  boost_non_completion_ = setting.boost_non_completion();
  highlight_strategy_ = setting.candidate_highlight_strategy();
  confident_path_demotion_threshold_ = setting.confident_path_demotion_threshold();
  word_boundary_marks_ = setting.word_boundary_marks();
  max_oov_viterbi_candidates_ = setting.max_oov_viterbi_candidates();
  keep_emoji_at_former_position_ = setting.keep_emoji_at_former_position();
  boost_viterbi_candidates_ = setting.boost_viterbi_candidates();
  promote_better_scored_candidate_ = setting.promote_better_scored_candidate();
  boost_confident_token_path_ = setting.boost_confident_token_path();
  full_range_boost_confident_only_ = setting.full_range_boost_confident_only();
  // Without a suggestion setting these three limits keep the values they had, so an earlier
  // setting's limits can stay in force.
  if (setting.has_suggestion_setting()) {
    const proto::SuggestionSetting& suggestion = setting.suggestion_setting();
    strategy_sorted_count_ = suggestion.strategy_sorted_count();
    max_non_confident_state_candidates_ = suggestion.max_non_confident_state_candidates();
    max_initial_expansion_candidates_ = suggestion.max_initial_expansion_candidates();
  }
  compare_strategy_ = setting.candidate_compare_strategy();
  rerank_viterbi_candidates_ = setting.rerank_viterbi_candidates();
}

// The table is indexed by data source and grows on demand. Setting a limit for source 3 on an
// empty table makes four entries, of which 0 to 2 get kNoCountLimit. Negative sources are ignored,
// and a second call for the same source replaces the first limit.
void CandidateList::AddCandidatesCountLimits(int data_source, int limit) {
  if (data_source < 0) return;
  if (count_limits_.size() <= static_cast<size_t>(data_source)) {
    count_limits_.resize(data_source + 1, kNoCountLimit);
  }
  count_limits_[data_source] = limit;
}

// The key is the ordered language pair, so (1, 2) and (2, 1) are separate entries, and a repeated
// call for a pair replaces its text. A pair starting with kNoLanguage applies before the first
// word that has a language.
void CandidateList::AddCandidatesSeparator(int from_language, int to_language,
                                           absl::string_view separator) {
  separators_[{from_language, to_language}] = std::string(separator);
}

// ---------------------------------------------------------------------------
// Filling and collection.

bool CandidateList::FillCandidateList(const lib::lattice::Range& range) {
  // The end must be a vertex of the lattice. The test comes before Reset, so a refused range
  // leaves the former list untouched.
  if (range.end < 0 || static_cast<uint64_t>(range.end) >= state_lattice_.vertex_count()) {
    return false;
  }
  Reset();
  range_ = range;
  // Sentences go in before lattice states, so that AddCandidate can recognise a state that already
  // is the whole path of a sentence. It also means that reranking and twiddling, which run next,
  // see only what the decoder gave.
  if (viterbi_decoder_ != nullptr) CollectViterbiCandidates();
  if (rerank_viterbi_candidates_) RerankViterbiCandidates();
  Twiddle();
  CollectStateLatticeCandidates();
  // Makes sure the texts exist before this strategy's scorers run, as CompareCandidate does for
  // its two operands. Candidates whose text is already cached return at once.
  if (compare_strategy_ == proto::DecoderSetting::CANGJIE_COMPARE_STRATEGY) {
    for (Candidate& candidate : candidates_) ComputeCandidateString(&candidate);
  }
  // The limits below keep the first candidates of a class and drop later ones, so they are only
  // meaningful on a sorted list. The promotions come after the limits and move single candidates
  // without sorting again.
  SortCandidateList();

  RemovePornViterbiCandidates();
  LimitViterbiCandidates();
  LimitCandidatesBySource();
  LimitMultiCharCandidates();
  LimitAutoCompletionCandidates();
  LimitNonConfidentCandidates();
  PromoteUserDictionaryCandidate();
  LimitCandidateListSize();
  ResetHighlightCandidate();
  PromoteConfidentCandidate();
  PromoteBetterScoredCandidate();
  PromoteLiteralInputCandidate();
  if (emoji_dictionary_ != nullptr) AdjustEmojiLocationInCandidateList();
  if (annotation_dictionary_ != nullptr) AnnotateCandidates();
  return !candidates_.empty();
}

void CandidateList::FillFullMatchSingleTokenFlag(const DecodingState& last_state,
                                                 Candidate* candidate) const {
  // The token check is made for a candidate reaching more than 3 vertices past the range start, or
  // for a shorter one that scores above the threshold. With a start of 0, an end of 4 passes by
  // length and an end of 3 needs the score. Otherwise the flag is left as it was.
  if (!check_single_non_prefix_token_) return;
  if (candidate->GetEndVertexIndex() - range_.start > 3 ||
      candidate->ranking_score() > single_non_prefix_token_score_threshold_) {
    candidate->SetFlag(Candidate::kFullMatchSingleToken,
                       token_builder_.ContainsSingleNonPrefixMatchedToken(range_.start,
                                                                          last_state));
  }
}

void CandidateList::CollectViterbiCandidates() {
  std::vector<StatePath> paths;
  viterbi_decoder_->GetBestPaths(range_.end, &paths);
  // With word boundary marks a completion may end one vertex before the range end, so the best
  // paths to that vertex are fetched too. Auxiliary paths are taken from the real end only.
  if (range_.end >= 2 && word_boundary_marks_) {
    std::vector<StatePath> earlier;
    viterbi_decoder_->GetBestPaths(range_.end - 1, &earlier);
    for (StatePath& path : earlier) {
      if (path.source != ViterbiDecoder::kAuxiliarySource) paths.push_back(std::move(path));
    }
  }
  for (const StatePath& path : paths) {
    if (path.states.empty()) continue;
    const DecodingState* last = path.states.back();
    // Of the paths fetched for the earlier vertex, just those ending in a completion get through,
    // unless candidates from all end vertices are wanted. For a range end of 5, a path ending at 4
    // needs a completion as its last state.
    const bool completion_before_end =
        word_boundary_marks_ && last->end == range_.end - 1 && last->IsAutoCompletion();
    if (!candidates_from_all_end_vertices_ && last->end != range_.end && !completion_before_end) {
      continue;
    }
    // Cuts off the states that lie wholly before the range. With a range start of 2 and states
    // [0,2), [2,4), [4,5), the sentence begins at [2,4).
    const auto first = std::find_if(path.states.begin(), path.states.end(),
                                     [this](const DecodingState* s) { return s->end > range_.start; });
    if (first == path.states.end()) continue;
    const DecodingState& first_state = **first;
    // The remaining first state can still miss the range start. If the setting admits such paths,
    // a state starting later is taken as it is, while one that straddles the start must also agree
    // with the filter.
    if (first_state.start != range_.start) {
      const bool admitted = accept_states_before_range_ &&
                            (first_state.start > range_.start || filter_.IsStateCompatible(first_state));
      if (!admitted) continue;
    }
    const DecodingStatePath sub_path(first, path.states.end());
    // The candidate keeps a plain pointer to this vector. Moving the unique_ptr into owned_paths_
    // does not change the address, so the pointer stays good in the list.
    auto owned = std::make_unique<ScoredStatePathVector>();
    Candidate candidate(owned.get());
    candidate.AddViterbiStatePath(sub_path, path.score,
                                  path.source == ViterbiDecoder::kAuxiliarySource);
    // Must follow AddViterbiStatePath, since the check reads the candidate's end vertex and
    // ranking score.
    FillFullMatchSingleTokenFlag(*sub_path.back(), &candidate);
    // AddCandidate returns true when the list now holds this candidate, and with it the pointer,
    // so the paths have to be kept. On false they are freed at the end of this round; a merge has
    // copied what it needed.
    if (AddCandidate(std::move(candidate), path.score)) owned_paths_.push_back(std::move(owned));
  }
}

void CandidateList::RerankViterbiCandidates() {
  // Runs before the sort, so new scores take effect through the sort and nothing is moved here.
  // With fewer than two candidates there is nothing to reorder.
  if (rerank_model_ == nullptr || !rerank_model_->Initialized() || candidates_.size() < 2) return;
  for (Candidate& candidate : candidates_) {
    if (candidate.IsPathBased()) ComputeCandidateString(&candidate);
    // The word sequence is filled only while a sentence's text is being computed. A candidate
    // without one cannot be evaluated and keeps its score, as does one for which the model returns
    // no value.
    if (candidate.cached_sequence().empty()) continue;
    const absl::optional<float> score = rerank_model_->EvaluateSequence(candidate.cached_sequence());
    if (score.has_value()) candidate.set_ranking_score(*score);
  }
}

void CandidateList::Twiddle() {
  // The list is not sorted yet, so candidates_[0] is simply the first one at this point. Without a
  // decoder the list is still empty here and the twiddler is not called.
  if (twiddler_ == nullptr || candidates_.empty()) return;
  for (Candidate& candidate : candidates_) ComputeCandidateString(&candidate);
  std::vector<Token> tokens;
  GetTokensFromCandidate(candidates_[0], &tokens);
  std::string joined;
  for (const Token& token : tokens) joined += token.GetString(true);
  twiddler_->AdjustCandidateList(joined, this);
}

void CandidateList::CollectStateLatticeCandidates() {
  // With boundary marks, completions are expected one vertex before the range end and other states
  // at the end itself. For a range end of 5 the loop visits 4 and 5; without marks and with a
  // single end vertex it visits 5 alone.
  const int last = range_.end - (word_boundary_marks_ ? 1 : 0);
  const int first_vertex = candidates_from_all_end_vertices_ ? range_.start + 1 : last;
  // The lower bound of 0 matters for a range end of 0 with boundary marks, where `last` is -1.
  for (int v = std::max(first_vertex, 0); v <= range_.end; ++v) {
    // Two cheap tests before looking at states: skip a vertex none of whose states start early
    // enough to cover the range start, and one from which the range end cannot be reached.
    if (state_lattice_.connectivity_bitmaps().GetSmallestStartVertex(v) > range_.start) continue;
    if (range_.end != 0 && !state_lattice_.IsReachable(v, range_.end)) continue;
    const StateLattice::InEdges* states = state_lattice_.in_edges(v);
    if (states == nullptr) continue;
    for (size_t i = 0; i < states->size(); ++i) {
      const DecodingState& state = (*states)[i];
      // The type is asked for only when the state has a producer; without one it counts as a plain
      // state.
      const CandidateType type =
          state.producer == nullptr ? Candidate::kState : state.GetCandidateType();
      if (type == Candidate::kAutoCompletion) {
        if (state.end != last) continue;
      } else if (!candidates_from_all_end_vertices_ && state.end != range_.end) {
        continue;
      }
      // Stricter than for sentences: a state that starts after the range start is not admitted,
      // and one that starts before it needs both the setting and the filter's consent.
      if (state.start != range_.start) {
        const bool admitted = state.start < range_.start && accept_states_before_range_ &&
                              filter_.IsStateCompatible(state);
        if (!admitted) continue;
      }
      // The candidate points at the state inside the lattice, so it is usable only while the
      // lattice keeps that state.
      Candidate candidate(type, &state);
      FillFullMatchSingleTokenFlag(state, &candidate);
      // The score is read only when one sentence is merged into another, so 0 serves for a state.
      // The result can be ignored because no path vector has to be kept.
      AddCandidate(std::move(candidate), 0.0f);
    }
  }
}

uint16_t CandidateList::CandidateFingerprint(const Candidate& candidate) const {
  // A word's own fingerprint is used only if its state starts at the range start, since the text
  // offered may otherwise differ from the word. In other cases the cached text is hashed, so the
  // text must be computed first. Duplicates are found only as long as both ways agree for equal
  // text.
  const DecodingState* state = candidate.GetDecodingState();
  uint16_t fingerprint = 0;
  if (state != nullptr && state->start == range_.start && state->GetWordFingerprint(&fingerprint)) {
    return fingerprint;
  }
  return dictionary_utils::ValueFingerprint(candidate.cached_string());
}

void CandidateList::SaveCandidate(Candidate candidate) {
  // The size before the push is the position the candidate is about to take, so the index entry
  // has to be made first.
  fingerprint_index_.emplace(CandidateFingerprint(candidate), static_cast<int>(candidates_.size()));
  candidates_.push_back(std::move(candidate));
}

// The fingerprint index is not touched, which is right only for a candidate of the same text;
// AddCandidate compares the texts before it calls this. The source masks are joined before the
// slot is overwritten, so the entry remembers both origins.
void CandidateList::ReplaceCandidate(int index, const Candidate& candidate) {
  Candidate& existing = candidates_[index];
  const uint32_t sources = existing.data_source() | candidate.data_source();
  existing = candidate;
  existing.set_data_source(sources);
}

// Returns true if the list took the candidate itself, in a new slot or in place of a duplicate,
// and false if it was dropped or merged into an existing one. CollectViterbiCandidates decides by
// this whether the path vector must live on. Among equal texts the higher GetPriority wins; equal
// priorities are settled by MergeCandidate for the same end vertex and by CompareCandidate for
// different ones.
bool CandidateList::AddCandidate(Candidate candidate, float score) {
  ComputeCandidateString(&candidate);
  const auto matches = fingerprint_index_.equal_range(CandidateFingerprint(candidate));
  if (matches.first == matches.second) {
    SaveCandidate(std::move(candidate));
    return true;
  }
  std::vector<int> pending;
  for (auto it = matches.first; it != matches.second; ++it) {
    const int index = it->second;
    Candidate& existing = candidates_[index];
    // A state that is already the entire path of a sentence adds nothing, so it is dropped before
    // texts or priorities are compared.
    if (existing.IsPathBased() && !candidate.IsPathBased() && existing.GetStatePaths() != nullptr) {
      for (const DecodingStatePath& path : existing.GetStatePaths()->paths()) {
        if (path.size() == 1 && path[0] == candidate.GetDecodingState()) return false;
      }
    }
    // The fingerprint has 16 bits, so different texts can share one. Only equal strings count as
    // duplicates.
    if (existing.cached_string() != candidate.cached_string()) continue;
    const int existing_priority = existing.GetPriority();
    const int priority = candidate.GetPriority();
    const uint32_t sources = existing.data_source() | candidate.data_source();
    if (existing.GetEndVertexIndex() == candidate.GetEndVertexIndex()) {
      if (existing_priority > priority) {
        existing.set_data_source(sources);
        // The lower-priority duplicate goes away, but a confident entry still learns from it that
        // its text is a known single word. The promotion passes later depend on that flag.
        if (IsConfidentType(existing.type()) && !existing.HasFlag(Candidate::kKnownSingleWord)) {
          existing.SetFlag(Candidate::kKnownSingleWord,
                           candidate.HasFlag(Candidate::kKnownSingleWord));
        }
        return false;
      }
      if (existing_priority == priority) return MergeCandidate(candidate, score, index);
      // `existing` refers to the slot that ReplaceCandidate overwrites, so the old flag has to be
      // read beforehand. It is then handed on to a confident newcomer that lacks it.
      const bool old_full_word = existing.HasFlag(Candidate::kKnownSingleWord);
      ReplaceCandidate(index, candidate);
      if (IsConfidentType(candidate.type()) && !candidate.HasFlag(Candidate::kKnownSingleWord)) {
        existing.SetFlag(Candidate::kKnownSingleWord, old_full_word);
      }
      return true;
    }
    // Same text but another end vertex: both may stay if duplicates are wanted. The search goes
    // on, because a later match with the same end can still absorb the candidate.
    if (keep_duplicated_candidates_) {
      pending.push_back(index);
      continue;
    }
    if (existing_priority > priority) {
      existing.set_data_source(sources);
      return false;
    }
    if (existing_priority == priority) {
      // The newcomer must rank strictly ahead to take the slot, so on a tie the entry already in
      // the list stays.
      if (!CompareCandidate(candidate, existing)) return false;
      VLOG(kUserTextLogLevel) << "duplicate candidate found :" << existing.cached_string();
      VLOG(1) << "old range [" << existing.GetStartVertexIndex() << ", "
              << existing.GetEndVertexIndex() << "] new range [" << candidate.GetStartVertexIndex()
              << ", " << candidate.GetEndVertexIndex() << "]";
      ReplaceCandidate(index, candidate);
      VLOG(1) << "After replacement:" << "range [" << existing.GetStartVertexIndex() << ", "
              << existing.GetEndVertexIndex() << "]";
      return true;
    }
    ReplaceCandidate(index, candidate);
    return true;
  }
  // Marks the older entries and the newcomer alike. The current size is the newcomer's position
  // only until SaveCandidate runs, so this has to come first.
  if (!pending.empty()) {
    duplicated_indices_.insert(pending.begin(), pending.end());
    duplicated_indices_.insert(static_cast<int>(candidates_.size()));
  }
  SaveCandidate(std::move(candidate));
  return true;
}

// Expects equal text, end vertex and priority. A sentence takes the newcomer's path or state in as
// a further path and returns false, since the path is copied and the caller's vector may go. For a
// plain state the higher ranking score takes the slot, and a tie keeps the old one.
bool CandidateList::MergeCandidate(const Candidate& candidate, float score, int existing_index) {
  Candidate& existing = candidates_[existing_index];
  const uint32_t sources = existing.data_source() | candidate.data_source();
  if (existing.IsPathBased()) {
    if (candidate.IsPathBased()) {
      const ScoredStatePathVector* paths = candidate.GetStatePaths();
      if (paths != nullptr && !paths->paths().empty()) {
        // A sentence fresh from the collector has exactly one path, so the first is the whole of
        // it. Its confident type stands in for the auxiliary mark it was created with.
        existing.AddViterbiStatePath(paths->paths()[0], score, IsConfidentType(candidate.type()));
      }
    } else {
      existing.AddDecodingState(candidate.GetDecodingState());
    }
    existing.set_data_source(sources);
    return false;
  }
  if (candidate.ranking_score() > existing.ranking_score()) {
    existing = candidate;
    existing.set_data_source(sources);
    return true;
  }
  existing.set_data_source(sources);
  return false;
}

// ---------------------------------------------------------------------------
// Texts, tokens and segments.

void CandidateList::ComputeCandidateString(Candidate* candidate) const {
  // Non-empty text is taken as final, so this can be called freely before a read. Empty text is
  // computed again on each call.
  if (!candidate->cached_string().empty()) return;
  if (!candidate->IsPathBased()) {
    if (candidate->GetDecodingState() != nullptr) {
      candidate->cached_string() = filter_.GetStateCompatibleString(*candidate->GetDecodingState());
    }
    return;
  }
  std::string& text = candidate->cached_string();
  // The sequence holds the words without separators, for the rerank model, while the text has the
  // separators in it. Only sentences fill it.
  std::vector<std::string>& sequence = candidate->cached_sequence();
  sequence.clear();
  int previous = kNoLanguage;
  for (const DecodingState* state : StatesOf(*candidate)) {
    std::string word = filter_.GetStateCompatibleString(*state);
    // Tokens are fetched just to learn the languages, so that work is skipped when no separators
    // are registered.
    if (!separators_.empty()) {
      // A state without tokens (other than an unknown word) names no
      // language: no separator before it, and the previous language stays.
      std::vector<Token> tokens;
      token_builder_.GetTokensFromDecodingState(*state, &tokens);
      const bool unknown = state->GetCandidateType() == Candidate::kUnknownState;
      if (unknown || !tokens.empty()) {
        // An unknown word counts as language 0. The first token's language is matched against the
        // previous word, and the last token's is carried on. With a separator "-" for (1, 2),
        // words "a" in 1 and "b" in 2 give "a-b"; a word running from 1 to 2 followed by one in 2
        // looks up (2, 2).
        const int current = unknown ? 0 : tokens.front().value.language_id;
        const auto separator = separators_.find({previous, current});
        if (separator != separators_.end()) text += separator->second;
        previous = tokens.empty() ? current : tokens.back().value.language_id;
      }
    }
    text += word;
    sequence.push_back(std::move(word));
  }
}

// Fills the cached text on first use although it is const. `k` must be a valid position, and the
// reference should not be kept across a reorder or a new fill.
const std::string& CandidateList::GetCandidateString(int k) const {
  ComputeCandidateString(&candidates_[k]);
  return candidates_[k].cached_string();
}

void CandidateList::GetTokensFromCandidate(const Candidate& candidate,
                                           std::vector<Token>* tokens) const {
  // Tokens are appended without clearing, and the search below covers the whole vector, so callers
  // pass an empty one.
  for (const DecodingState* state : StatesOf(candidate)) {
    token_builder_.GetTokensFromDecodingState(*state, tokens);
  }
  const auto first = std::find_if(tokens->begin(), tokens->end(), [this](const Token& token) {
    return token.range.start == range_.start;
  });
  // Trims what a state that begins before the range brings along. With a range start of 2 and
  // tokens starting at 0, 2 and 4, the first is removed. If no token starts exactly there, the
  // tokens all stay.
  if (first != tokens->end()) tokens->erase(tokens->begin(), first);
}

const std::vector<Token>& CandidateList::GetAndCacheTokensFromIndex(int k) const {
  // Keyed by position, so a map node may be added for one candidate without disturbing references
  // to another's tokens. SwapCandidate and ApplyOrder carry the entries along.
  auto found = token_cache_.find(k);
  if (found == token_cache_.end()) {
    found = token_cache_.emplace(k, std::vector<Token>()).first;
    GetTokensFromCandidate(candidates_[k], &found->second);
  }
  return found->second;
}

const std::vector<Segment>& CandidateList::BuildSegmentsForCandidate(int k) const {
  // Segments are built on demand, and an empty entry means not built yet. One segment is made per
  // state, so unlike the tokens they are not trimmed at the range start.
  if (segment_cache_.size() < candidates_.size()) segment_cache_.resize(candidates_.size());
  std::vector<Segment>& segments = segment_cache_[k];
  if (segments.empty()) {
    for (const DecodingState* state : StatesOf(candidates_[k])) {
      segments.emplace_back(segment_builder_, *state);
    }
  }
  return segments;
}

// ---------------------------------------------------------------------------
// Readers.

float CandidateList::GetCandidateRankingScore(int k) const { return candidates_[k].ranking_score(); }

// Sums over the states of the first path, so a candidate without states scores 0. Either output
// may be null, which the two single-score readers below use.
void CandidateList::GetCandidateDetailedScore(int k, float* channel_score,
                                              float* word_score) const {
  float channel = 0.0f;
  float word = 0.0f;
  for (const DecodingState* state : StatesOf(candidates_[k])) {
    channel += state->channel_score;
    word += state->word_score;
  }
  if (channel_score != nullptr) *channel_score = channel;
  if (word_score != nullptr) *word_score = word;
}

float CandidateList::GetCandidateChannelScore(int k) const {
  float channel = 0.0f;
  GetCandidateDetailedScore(k, &channel, nullptr);
  return channel;
}

float CandidateList::GetCandidateWordScore(int k) const {
  float word = 0.0f;
  GetCandidateDetailedScore(k, nullptr, &word);
  return word;
}

lib::lattice::Range CandidateList::GetCandidateRange(int k) const {
  // The start is the range's own even for a candidate that begins earlier, and the end is cut at
  // the range end. For range [2,6) a state [0,5) is reported as [2,5).
  return {range_.start, std::min(range_.end, candidates_[k].GetEndVertexIndex())};
}

int CandidateList::GetCandidateType(int k) const {
  const Candidate& candidate = candidates_[k];
  // The emoji type exists only for callers. Inside the list the candidate keeps its stored type,
  // which the limits and promotions test.
  return candidate.HasFlag(Candidate::kEmoji) ? proto::CandidateStatus::EMODJI_CANDIDATE
                                               : candidate.type();
}

const std::string& CandidateList::GetCandidateAnnotation(int k) const {
  return candidates_[k].annotation();
}

bool CandidateList::IsCandidateCorrected(int k) const {
  return candidates_[k].HasFlag(Candidate::kCorrected);
}

// Marks are set only when duplicates with different end vertices are kept, and they follow a
// candidate through reordering.
bool CandidateList::IsCandidateDuplicated(int k) const { return duplicated_indices_.count(k) > 0; }

int CandidateList::GetCandidatePrimaryDataSource(int k) const {
  return candidates_[k].GetPrimaryDataSource();
}

uint32_t CandidateList::GetCandidateDataSourceMask(int k) const {
  // AddCandidate also joins in the sources of equal-text candidates that were merged or replaced,
  // so several bits can be set for one text.
  return candidates_[k].data_source();
}

int CandidateList::GetCandidateSegmentCount(int k) const {
  return static_cast<int>(BuildSegmentsForCandidate(k).size());
}

const Segment* CandidateList::GetCandidateSegment(int k, int i) const {
  const std::vector<Segment>& segments = BuildSegmentsForCandidate(k);
  // An index out of range gives null. The pointer leads into the segment cache and ends with it on
  // a reorder that rebuilds the cache or on a new fill.
  return i < 0 || static_cast<size_t>(i) >= segments.size() ? nullptr : &segments[i];
}

int CandidateList::GetCandidateTokenCount(int k) const {
  return static_cast<int>(GetAndCacheTokensFromIndex(k).size());
}

const Token* CandidateList::GetCandidateToken(int k, int i) const {
  const std::vector<Token>& tokens = GetAndCacheTokensFromIndex(k);
  return i < 0 || static_cast<size_t>(i) >= tokens.size() ? nullptr : &tokens[i];
}

// Counts characters, not bytes, over whole states, including a part before the range start. The
// units are asked for their text with `true` here and with `false` in GetInputString, so the
// result need not equal the length of that string.
int CandidateList::GetInputLength(int k) const {
  int length = 0;
  for (const Segment& segment : BuildSegmentsForCandidate(k)) {
    for (const Token& token : segment.tokens()) {
      for (const InputUnit& unit : token.input_units) {
        length += string_utils::UTF8StrLen(unit.GetString(true));
      }
    }
  }
  return length;
}

std::string CandidateList::GetInputString(int k) const {
  std::string input;
  for (const Segment& segment : BuildSegmentsForCandidate(k)) {
    for (const Token& token : segment.tokens()) {
      for (const InputUnit& unit : token.input_units) input += unit.GetString(false);
    }
  }
  return input;
}

int CandidateList::FindCandidate(absl::string_view text) const {
  // Returns the first, and so best placed, match. The scan fills the text cache of the candidates
  // it passes.
  for (int k = 0; k < GetCandidateCount(); ++k) {
    if (GetCandidateString(k) == text) return k;
  }
  return -1;
}

bool CandidateList::IsSingleCharCandidate(const Candidate& candidate) {
  // Reads the cached text directly, so the caller must have it computed; the limit passes call
  // GetCandidateString first for this reason.
  return string_utils::UTF8StrLenIgnoreVS(candidate.cached_string()) == 1;
}

bool CandidateList::IsEndWithAutoCompletionState(const DecodingStatePath& path) {
  return Candidate::IsEndWithAutoCompletionState(path);
}

// ---------------------------------------------------------------------------
// Reordering.

bool CandidateList::SwapCandidate(int i, int j) {
  // Exchanges two positions along with everything that refers to them. A new member that is keyed
  // by position needs handling here and in ApplyOrder. Positions outside the list are refused
  // without change.
  const int size = GetCandidateCount();
  if (i < 0 || j < 0 || i >= size || j >= size) return false;
  if (i == j) return true;
  std::swap(candidates_[i], candidates_[j]);
  if (!segment_cache_.empty()) {
    // The cache may be shorter than the list when candidates were added after it was sized, so it
    // is brought to full length before either slot is touched.
    if (segment_cache_.size() < candidates_.size()) segment_cache_.resize(candidates_.size());
    std::swap(segment_cache_[i], segment_cache_[j]);
  }
  // Both nodes are taken out before either goes back in; otherwise the new key could meet an entry
  // still in place and the insert would be refused. An absent entry gives an empty handle.
  auto token_i = token_cache_.extract(i);
  auto token_j = token_cache_.extract(j);
  if (!token_i.empty()) {
    token_i.key() = j;
    token_cache_.insert(std::move(token_i));
  }
  if (!token_j.empty()) {
    token_j.key() = i;
    token_cache_.insert(std::move(token_j));
  }
  // Again both marks are removed before they are set. If only `i` was marked, the set ends up with
  // only `j`.
  const bool duplicated_i = duplicated_indices_.erase(i) > 0;
  const bool duplicated_j = duplicated_indices_.erase(j) > 0;
  if (duplicated_i) duplicated_indices_.insert(j);
  if (duplicated_j) duplicated_indices_.insert(i);
  // The index is keyed by fingerprint, so finding a position takes a full scan. The else is
  // needed: an entry just changed from `i` to `j` would otherwise be changed straight back.
  for (auto& entry : fingerprint_index_) {
    if (entry.second == i) {
      entry.second = j;
    } else if (entry.second == j) {
      entry.second = i;
    }
  }
  return true;
}

void CandidateList::MoveCandidateToFront(int k) {
  // Neighbour swaps keep the others in their relative order: for A B C and k = 2 the list becomes
  // A C B, then C A B. A direct swap of 0 and 2 would give C B A.
  for (int i = k; i > 0; --i) SwapCandidate(i - 1, i);
}

bool CandidateList::BoostSelectedCandidateInRange(const lib::lattice::Range& range) {
  const std::string selected = filter_.GetSelectedCompatibleStringInRange(range);
  // Without this test an empty selection could match a candidate whose text is empty. A match
  // already in front returns true and nothing moves.
  if (selected.empty()) return false;
  const int k = FindCandidate(selected);
  if (k < 0) return false;
  MoveCandidateToFront(k);
  return true;
}

// order[new position] = old position. Applied to A B C, the order [2, 0] gives C A and drops B. An
// index may occur twice, as the emoji pass can ask for, so entries are copied rather than moved
// out.
void CandidateList::ApplyOrder(const std::vector<int>& order) {
  std::vector<Candidate> candidates;
  candidates.reserve(order.size());
  std::map<int, std::vector<Token>> token_cache;
  std::vector<std::vector<Segment>> segment_cache;
  std::set<int> duplicated;
  for (size_t position = 0; position < order.size(); ++position) {
    const int old = order[position];
    candidates.push_back(candidates_[old]);
    const auto tokens = token_cache_.find(old);
    if (tokens != token_cache_.end()) token_cache.emplace(static_cast<int>(position), tokens->second);
    if (static_cast<size_t>(old) < segment_cache_.size() && !segment_cache_[old].empty()) {
      // The cache stays empty if no segments were built; after the first resize the later ones
      // have no effect.
      segment_cache.resize(order.size());
      segment_cache[position] = segment_cache_[old];
    }
    if (duplicated_indices_.count(old) > 0) duplicated.insert(static_cast<int>(position));
  }
  candidates_ = std::move(candidates);
  token_cache_ = std::move(token_cache);
  segment_cache_ = std::move(segment_cache);
  duplicated_indices_ = std::move(duplicated);
  // Dropped and moved positions make the old entries useless, so the index is rebuilt from the new
  // order. Later AddCandidate calls would otherwise compare with the wrong slots.
  fingerprint_index_.clear();
  for (int k = 0; k < GetCandidateCount(); ++k) {
    fingerprint_index_.emplace(CandidateFingerprint(candidates_[k]), k);
  }
}

void CandidateList::RetainCandidates(const std::function<bool(int)>& keep) {
  std::vector<int> order;
  // `keep` is called once per position, in ascending order, and before anything moves. The limit
  // passes count inside their predicates and depend on this.
  for (int k = 0; k < GetCandidateCount(); ++k) {
    if (keep(k)) order.push_back(k);
  }
  if (order.size() != candidates_.size()) ApplyOrder(order);
}

// ---------------------------------------------------------------------------
// Ranking.

CandidateList::StrategyScorer CandidateList::CreateStrategyScorer(bool single_word_bonus,
                                                                  bool path_bonus) const {
  // The compare strategy is tested first and overrides the full-range switch. CreateRankingScorer
  // tests in the same order, so the two scorers come from the same choice; keep them in step. The
  // Cangjie scorer ignores both bonuses, and the last one ignores `path_bonus`.
  if (compare_strategy_ == proto::DecoderSetting::CANGJIE_COMPARE_STRATEGY) {
    return CangjieStrategyScore(range_);
  }
  if (use_full_range_first_strategy_) {
    return FullRangeFirstStrategyScore(range_, single_word_bonus, path_bonus, boost_non_completion_,
                                       boost_confident_token_path_, word_boundary_marks_,
                                       full_range_boost_confident_only_);
  }
  return GetLongerVertexRangeFirstStrategyScore(range_, single_word_bonus);
}

CandidateList::RankingScorer CandidateList::CreateRankingScorer() const {
  if (compare_strategy_ == proto::DecoderSetting::CANGJIE_COMPARE_STRATEGY) {
    return CangjieRankingScore(&best_path_recorder_, word_boundary_marks_, range_);
  }
  if (use_full_range_first_strategy_) {
    return GetBestPathUnigramScore(&best_path_recorder_, word_boundary_marks_);
  }
  return GetSimpleRankingScore();
}

bool CandidateList::CompareCandidate(const Candidate& a, const Candidate& b,
                                     bool single_word_bonus, bool path_bonus) const {
  // True if `a` ranks before `b`: strategy and ranking scorers are built from the current settings
  // for this one comparison.
  const CandidateScoreComparator<StrategyScorer, RankingScorer> compare(
      CreateStrategyScorer(single_word_bonus, path_bonus), CreateRankingScorer());
  if (compare_strategy_ != proto::DecoderSetting::CANGJIE_COMPARE_STRATEGY) return compare(a, b);
  // Under this strategy the texts must be present, and the arguments are const, so copies are
  // completed and compared instead.
  Candidate text_a = a;
  Candidate text_b = b;
  ComputeCandidateString(&text_a);
  ComputeCandidateString(&text_b);
  return compare(text_a, text_b);
}

bool CandidateList::CompareCandidate(const Candidate& a, const Candidate& b) const {
  // Uses the same bonuses as SortCandidateList, so the duplicate AddCandidate keeps is the one the
  // sort would place first.
  return CompareCandidate(a, b, boost_single_state_viterbi_, boost_viterbi_candidates_);
}

void CandidateList::SortCandidateList() {
  SortCandidateListInternal(CreateStrategyScorer(boost_single_state_viterbi_,
                                                 boost_viterbi_candidates_),
                            CreateRankingScorer());
}

void CandidateList::SortCandidateListInternal(const StrategyScorer& strategy,
                                              const RankingScorer& ranking) {
  // Positions are sorted instead of candidates, so that ApplyOrder can carry caches and duplicate
  // marks along. The sort is stable: candidates that compare equal stay in collection order,
  // sentences before states.
  std::vector<int> order(candidates_.size());
  std::iota(order.begin(), order.end(), 0);
  const CandidateScoreComparator<StrategyScorer, RankingScorer> full(strategy, ranking);
  std::stable_sort(order.begin(), order.end(),
                   [&](int a, int b) { return full(candidates_[a], candidates_[b]); });
  // The strategy decides only who gets into the first `head` places; those behind are sorted again
  // by ranking score alone. With a head of 3 and 10 candidates, positions 3 to 9 are resorted. A
  // negative count leaves the strategy order throughout.
  const int head = strategy_sorted_count_;
  if (head >= 0 && order.size() > static_cast<size_t>(head)) {
    const CandidateScoreComparator<EmptyStrategyScore, RankingScorer> by_score(
        EmptyStrategyScore(), ranking);
    std::stable_sort(order.begin() + head, order.end(),
                     [&](int a, int b) { return by_score(candidates_[a], candidates_[b]); });
  }
  ApplyOrder(order);
}

// ---------------------------------------------------------------------------
// Post-processing.

void CandidateList::RemovePornViterbiCandidates() {
  if (generation_model_ == nullptr || candidates_.empty()) return;
  scoped_destroyable_ptr<GenerationModelInterface::WordIterator> words(
      generation_model_->GetWordIterator(DictionaryInterface::kExactMatch));
  if (words == nullptr) return;
  std::vector<bool> offensive(candidates_.size(), false);
  for (int k = 0; k < GetCandidateCount(); ++k) {
    const Candidate& candidate = candidates_[k];
    // Only sentences that are not known single words are looked up, with the whole text as one
    // exact word. Candidates from lattice states are not tested by this pass.
    if (!candidate.IsPathBased() || candidate.HasFlag(Candidate::kKnownSingleWord)) continue;
    // The iterator is shared by the whole loop, so the previous word is cleared before the next is
    // pushed.
    words->Reset();
    words->PushWord(GetCandidateString(k));
    // A fresh record per candidate: a word without entry data must not
    // inherit the previous candidate's attributes.
    GenerationModelInterface::EntryData entry;
    offensive[k] = !words->Done() && words->GetEntryData(&entry) && (entry.attributes & 1) != 0;
  }
  // If the pass would drop the entire list, the top candidate is kept, so that a filled list does
  // not turn empty here.
  if (std::all_of(offensive.begin(), offensive.end(), [](bool b) { return b; })) {
    offensive[0] = false;
  }
  RetainCandidates([&offensive](int k) { return !offensive[k]; });
}

void CandidateList::LimitViterbiCandidates() {
  int sentences = 0;
  int oov_sentences = 0;
  RetainCandidates([&](int k) {
    const Candidate& candidate = candidates_[k];
    if (!candidate.IsPathBased()) return true;
    // Sentences of two or more states are dropped once the limit is reached, while one-state
    // sentences stay but still count. With a limit of 2 and path lengths 1, 2, 3, 1, the third
    // goes and the fourth stays.
    const bool over_limit = candidate.shortest_path_length() > 1 &&
                            sentences >= max_viterbi_candidates_before_multi_state_;
    ++sentences;
    if (over_limit) return false;
    // A negative limit switches this check off. Sentences already dropped above do not use up the
    // allowance.
    if (max_oov_viterbi_candidates_ >= 0 && candidate.IsOOVCandidate()) {
      return oov_sentences++ < max_oov_viterbi_candidates_;
    }
    return true;
  });
}

void CandidateList::LimitCandidatesBySource() {
  // Lists of fewer than 16 candidates are left whole, whatever the limits say.
  if (count_limits_.empty() || candidates_.size() < 16) return;
  std::vector<uint32_t> counts(count_limits_.size(), 0);
  RetainCandidates([&](int k) {
    const int source = candidates_[k].GetPrimaryDataSource();
    if (source < 0 || static_cast<size_t>(source) >= count_limits_.size()) return true;
    // The cast turns a negative limit into a very large number, so such a source is in effect not
    // limited. Sources outside the table were let through above.
    if (counts[source] >= static_cast<uint32_t>(count_limits_[source])) return false;
    ++counts[source];
    return true;
  });
}

void CandidateList::LimitClass(int limit, const std::function<bool(int)>& in_class) {
  // A negative limit means no limit, and one not below the list size cannot be exceeded. Otherwise
  // the first `limit` members of the class stay, and with 0 none do. The counter advances only for
  // members, so candidates outside the class are untouched.
  if (limit < 0 || static_cast<size_t>(limit) >= candidates_.size()) return;
  int count = 0;
  RetainCandidates([&](int k) { return !in_class(k) || count++ < limit; });
}

void CandidateList::LimitMultiCharCandidates() {
  LimitClass(max_multi_char_candidates_, [this](int k) {
    // Called for its effect of caching the text, which IsSingleCharCandidate reads.
    GetCandidateString(k);
    return !candidates_[k].IsPathBased() && !IsSingleCharCandidate(candidates_[k]);
  });
}

void CandidateList::LimitAutoCompletionCandidates() {
  LimitClass(max_completion_candidates_,
             [this](int k) { return IsCompletionType(candidates_[k].type()); });
}

void CandidateList::LimitNonConfidentCandidates() {
  const auto state_with = [this](int k, uint16_t flag) {
    const Candidate& candidate = candidates_[k];
    return candidate.type() == Candidate::kState && candidate.GetDecodingState() != nullptr &&
           candidate.GetDecodingState()->has_flag(flag);
  };
  // A plain state candidate counts as non-confident unless its state carries the flag.
  LimitClass(max_non_confident_state_candidates_, [&](int k) {
    return candidates_[k].type() == Candidate::kState &&
           !state_with(k, DecodingState::kConfident);
  });
  // Works on the list the first limit left, so candidates dropped there do not count here.
  LimitClass(max_initial_expansion_candidates_, [&](int k) {
    GetCandidateString(k);
    return state_with(k, DecodingState::kInitialToken) && !IsSingleCharCandidate(candidates_[k]);
  });
}

void CandidateList::PromoteUserDictionaryCandidate() {
  if (candidates_.size() < 2) return;
  // Acts only when a user dictionary candidate sits directly behind one that is not. The two are
  // compared again without the single-word and path bonuses, so it moves up if just those bonuses
  // had kept it second.
  if (candidates_[0].IsFromUserDictionary() || !candidates_[1].IsFromUserDictionary()) return;
  if (CompareCandidate(candidates_[1], candidates_[0], false, false)) SwapCandidate(0, 1);
}

void CandidateList::LimitCandidateListSize() {
  // A count of 0 or less means no limit.
  if (max_candidate_count_ <= 0 || candidates_.size() <= static_cast<size_t>(max_candidate_count_)) {
    return;
  }
  RetainCandidates([this](int k) { return k < max_candidate_count_; });
}

void CandidateList::ResetHighlightCandidate() {
  // The highlight stays at position 0, where Reset put it, unless this strategy is set and the
  // first candidate is not a known single word.
  if (highlight_strategy_ != proto::DecoderSetting::DEFAULT_HIGHLIGHT_HIGHEST_NORMALIZED_SCORE ||
      candidates_.size() < 2 || candidates_[0].HasFlag(Candidate::kKnownSingleWord)) {
    return;
  }
  const Candidate& second = candidates_[1];
  // A state candidate supplies its own state. For a sentence this is null, so a one-state path
  // with the full-word flag is looked for; if several qualify, the last is used. Without one the
  // highlight stays.
  const DecodingState* chosen = second.GetDecodingState();
  if (second.IsPathBased() && second.GetStatePaths() != nullptr) {
    for (const DecodingStatePath& path : second.GetStatePaths()->paths()) {
      if (path.size() == 1 && path[0]->has_flag(DecodingState::kFullWord)) chosen = path[0];
    }
  }
  if (chosen == nullptr) return;
  if (!(chosen->word_score > decoder_setting_.suggestion_setting().highlight_score_threshold())) {
    return;
  }
  // Compares with the full-range scorers whatever strategy sorted the list, and with the confident
  // path boost off. The second candidate can therefore win here although the sort put it second.
  const CandidateScoreComparator<FullRangeFirstStrategyScore, GetBestPathUnigramScore> compare(
      FullRangeFirstStrategyScore(range_, boost_single_state_viterbi_, boost_viterbi_candidates_,
                                  boost_non_completion_, false, word_boundary_marks_,
                                  full_range_boost_confident_only_),
      GetBestPathUnigramScore(&best_path_recorder_, word_boundary_marks_));
  if (compare(second, candidates_[0])) highlighted_index_ = 1;
}

// Measures how candidate k compares with the first one: 0 means at least as good, and more
// negative means worse.
float CandidateList::GetConfidenceLevel(int k) const {
  float channel_k = 0.0f;
  float word_k = 0.0f;
  float channel_0 = 0.0f;
  float word_0 = 0.0f;
  GetCandidateDetailedScore(k, &channel_k, &word_k);
  GetCandidateDetailedScore(0, &channel_0, &word_0);
  float base = word_0;
  if (!candidates_[0].HasFlag(Candidate::kKnownSingleWord)) {
    const int n = GetInputLength(0);
    // No covered input gives no base to compare with: no confidence.
    if (n <= 0) return std::numeric_limits<float>::lowest();
    // When the first candidate is not a known word, its word score is replaced by an estimate from
    // the input length. For n = 4 this is -4.8 + 1.38 - 19 = -22.42. With channel scores -3 for k
    // and -2 for the first, a word score of -25 gives a level of -3.58, and one of -20 gives 1.42,
    // which is capped to 0.
    base = static_cast<float>(n * -1.2 + 5.52 / n - 19);
  }
  const float level = channel_k + word_k - channel_0 - base;
  return level <= 0.0f ? level : 0.0f;
}

int CandidateList::FirstNonConfidentIndex() const {
  // Starts at 1 because the callers have already found position 0 to be confident. -1 means there
  // is nothing to promote.
  for (int k = 1; k < GetCandidateCount(); ++k) {
    if (!IsConfidentType(candidates_[k].type())) return k;
  }
  return -1;
}

void CandidateList::PromoteConfidentCandidate() {
  // A threshold must be negative to switch this on, as levels do not exceed 0. With -5, a level of
  // -3.58 is promoted and one of -6 is not.
  if (!(confident_path_demotion_threshold_ < 0.0f) || candidates_.size() < 2) return;
  const Candidate& first = candidates_[0];
  if (!IsConfidentType(first.type()) || first.HasFlag(Candidate::kKnownSingleWord)) return;
  const int k = FirstNonConfidentIndex();
  if (k < 0) return;
  if (IsCompletionType(candidates_[k].type())) {
    const int n = GetInputLength(k);
    const int m = string_utils::UTF8StrLen(GetCandidateString(k));
    // On short input a completion must not differ too much in length. For n = 4 a text of 6
    // characters is still considered, as 2 is not above 2, while one of 7 ends the pass.
    if (n <= 4 && std::abs(m - n) > 0.5 * n) return;
  }
  if (candidates_[k].IsOOVCandidate()) return;
  if (GetConfidenceLevel(k) > confident_path_demotion_threshold_) MoveCandidateToFront(k);
}

void CandidateList::PromoteBetterScoredCandidate() {
  if (!promote_better_scored_candidate_ || candidates_.size() < 2) return;
  const Candidate& first = candidates_[0];
  // Takes the case the previous pass leaves alone, a confident first candidate that is a known
  // word, and compares plain ranking scores. If that pass moved something to the front, the first
  // candidate is no longer confident and this one returns.
  if (!IsConfidentType(first.type()) || !first.HasFlag(Candidate::kKnownSingleWord)) return;
  const int k = FirstNonConfidentIndex();
  if (k < 0 || candidates_[k].IsOOVCandidate()) return;
  if (candidates_[k].ranking_score() > first.ranking_score()) MoveCandidateToFront(k);
}

void CandidateList::PromoteLiteralInputCandidate() {
  if (candidates_.size() < 2) return;
  const Candidate& second = candidates_[1];
  if (!IsConfidentType(second.type()) || !second.HasFlag(Candidate::kKnownSingleWord)) return;
  // If the first candidate already repeats the input, nothing changes. Otherwise a confident known
  // word in second place that equals its own input text moves to the front.
  if (GetCandidateString(0) == GetInputString(0)) return;
  if (GetCandidateString(1) == GetInputString(1)) SwapCandidate(0, 1);
}

void CandidateList::AdjustEmojiLocationInCandidateList() {
  const int size = GetCandidateCount();
  std::unordered_map<std::string, int> emoji_index;
  for (int k = 0; k < size; ++k) {
    // emplace keeps the first position if the same emoji text occurs twice.
    if (candidates_[k].HasFlag(Candidate::kEmoji)) emoji_index.emplace(GetCandidateString(k), k);
  }
  if (emoji_index.empty()) return;
  scoped_destroyable_ptr<DictionaryInterface::Iterator> values(
      emoji_dictionary_->GetValueIterator(DictionaryInterface::kExactMatch));
  if (values == nullptr) return;

  // Keyword index -> the emoji to place right after it.
  std::map<int, int> moves;
  std::set<std::string> matched;
  for (int i = 0; i < size; ++i) {
    if (!candidates_[i].HasFlag(Candidate::kEmojiKeyword)) continue;
    values->Push(GetCandidateString(i));
    for (; !values->Done(); values->Next()) {
      std::string value;
      if (!values->GetValue(&value)) continue;
      const auto emoji = emoji_index.find(value);
      // Each keyword takes the first dictionary value that is in the list and not yet claimed, so
      // an emoji goes to the earliest keyword that names it.
      if (emoji == emoji_index.end() || matched.count(value) > 0) continue;
      const int e = emoji->second;
      // An emoji already in place needs no move, but it is still recorded as matched below, which
      // saves it from being dropped as unmatched.
      if (e != i + 1 && e != i) moves[i] = e;
      matched.insert(value);
      break;
    }
    // Clears the pushed keyword, so that the next lookup starts afresh.
    values->Reset();
  }

  // Moved emoji leave their places, and so do unmatched ones, unless emoji
  // are to stay where they were; each moved emoji then follows its keyword.
  // The list never grows: what would pass its old size is cut.
  std::vector<bool> leaves(size, false);
  if (!keep_emoji_at_former_position_) {
    for (int k = 0; k < size; ++k) {
      leaves[k] = candidates_[k].HasFlag(Candidate::kEmoji) &&
                  matched.count(candidates_[k].cached_string()) == 0;
    }
    for (const auto& [keyword, e] : moves) leaves[e] = true;
  }
  std::vector<int> order;
  // For four candidates with keyword 0 and its emoji at 2, the order is 0, 2, 1, 3. If emoji keep
  // their former place it is 0, 2, 1, 2: the emoji shows twice and candidate 3 is cut to hold the
  // size.
  for (int k = 0; k < size && order.size() < static_cast<size_t>(size); ++k) {
    if (!leaves[k]) order.push_back(k);
    const auto move = moves.find(k);
    if (move != moves.end() && order.size() < static_cast<size_t>(size)) {
      order.push_back(move->second);
    }
  }
  ApplyOrder(order);
}

void CandidateList::AnnotateCandidates() {
  for (int k = 0; k < GetCandidateCount(); ++k) {
    absl::optional<std::string> annotation = annotation_dictionary_->LookUp(GetCandidateString(k));
    // Texts without an entry keep the annotation they had.
    if (annotation.has_value()) candidates_[k].set_annotation(std::move(*annotation));
  }
}

// ---------------------------------------------------------------------------
// Debug dumps.

void CandidateList::DebugLogStateLattice(int level) const {
  // State words are user text.
  level = std::max(level, kUserTextLogLevel);
  // Returns before any text is formatted, so a disabled dump costs next to nothing.
  if (!VLOG_IS_ON(level)) return;
  VLOG(level) << ">>>>>>>> State Lattice >>>>>>>>";
  for (int v = 0; static_cast<uint64_t>(v) < state_lattice_.vertex_count(); ++v) {
    const StateLattice::InEdges* states = state_lattice_.in_edges(v);
    const size_t count = states == nullptr ? 0 : states->size();
    VLOG(level) << absl::StrFormat("state lattice at end vertex %d, size: %u", v, count);
    for (size_t i = 0; i < count; ++i) {
      const DecodingState& state = (*states)[i];
      std::string word;
      state.GetWord(&word);
      VLOG(level) << absl::StrFormat("[%3d] %s %s", i, word, state.DebugString());
    }
  }
  VLOG(level) << "<<<<<<<< State Lattice <<<<<<<<";
}

void CandidateList::DebugLogCandidateList(int level, const lib::lattice::Range& range) const {
  // Candidate texts are user text.
  level = std::max(level, kUserTextLogLevel);
  if (!VLOG_IS_ON(level)) return;
  // The dump stops after 100 candidates, while the header prints the full size. The range shown is
  // the argument, not the one the list was filled for.
  const int shown = std::min(GetCandidateCount(), 100);
  VLOG(level) << ">>>>>>>> Candidate List >>>>>>>>";
  VLOG(level) << "Abbreviations:";
  VLOG(level) << " rs: ranking score";
  VLOG(level) << " fmst: boosted since 'full match single token'";
  VLOG(level) << absl::StrFormat("Candidate List range:[%d - %d], size:%u (top %d shown)",
                                 range.start, range.end, candidates_.size(), shown);
  for (int k = 0; k < shown; ++k) {
    const Candidate& candidate = candidates_[k];
    const char* fmst = candidate.HasFlag(Candidate::kFullMatchSingleToken) ? "Y" : "N";
    if (candidate.IsPathBased()) {
      VLOG(level) << absl::StrFormat("[%3d] %s rs:%8.4f fmst: %s %s", k, "V",
                                     candidate.ranking_score(), fmst, GetCandidateString(k));
      if (candidate.GetStatePaths() == nullptr) continue;
      const std::vector<DecodingStatePath>& paths = candidate.GetStatePaths()->paths();
      for (size_t p = 0; p < paths.size(); ++p) {
        VLOG(level) << absl::StrFormat("      viterbi path [%d]:", p);
        for (const DecodingState* state : paths[p]) {
          VLOG(level) << "        " << state->DebugString();
        }
      }
    } else {
      const DecodingState* state = candidate.GetDecodingState();
      VLOG(level) << absl::StrFormat("[%3d] %s rs:%8.4f fmst: %s %s %s", k, "S",
                                     candidate.ranking_score(), fmst, GetCandidateString(k),
                                     state == nullptr ? "" : state->DebugString());
    }
  }
  VLOG(level) << "<<<<<<<< Candidate List <<<<<<<<";
}

}  // namespace i18n_input::engine::hmm
