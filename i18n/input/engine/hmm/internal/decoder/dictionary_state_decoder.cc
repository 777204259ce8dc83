/*
 * Finds the dictionary words that end at a lattice vertex and records each one as a scored state.
 * The arbiter keeps its stacks level with the model's token iterator while edges are pushed and
 * popped, and a match comes back through the delegate to OnPathMatched, which scores the path once
 * and then adds one state per usable entry. Vertices have to be decoded from left to right,
 * because the reachability test and the ranking score read what was stored for a path's start
 * vertex.
 */
#include "i18n/input/engine/hmm/internal/decoder/dictionary_state_decoder.h"

#include <algorithm>
#include <utility>

#include "absl/strings/str_replace.h"
#include "i18n/input/engine/hmm/internal/decoder/separator_manager.h"
#include "i18n/input/engine/hmm/internal/decoder/token_selection_manager.h"
#include "i18n/input/engine/hmm/lib/lattice/lattice_best_path_recorder.h"
#include "i18n/input/engine/hmm/public/token_value.h"

namespace i18n_input::engine::hmm {

REGISTER_SUB_STATE_DECODER(DictionaryStateDecoder, DICTIONARY_STATE_DECODER);
REGISTER_SUB_STATE_DECODER(T13nDictionaryStateDecoder, T13N_DICTIONARY_STATE_DECODER);

namespace {

// A token with this bit set has to be a whole word by itself; Push enforces that from both sides.
bool IsJoinable(const TokenEdge& edge) {
  return (edge.value.token_id & token_utils::kNotJoinableBit) == 0;
}

// A confident edge is not counted even when its id differs from the original, so it uses up none
// of the max_expanded_ allowance.
bool IsExpanded(const TokenEdge& edge) {
  return !edge.confident && edge.value.token_id != edge.original_value.token_id;
}

}  // namespace

StateArbiter::StateArbiter(const GenerationModelInterface& model,
                           const SeparatorManager* separators,
                           const TokenSelectionManager* token_selection_manager,
                           int32_t max_expanded, float beam)
    : iterator_(model.GetTokenIterator(DictionaryInterface::kExactMatch)),
      separators_(separators),
      token_selection_manager_(token_selection_manager),
      max_expanded_(max_expanded),
      beam_(beam) {}

// The iterator's own test comes last, so a refusal by an earlier test leaves the iterator and the
// stacks at the same depth. Pop may only follow a push that returned true.
bool StateArbiter::Push(const TokenEdge& edge) {
  if (iterator_ == nullptr) return false;
  // The limit is never below zero, so this also turns away a negative start before it is used as
  // an index.
  if (edge.from < latest_separator_start_) return false;
  // Pop does not lower the limit, so it binds later branches too, until Reset. With a separator at
  // 1, an edge [1,2] visited first shuts out a later edge [0,2].
  if (latest_separator_start_ < edge.from && separators_->IsWordSeparator(edge.from)) {
    latest_separator_start_ = edge.from;
  }
  const bool expanded = IsExpanded(edge);
  if (expanded && expanded_count_ >= max_expanded_) return false;
  float score = 0;
  if (beam_ != 0) {
    if (best_scores_.size() <= static_cast<size_t>(edge.to)) {
      best_scores_.resize(edge.to + 1, kMinScore);
    }
    score = (scores_.empty() ? 0.0f : scores_.back()) + edge.score;
    // With a matched segment of score 0 already recorded for vertex 0, a path that gets there at
    // -0.75 is refused under a beam of 0.5 (-0.25 < 0) and kept under a beam of 1 (0.25).
    if (score + beam_ < best_scores_[edge.from]) return false;
  }
  // No token may be added after a non-joinable one, and the next test keeps a non-joinable token
  // from joining a path that has tokens already. Together they confine it to a path of one token.
  if (!may_extend_) return false;
  if (!IsJoinable(edge) && !expanded_.empty()) return false;
  if (!token_selection_manager_->IsTokenEdgeCompatible(edge)) return false;
  if (!iterator_->PushTokenString(token_utils::GetCategory(edge.value.token_id),
                                  edge.value.encoded_string)) {
    return false;
  }
  expanded_.push_back(expanded);
  if (expanded) ++expanded_count_;
  if (beam_ != 0) {
    scores_.push_back(score);
    starts_.push_back(edge.from);
  }
  may_extend_ = IsJoinable(edge);
  return true;
}

void StateArbiter::Pop() {
  if (iterator_ == nullptr || expanded_.empty()) return;
  iterator_->Pop();
  if (expanded_.back()) --expanded_count_;
  expanded_.pop_back();
  if (beam_ != 0 && !scores_.empty()) {
    // matched_depth_ never exceeds the stack size, so this holds just when the edge being removed
    // lies on a matched path. Stepping the depth down makes the shorter prefixes count too: after
    // a match of two tokens both pops record a score, while a branch without a match records none.
    if (matched_depth_ >= scores_.size()) {
      float& best = best_scores_[starts_.back()];
      best = std::max(best, scores_.back());
      --matched_depth_;
    }
    scores_.pop_back();
    starts_.pop_back();
  }
  // The popped edge was pushed onto an empty path or after a joinable token, so what is left can
  // be extended again.
  may_extend_ = true;
}

// Push also accepts a mere prefix of a key; the iterator then has no entries and there is no
// match. The iterator handed out still belongs to the arbiter.
bool StateArbiter::Match(GenerationTokenIterator** value) {
  if (iterator_ == nullptr || iterator_->Done()) return false;
  *value = iterator_.get();
  matched_depth_ = scores_.size();
  return true;
}

// The best scores and the separator limit go as well as the stacks, since they describe paths from
// one end vertex and would wrongly prune those of another.
void StateArbiter::Reset() {
  if (iterator_ != nullptr) iterator_->Reset();
  expanded_.clear();
  scores_.clear();
  starts_.clear();
  best_scores_.clear();
  expanded_count_ = 0;
  latest_separator_start_ = 0;
  matched_depth_ = 0;
  may_extend_ = true;
}

// Hands matched paths to the decoder, keeping the scores and flags of the
// path's prefixes so that a match costs only the part that changed since
// the previous one (siblings of one prefix are visited one after another).
class DictionaryStateDecoder::MatcherDelegate : public Matcher::Delegate {
 public:
  // The arrays run in step: element i covers the first i + 1 edges counted from the end vertex, so
  // back() holds the value for the whole path.
  struct CachedPathInfo {
    std::vector<lib::lattice::EdgeStub> path;
    std::vector<float> scores;
    std::vector<bool> has_initial;
    std::vector<bool> has_correction;
    std::vector<int16_t> edge_indices;

    void resize(size_t n) {
      path.resize(n);
      scores.resize(n);
      has_initial.resize(n);
      has_correction.resize(n);
      edge_indices.resize(n);
    }
  };

  MatcherDelegate(DictionaryStateDecoder* decoder, const TokenLattice& token_lattice)
      : decoder_(decoder), token_lattice_(token_lattice) {}

  // Edge indices count within one end vertex, so index 0 at vertex 2 would pass for index 0 at
  // vertex 3 if the cache outlived an enumeration.
  void OnEnumerateStart() override { cache_.resize(0); }
  bool OnPathMatched(GenerationTokenIterator* iterator,
                     const std::vector<lib::lattice::EdgeStub>& path) override {
    return decoder_->OnPathMatched(iterator, path);
  }

  void CachePath(const std::vector<lib::lattice::EdgeStub>& path) {
    size_t common = 0;
    const size_t shorter = std::min(path.size(), cache_.path.size());
    // Comparing indices is enough, because both paths leave the same end vertex and equal indices
    // lead to the same next vertex. After a path of one edge at -0.25, extending it by an edge at
    // -0.5 reuses that element and adds one of -0.75.
    while (common < shorter && path[common].edge_index == cache_.path[common].edge_index) {
      ++common;
    }
    cache_.resize(common);
    for (size_t i = common; i < path.size(); ++i) {
      const TokenEdge& edge = *token_lattice_.in_edge_at(path[i].end_vertex, path[i].edge_index);
      const bool initial =
          token_utils::IsInitial(static_cast<uint32_t>(edge.original_value.token_id));
      cache_.path.push_back(path[i]);
      cache_.scores.push_back(i == 0 ? edge.score : cache_.scores[i - 1] + edge.score);
      cache_.has_initial.push_back(i == 0 ? initial : cache_.has_initial[i - 1] || initial);
      cache_.has_correction.push_back(i == 0 ? edge.is_correction != 0
                                             : cache_.has_correction[i - 1] || edge.is_correction);
      cache_.edge_indices.push_back(static_cast<int16_t>(path[i].edge_index));
    }
  }

  const CachedPathInfo& cache() const { return cache_; }

 private:
  DictionaryStateDecoder* const decoder_;
  const TokenLattice& token_lattice_;
  CachedPathInfo cache_;
};

DictionaryStateDecoder::DictionaryStateDecoder(
    const TokenLattice& token_lattice, GenerationModelInterface* model,
    const SeparatorManager& separators, const TokenSelectionManager& token_selection_manager,
    LatticeBestPathFromStartRecorder* from_start_recorder,
    LatticeBestPathToEndRecorder* to_end_recorder,
    LatticeBestPathToEndRecorder* /*second_to_end_recorder*/, int32_t max_expanded_tokens,
    int32_t /*states_per_vertex*/, float initial_token_penalty, float score_offset, float beam,
    bool start_at_separator, TokenPathPool* token_path_pool, StateLattice* state_lattice)
    : token_lattice_(token_lattice),
      model_(nullptr),
      separators_(separators),
      token_selection_manager_(token_selection_manager),
      from_start_recorder_(from_start_recorder),
      to_end_recorder_(to_end_recorder),
      state_lattice_(*state_lattice),
      token_path_pool_(*token_path_pool),
      max_expanded_tokens_(static_cast<uint32_t>(max_expanded_tokens)),
      initial_token_penalty_(initial_token_penalty),
      score_offset_(score_offset),
      beam_(beam),
      start_at_separator_(start_at_separator),
      delegate_(std::make_unique<MatcherDelegate>(this, token_lattice)) {
  // The delegate has to exist by now, since the matcher takes its address. Called from a
  // constructor, this runs the version of this class even while a derived decoder is being built.
  SetGenerationModel(model);
}

// Defined here because std::unique_ptr can delete a MatcherDelegate only where that class is
// complete.
DictionaryStateDecoder::~DictionaryStateDecoder() = default;

// Arguments go by position and several settings change name on the way: max_open_tokens_per_state
// limits expansions, marked_path_state_score is the initial-token penalty and transition_score is
// the score offset.
template <typename T>
std::unique_ptr<StateDecoderBase> DictionaryStateDecoder::CreateAs(
    const SubStateDecoderContext& context) {
  const proto::DecoderSetting& setting = *context.decoder_setting;
  return std::make_unique<T>(
      *context.token_lattice, context.generation_model, *context.separator_manager,
      *context.token_selection_manager, context.from_start_recorder, context.to_end_recorder,
      context.second_to_end_recorder, setting.max_open_tokens_per_state(),
      setting.max_states_per_vertex(), setting.marked_path_state_score(),
      setting.transition_score(), setting.state_score_beam(),
      setting.require_word_boundary_at_state_start(), context.token_path_pool,
      context.state_lattice);
}

std::unique_ptr<StateDecoderBase> DictionaryStateDecoder::Create(
    const SubStateDecoderContext& context) {
  return CreateAs<DictionaryStateDecoder>(context);
}

std::unique_ptr<StateDecoderBase> T13nDictionaryStateDecoder::Create(
    const SubStateDecoderContext& context) {
  return CreateAs<T13nDictionaryStateDecoder>(context);
}

void DictionaryStateDecoder::SetGenerationModel(GenerationModelInterface* model) {
  model_ = model;
  words_.clear();
  // The matcher holds a raw pointer to the arbiter, so it goes first. With a null model both stay
  // empty and decoding a vertex adds no states.
  matcher_.reset();
  arbiter_.reset();
  if (model_ == nullptr) return;
  // A negative setting was stored as a large unsigned number, so the clamp leaves it practically
  // unlimited: -1 became 4294967295 and is passed on as 2147483647.
  arbiter_ = std::make_unique<StateArbiter>(
      *model_, &separators_, &token_selection_manager_,
      static_cast<int32_t>(std::min<uint32_t>(max_expanded_tokens_, INT32_MAX)), beam_);
  matcher_ = std::make_unique<Matcher>(&token_lattice_, delegate_.get(), arbiter_.get());
}

void DictionaryStateDecoder::DecodeVertexPreViterbi(int vertex) {
  ResetFrom(vertex);
  if (matcher_ != nullptr) matcher_->Enumerate(vertex);
}

bool DictionaryStateDecoder::OnPathMatched(GenerationTokenIterator* iterator,
                                           const std::vector<lib::lattice::EdgeStub>& path) {
  // Paths run backwards from the end vertex, so the last stub is the first token of the text. The
  // path must hold at least one edge.
  const lib::lattice::EdgeStub& first = path.back();
  const int start = token_lattice_.in_edge_at(first.end_vertex, first.edge_index)->from;
  const int end = path.front().end_vertex;
  // A start that no chain of states links to vertex 0 cannot be part of a reading of the whole
  // text, so its words are dropped.
  if (start != 0 && (start < 0 || static_cast<uint64_t>(start) > state_lattice_.vertex_count() ||
                     !state_lattice_.IsReachable(0, start))) {
    return true;
  }
  if (start_at_separator_ && !separators_.IsWordSeparator(start)) return true;

  delegate_->CachePath(path);
  const MatcherDelegate::CachedPathInfo& cache = delegate_->cache();
  // has_initial is an OR over the edges, so the penalty is added once however many initial tokens
  // the path has.
  const float channel_base =
      cache.scores.back() + (cache.has_initial.back() ? initial_token_penalty_ : 0.0f);
  const bool corrected = cache.has_correction.back();
  // One saved copy serves all entries of the path. It is stored before the entries are looked at,
  // so it takes room in the pool even if each of them is skipped.
  const uint32_t offset =
      token_path_pool_.SaveObjects(end, cache.edge_indices.begin(), cache.edge_indices.end());
  if (offset == object_sequence::kInvalidOffset) return true;
  const uint32_t token_path =
      object_sequence::PackRun(offset, static_cast<uint32_t>(cache.edge_indices.size()));
  const float from_start =
      from_start_recorder_ == nullptr ? 0.0f : from_start_recorder_->GetBestScoreFromStart(start);

  for (; !iterator->Done(); iterator->Next()) {
    GenerationModelInterface::EntryData entry;
    if (!iterator->GetEntryData(&entry)) continue;
    if (corrected && (entry.attributes & 1) != 0) continue;
    DecodingState state;
    state.state_id = entry.entry_id;
    state.producer = this;
    state.word_id = entry.ngram_word_id;
    state.entry_value = entry.value_info;
    state.token_path = token_path;
    state.start = static_cast<int16_t>(start);
    state.end = static_cast<int16_t>(end);
    state.channel_score = channel_base + entry.system_key_score;
    state.word_score = entry.interpolated_score;
    state.ranking_score = from_start + state.channel_score + state.word_score + score_offset_;
    state.data_source = entry.data_source_mask;
    // This bit both withholds kViterbiEnabled and sets kEmoji, so attributes of 6 give kEmoji and
    // kEmojiKeyword without kViterbiEnabled.
    const bool not_for_viterbi = (entry.attributes & 4) != 0;
    uint16_t flags = 0;
    if (entry.single_source) flags |= DecodingState::kSingleDataSource;
    if (entry.user_score != GenerationModelInterface::kMissingScore) {
      flags |= DecodingState::kHasUserScore;
    }
    if (!not_for_viterbi) flags |= DecodingState::kViterbiEnabled;
    if (entry.exact_match) flags |= DecodingState::kExactMatch;
    if (entry.full_word) flags |= DecodingState::kFullWord;
    if (corrected) flags |= DecodingState::kCorrectedToken;
    if (not_for_viterbi) flags |= DecodingState::kEmoji;
    if ((entry.attributes & 2) != 0) flags |= DecodingState::kEmojiKeyword;
    state.flags = flags;
    state_lattice_.AddEdge(state);
    // Unlike ranking_score, this leaves out the best score up to the start vertex. With -4 up to
    // the start, channel -1.25, word -3 and offset 0.5, the edge gets -3.75 and the ranking score
    // is -7.75.
    const ScoredEdge scored{state.start, state.end,
                            state.channel_score + state.word_score + score_offset_};
    if (from_start_recorder_ != nullptr) from_start_recorder_->AddEdge(scored);
    if (to_end_recorder_ != nullptr) to_end_recorder_->AddEdge(scored);
  }
  return true;
}

bool DictionaryStateDecoder::GetWord(const DecodingState& state, std::string* word) const {
  if (model_ == nullptr) return false;
  // The kept words are copied through the pointer, so a null one bypasses them and the model gives
  // the answer.
  if (word == nullptr) return model_->GetWord(state.state_id, word);
  if (const auto it = words_.find(state.state_id); it != words_.end()) {
    *word = it->second;
    return true;
  }
  if (!model_->GetWord(state.state_id, word)) return false;
  words_.emplace(state.state_id, *word);
  return true;
}

void DictionaryStateDecoder::ResetFrom(int vertex) {
  if (vertex <= 0) words_.clear();
}

bool DictionaryStateDecoder::GetWordFingerprint(const DecodingState& state,
                                                uint16_t* fingerprint) const {
  return model_ != nullptr && model_->GetWordFingerprint(state.state_id, fingerprint);
}

int DictionaryStateDecoder::GetPrimaryDataSource(const DecodingState& state) const {
  return model_ == nullptr ? -1 : model_->GetPrimarySourceIndex(state.state_id);
}

bool T13nDictionaryStateDecoder::GetWord(const DecodingState& state, std::string* word) const {
  // The base class keeps the word with its marks; they are removed from the caller's copy on each
  // call, turning "na%ma%ste" into "namaste".
  if (!DictionaryStateDecoder::GetWord(state, word)) return false;
  *word = absl::StrReplaceAll(*word, {{kSchwaDeletionMark, ""}});
  return true;
}

}  // namespace i18n_input::engine::hmm
