/*
 * Turns the text typed so far into completion states once a Viterbi pass is done.
 * DecodeFromPostViterbi drives it: GetPrefixRange bounds the text, two collectors build prefixes,
 * GetSuggestions joins them with the completion lists, KeepBestSuggestions cuts the result, and
 * what remains becomes states and recorded edges. Within a pass, suggestions point into the local
 * prefixes and view words owned by `completion_lists_`, so both must stay in place until the last
 * state is added. The lists survive between passes, so ResetFrom has to run before text at a
 * changed vertex is decoded again.
 */
#include "i18n/input/engine/hmm/internal/decoder/auto_completion_state_decoder.h"

#include <glog/logging.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "i18n/input/engine/hmm/internal/decoder/object_sequence_buckets.h"
#include "i18n/input/engine/hmm/internal/storage/token_dictionary_interface.h"
#include "i18n/input/engine/hmm/public/token_value.h"

namespace i18n_input::engine::hmm {
namespace {

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx): "né" is three bytes but two
// characters.
size_t CountCharacters(const std::string& text) {
  size_t count = 0;
  for (char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return count;
}

// Takes off one marker at most. A confident word may end with it, and the prefix lookup must be
// made with the bare text.
void StripEndOfWord(std::string* word) {
  if (!word->empty() && word->back() == AutoCompletionStateDecoder::kEOWTokenChar) {
    word->pop_back();
  }
}

}  // namespace

REGISTER_SUB_STATE_DECODER(AutoCompletionStateDecoder, AUTO_COMPLETION_STATE_DECODER);

AutoCompletionStateDecoder::AutoCompletionStateDecoder(
    const TokenLattice& token_lattice, GenerationModelInterface* prediction_model,
    const ViterbiDecoder* viterbi, LatticeBestPathFromStartRecorder* from_start,
    LatticeBestPathToEndRecorder* to_end, float score_offset, int32_t min_prefix_length,
    int32_t max_prefixes, int32_t completions_kept, float completion_weight,
    float completion_constant, TokenPathPool* pool, StateLattice* state_lattice)
    : token_lattice_(token_lattice),
      model_(prediction_model),
      viterbi_(viterbi),
      from_start_(from_start),
      to_end_(to_end),
      score_offset_(score_offset),
      min_prefix_length_(min_prefix_length),
      max_prefixes_(max_prefixes),
      completions_kept_(completions_kept),
      completion_weight_(completion_weight),
      completion_constant_(completion_constant),
      pool_(pool),
      state_lattice_(state_lattice) {}

AutoCompletionStateDecoder::~AutoCompletionStateDecoder() = default;

// The settings and the token lattice are dereferenced here and must not be null. The model, the
// Viterbi decoder and the two recorders may be null, as they are tested where used; the pool and
// the state lattice are used without a test.
std::unique_ptr<StateDecoderBase> AutoCompletionStateDecoder::Create(
    const SubStateDecoderContext& context) {
  const proto::SubStateDecoderSetting& sub = *context.sub_setting;
  const proto::DecoderSetting& setting = *context.decoder_setting;
  return std::make_unique<AutoCompletionStateDecoder>(
      *context.token_lattice, context.prediction_generation_model, context.viterbi_decoder,
      context.from_start_recorder, context.to_end_recorder, setting.transition_score(),
      sub.prefix_length(), sub.max_prefix_count(), setting.max_completion_candidates(),
      sub.completion_score_17(), sub.non_exact_match_score(), context.token_path_pool,
      context.state_lattice);
}

// `state_id` is the model entry id that DecodeFromPostViterbi stored, so the state needs no copy
// of the word, but it can be read only through the same model.
bool AutoCompletionStateDecoder::GetWord(const DecodingState& state, std::string* word) const {
  return model_ != nullptr && model_->GetWord(state.state_id, word);
}

bool AutoCompletionStateDecoder::GetWordFingerprint(const DecodingState& state,
                                                    uint16_t* fingerprint) const {
  return model_ != nullptr && model_->GetWordFingerprint(state.state_id, fingerprint);
}

int AutoCompletionStateDecoder::GetPrimaryDataSource(const DecodingState&) const {
  return kPrimaryDataSource;
}

int AutoCompletionStateDecoder::GetCandidateType(const DecodingState&) const {
  return proto::CandidateStatus::AUTO_COMPLETION;
}

// A vertex about to be decoded may now end a different text, so lists made for it or for later
// vertices go first. With lists ending at 3, 4 and 5, vertex 4 leaves only the one ending at 3.
void AutoCompletionStateDecoder::DecodeVertexPreViterbi(int vertex) { ResetFrom(vertex); }

void AutoCompletionStateDecoder::ResetFrom(int vertex) {
  completion_lists_.erase(
      std::remove_if(completion_lists_.begin(), completion_lists_.end(),
                     [vertex](const auto& list) { return list->end >= vertex; }),
      completion_lists_.end());
}

void AutoCompletionStateDecoder::SetGenerationModel(GenerationModelInterface*) {
  // The engine's models were refreshed: a lookup made before walks the
  // dictionaries it was made over, so the next keystroke makes a new one,
  // and the completions found before may be no longer those of the data.
  word_iterator_.reset();
  completion_lists_.clear();
}

void AutoCompletionStateDecoder::SetTokenDictionary(TokenDictionaryInterface* dictionary) {
  // Cleared before any early return, so a null dictionary or a failed lookup leaves an empty set
  // and not the token ids of an earlier dictionary.
  eow_tokens_.clear();
  if (dictionary == nullptr) return;
  scoped_destroyable_ptr<TokenDictionaryIterator> it(dictionary->GetIterator());
  if (it == nullptr || !it->PushSource(-1, 26, kEOWToken) || !it->PushSeparator()) return;
  for (; !it->Done(); it->Next()) {
    TokenValue value;
    if (it->GetTokenValue(&value)) eow_tokens_.insert(value.token_id);
  }
}

float AutoCompletionStateDecoder::CompletionScore(float prefix_score, size_t prefix_bytes,
                                                  size_t word_bytes, float weight,
                                                  float constant) {
  // `word_bytes` must not be zero; GetSuggestions passes only words longer than their prefix, so
  // the ratio stays below 1. For 3 of 6 bytes, weight 2 and constant -1, the result is prefix
  // score + 2 × (0.5 − 1) − 1, that is prefix score − 2. With a positive weight, the less of the
  // word is typed, the lower it scores.
  const float ratio = static_cast<float>(prefix_bytes) / static_cast<float>(word_bytes);
  return prefix_score + std::fmaf(weight, ratio - 1.0f, constant);
}

// Walks back from the last vertex to the nearest one whose best in-edge is a character token and
// starts the range there, or at 0 when there is none. With such a token ending at 2 and a last
// vertex of 5, the range is {2, 5}, or {2, 4} if the final state ends the word. The caller takes
// equal ends as nothing to complete.
lib::lattice::Range AutoCompletionStateDecoder::GetPrefixRange() const {
  const int last = token_lattice_.last_vertex();
  // The last vertex is used below to index both lattices, so they must agree on it.
  if (state_lattice_->last_vertex() != last) return {0, 0};
  int start = 0;
  for (int n = last; n >= 1; --n) {
    // The vertex's best in-edge.
    const TokenEdge* best = nullptr;
    // A vertex without in-edges leaves `best` null and the walk simply goes on past it.
    for (int i = 0; i < token_lattice_.in_edge_count(n); ++i) {
      const TokenEdge* edge = token_lattice_.in_edge_at(n, i);
      if (best == nullptr || RankingScoreFirstComparator()(*edge, *best)) best = edge;
    }
    if (best != nullptr && (best->value.token_id & token_utils::kCharacterTokenBit) != 0) {
      start = n;
      break;
    }
  }
  if (start == last) return {last, last};
  // A last vertex without a state has no word to complete.
  const DecodingState* first = state_lattice_->in_edge_at(last, 0);
  if (first == nullptr) return {last, last};
  std::string word;
  // A word that cannot be produced is treated like one that ends here. If start is last − 1,
  // stepping back gives an empty range, for example {4, 4} for last = 5.
  const bool end_of_word = !first->GetWord(&word) || (!word.empty() && word.back() == kEOWTokenChar);
  return {start, end_of_word ? last - 1 : last};
}

void AutoCompletionStateDecoder::GetPrefixFromConfidentDecodingState(
    std::vector<std::unique_ptr<Prefix>>* prefixes) const {
  const int last = state_lattice_->last_vertex();
  for (int i = 0; i < state_lattice_->in_edge_count(last); ++i) {
    const DecodingState& state = *state_lattice_->in_edge_at(last, i);
    // Only the first confident state counts: the loop ends with it, whether or not it gives a
    // prefix.
    if (state.GetCandidateType() != proto::CandidateStatus::CONFIDENT_TOKEN_PATH) continue;
    auto prefix = std::make_unique<ConfidentPrefix>();
    // A confident word that cannot be produced gives no prefix.
    if (!state.GetWord(&prefix->text)) return;
    StripEndOfWord(&prefix->text);
    prefix->score = state.channel_score;
    prefix->start = state.start;
    // The state ends at the last vertex, so its saved run serves the completions as it is. The
    // offset set here also tells DecodeFromPostViterbi not to treat this prefix as a
    // ViterbiPrefix.
    prefix->path_offset = static_cast<int32_t>(object_sequence::RunOffset(state.token_path));
    prefix->path_length = static_cast<int32_t>(object_sequence::RunLength(state.token_path));
    prefixes->push_back(std::move(prefix));
    return;
  }
}

void AutoCompletionStateDecoder::GetPrefixesFromViterbiDecoder(
    const lib::lattice::Range& range, std::vector<std::unique_ptr<Prefix>>* prefixes) const {
  if (viterbi_ == nullptr) return;
  std::vector<StatePath> paths;
  viterbi_->GetBestPaths(range.end, &paths);
  for (const StatePath& path : paths) {
    // A confident prefix already in the list counts towards the limit. Testing for equality is
    // enough because the caller comes here only with room left and each path adds at most one
    // prefix.
    if (static_cast<int32_t>(prefixes->size()) == max_prefixes_) break;
    auto prefix = std::make_unique<ViterbiPrefix>();
    prefix->states = path.states;
    prefix->first = path.states.size();
    bool produced = true;
    for (size_t i = 0; i < path.states.size() && produced; ++i) {
      const DecodingState& state = *path.states[i];
      // A state that straddles the range start is taken whole, so the prefix may begin before the
      // range. With range.start = 2 and states 0–1, 1–3 and 3–5, the first is skipped and the
      // prefix starts at 1.
      if (state.end <= range.start) continue;
      if (prefix->first == path.states.size()) {
        prefix->first = i;
        prefix->start = state.start;
      }
      std::string word;
      // One state without a word drops the whole path, since the text would have a hole in it.
      produced = state.GetWord(&word);
      prefix->text += word;
      prefix->score += state.channel_score;
    }
    // A path without states after the range start has nothing to complete.
    if (!produced || prefix->first == path.states.size()) continue;
    // The minimum is in characters, not bytes. Without the clamp to 0, a negative setting would
    // become a huge size_t and reject every path.
    if (CountCharacters(prefix->text) < static_cast<size_t>(std::max(min_prefix_length_, 0))) {
      continue;
    }
    // Equal texts would yield the same completions twice. The earlier prefix, which may be the
    // confident one, keeps its start and token path and only takes over the better score.
    auto seen = std::find_if(prefixes->begin(), prefixes->end(),
                             [&](const auto& p) { return p->text == prefix->text; });
    if (seen != prefixes->end()) {
      (*seen)->score = std::max((*seen)->score, prefix->score);
      continue;
    }
    prefix->path_score = path.score;
    prefix->source = path.source;
    prefixes->push_back(std::move(prefix));
  }
}

// Uses the list of exactly this text, else filters the list of the longest known prefix, else
// walks the dictionaries. The lists are held by pointer, so the returned reference and the views
// of its words stay valid when later calls append more lists.
const std::vector<AutoCompletionStateDecoder::Completion>&
AutoCompletionStateDecoder::CompletionsOf(const std::string& text, int end, bool* based) {
  // The longest known prefix that `text` begins with.
  const CompletionList* base = nullptr;
  for (const auto& list : completion_lists_) {
    // A list whose prefix is longer than `text` cannot match, as compare then sees only the
    // shorter text.
    if (text.compare(0, list->prefix.size(), list->prefix) == 0 &&
        (base == nullptr || list->prefix.size() > base->prefix.size())) {
      base = list.get();
    }
  }
  *based = base != nullptr;
  if (base != nullptr && base->prefix.size() == text.size()) return base->completions;
  auto list = std::make_unique<CompletionList>();
  list->prefix = text;
  list->end = end;
  if (base != nullptr) {
    for (const Completion& completion : base->completions) {
      // The typed text may itself be a word of the shorter prefix's list and is no completion any
      // more: from "car", "card" and "cat" under "ca", the text "car" keeps only "card".
      if (completion.word.size() != text.size() &&
          completion.word.compare(0, text.size(), text) == 0) {
        list->completions.push_back(completion);
      }
    }
  } else {
    looked_up_.clear();
    // The model yields a word once for each of its dictionaries that holds
    // it (once per value), so with one dictionary no word comes twice.
    const bool repeats = model_->GetDictionaryNumber() > 1;
    word_iterator_->Reset();
    if (word_iterator_->PushWord(text)) {
      std::string word;
      GenerationModelInterface::EntryData entry;
      for (; !word_iterator_->Done(); word_iterator_->Next()) {
        if (!word_iterator_->GetWord(&word) || word.size() == text.size()) continue;
        // This test comes before the insert below, so a word whose first entry is marked can still
        // be taken from a later, unmarked one.
        if (!word_iterator_->GetEntryData(&entry) || (entry.attributes & 1) != 0) continue;
        // A word found again keeps its first entry.
        if (repeats && !looked_up_.insert(word).second) continue;
        list->completions.push_back({std::move(word), entry});
      }
    }
  }
  // Stored even when empty: a longer text that extends this one then finds an empty base and needs
  // no dictionary walk.
  completion_lists_.push_back(std::move(list));
  return completion_lists_.back()->completions;
}

void AutoCompletionStateDecoder::GetSuggestions(
    const std::vector<std::unique_ptr<Prefix>>& prefixes) {
  // The old contents may view words of lists that have been freed since the last pass, so they are
  // emptied before anything reads them.
  suggestions_.clear();
  by_word_.clear();
  // The lists the last keystroke left serve this one unless no prefix
  // extends them: then a new word is typed and they go.
  const size_t known = completion_lists_.size();
  // Without prefixes nothing shows that a new word has begun, so the lists are kept.
  bool based = prefixes.empty();
  const int last = token_lattice_.last_vertex();
  for (const auto& prefix : prefixes) {
    bool extends = false;
    const std::vector<Completion>& completions = CompletionsOf(prefix->text, last, &extends);
    based = based || extends;
    for (const Completion& found : completions) {
      const float completion =
          CompletionScore(prefix->score, prefix->text.size(), found.word.size(),
                          completion_weight_, completion_constant_);
      // A word of two prefixes keeps the first one's entry and total and the
      // better completion score. (One prefix yields each word once.)
      if (prefixes.size() > 1) {
        // Holds an index and not a pointer, since emplace_back may move the suggestions as the
        // vector grows.
        const auto [at, added] = by_word_.try_emplace(found.word, suggestions_.size());
        if (!added) {
          Suggestion& known_suggestion = suggestions_[at->second];
          // This reaches only the state's channel score. The order of suggestions and the ranking
          // score go by `total`, which stays that of the first prefix.
          known_suggestion.completion_score =
              std::max(known_suggestion.completion_score, completion);
          continue;
        }
      }
      Suggestion& suggestion = suggestions_.emplace_back();
      // Not owned: the caller's vector of prefixes has to live as long as the suggestions are
      // used.
      suggestion.prefix = prefix.get();
      suggestion.entry = found.entry;
      suggestion.word = found.word;
      suggestion.completion_score = completion;
      suggestion.total = found.entry.interpolated_score + completion;
    }
  }
  // (No suggestion points into those: none of them served this pass.)
  if (!based) completion_lists_.erase(completion_lists_.begin(), completion_lists_.begin() + known);
}

void AutoCompletionStateDecoder::KeepBestSuggestions(int32_t kept,
                                                     std::vector<Suggestion>* suggestions) {
  // The best first; ties keep the order the suggestions were found in, so
  // every run gives the same states. Only the kept ones are put in order.
  const size_t count = suggestions->size();
  const size_t keep = kept >= 0 ? std::min(count, static_cast<size_t>(kept)) : count;
  std::vector<uint32_t> order(count);
  for (size_t i = 0; i < count; ++i) order[i] = static_cast<uint32_t>(i);
  // Equal totals fall back to the index, which makes partial_sort, itself not stable, behave as a
  // stable sort would. Totals {1, 3, 3} with two kept give the indices 1, 2.
  const auto better = [&](uint32_t a, uint32_t b) {
    const float ta = (*suggestions)[a].total;
    const float tb = (*suggestions)[b].total;
    return ta > tb || (!(tb > ta) && a < b);
  };
  std::partial_sort(order.begin(), order.begin() + keep, order.end(), better);
  std::vector<Suggestion> best;
  best.reserve(keep);
  for (size_t i = 0; i < keep; ++i) best.push_back(std::move((*suggestions)[order[i]]));
  suggestions->swap(best);
}

// Builds one token path for the whole prefix out of the runs of its states and saves it at the
// last vertex, where the completion states end. A run lists in-edge indices from its end
// backwards, so the states are appended last one first: for states 0–2 and 2–4 and a last vertex
// of 5, the end-of-word edge at 5 comes first, then the run of 2–4, then that of 0–2.
bool AutoCompletionStateDecoder::AddViterbiPrefixToTokenPathPool(ViterbiPrefix* prefix) {
  const int last = token_lattice_.last_vertex();
  std::vector<int16_t> elements;
  const DecodingState& last_state = *prefix->states.back();
  // The path stops short of the last vertex when GetPrefixRange left out the end of the word, so
  // an edge for the end-of-word token is looked for to close the gap.
  if (last_state.end != last) {
    int category = -1;
    const int16_t* begin = nullptr;
    const int16_t* end = nullptr;
    if (pool_->GetRun(last_state.end, last_state.token_path, &begin, &end)) {
      const TokenEdge* edge = token_lattice_.in_edge_at(last_state.end, *begin);
      if (edge != nullptr) category = token_utils::GetCategory(edge->value.token_id);
    }
    for (int i = 0; i < token_lattice_.in_edge_count(last); ++i) {
      const TokenValue& value = token_lattice_.in_edge_at(last, i)->value;
      // A category of -1 means the path's last token could not be found; any end-of-word token
      // will then do.
      if (eow_tokens_.count(value.token_id) != 0 &&
          (category == -1 || token_utils::GetCategory(value.token_id) == category)) {
        elements.push_back(static_cast<int16_t>(i));
        break;
      }
    }
  }
  // The test reads `i` before the decrement, so the unsigned index cannot wrap even when `first`
  // is 0. With three states and first = 1 it visits 2, then 1.
  for (size_t i = prefix->states.size(); i-- > prefix->first;) {
    const DecodingState& state = *prefix->states[i];
    const int16_t* begin = nullptr;
    const int16_t* end = nullptr;
    // Leaving here keeps `path_offset` at -1, so the next suggestion of this prefix tries again.
    if (!pool_->GetRun(state.end, state.token_path, &begin, &end)) return false;
    elements.insert(elements.end(), begin, end);
  }
  const uint32_t offset = pool_->SaveObjects(last, elements.begin(), elements.end());
  if (offset == object_sequence::kInvalidOffset) return false;
  // From now on all suggestions of this prefix share the saved run.
  prefix->path_offset = static_cast<int32_t>(offset);
  prefix->path_length = static_cast<int32_t>(elements.size());
  return true;
}

void AutoCompletionStateDecoder::DecodeFromPostViterbi(int vertex, int* redo) {
  *redo = kNoRedoVertex;
  // Zero switches completions off; a negative `completions_kept_` means no limit.
  if (completions_kept_ == 0 || max_prefixes_ == 0 || model_ == nullptr) return;
  // One lookup serves every keystroke until the engine's data is reloaded:
  // making it afresh costs as much as a short prefix's walk.
  if (word_iterator_ == nullptr) {
    word_iterator_.reset(model_->GetWordIterator(DictionaryInterface::kPrefixMatch));
  }
  if (word_iterator_ == nullptr) return;
  const uint64_t count = token_lattice_.vertex_count();
  const int last = static_cast<int>(count) - 1;
  // An empty lattice gives last = -1, which ends here for any vertex from 0 on. The vertex counts
  // must match before the last vertex's states are read.
  if (count != state_lattice_->vertex_count() || last < vertex) return;
  const lib::lattice::Range range = GetPrefixRange();
  if (range.start == range.end) return;

  std::vector<std::unique_ptr<Prefix>> prefixes;
  GetPrefixFromConfidentDecodingState(&prefixes);
  if (static_cast<int32_t>(prefixes.size()) < max_prefixes_) {
    GetPrefixesFromViterbiDecoder(range, &prefixes);
  }
  GetSuggestions(prefixes);
  // The state lattice keeps the best `limit` states of a vertex and drops a
  // state that only ties the worst it keeps. Completions that all start at
  // one vertex rank (ranking score = best score to the start + total) as
  // their totals do: once limit + 1 of them went in best first, the vertex is
  // full and holds `limit` states no worse than any later one, which it would
  // drop. Their recorded edges change nothing either: each recorder keeps
  // the best score of a span, and the first completion's is the best.
  int32_t kept = completions_kept_;
  // With no prefixes, all_of is true without calling the lambda, so front() is not reached on an
  // empty vector.
  const bool one_start =
      std::all_of(prefixes.begin(), prefixes.end(),
                  [&](const auto& prefix) { return prefix->start == prefixes.front()->start; });
  if (one_start && state_lattice_->in_edge_limit() >= 0) {
    // With a limit of 10, a setting of 50 or -1 becomes 11, while 5 stays 5. The sum is made in 64
    // bits so that adding 1 cannot overflow.
    const int64_t bound = int64_t{state_lattice_->in_edge_limit()} + 1;
    if (kept < 0 || kept > bound) kept = static_cast<int32_t>(bound);
  }
  KeepBestSuggestions(kept, &suggestions_);
  for (const Suggestion& suggestion : suggestions_) {
    Prefix& prefix = *suggestion.prefix;
    // The cast relies on only a ViterbiPrefix having a negative offset, as a ConfidentPrefix gets
    // its offset when it is made. Saving the path here, and not when the prefix is found, spends
    // pool space only on prefixes with a suggestion that was kept.
    if (prefix.path_offset < 0 &&
        !AddViterbiPrefixToTokenPathPool(static_cast<ViterbiPrefix*>(&prefix))) {
      continue;
    }
    const GenerationModelInterface::EntryData& entry = suggestion.entry;
    DecodingState state;
    state.state_id = entry.entry_id;
    state.producer = this;
    uint16_t flags = 0;
    if (entry.single_source) flags |= DecodingState::kSingleDataSource;
    if (entry.user_score != GenerationModelInterface::kMissingScore) {
      flags |= DecodingState::kHasUserScore;
    }
    if (entry.full_word) flags |= DecodingState::kFullWord;
    if ((entry.attributes & 4) != 0) flags |= DecodingState::kEmoji;
    if ((entry.attributes & 2) != 0) flags |= DecodingState::kEmojiKeyword;
    state.flags = flags;
    state.word_id = entry.ngram_word_id;
    state.entry_value = entry.value_info;
    state.token_path = object_sequence::PackRun(static_cast<uint32_t>(prefix.path_offset),
                                                static_cast<uint32_t>(prefix.path_length));
    // States hold their vertices in 16 bits, so vertex numbers must fit int16_t.
    state.start = static_cast<int16_t>(prefix.start);
    state.end = static_cast<int16_t>(last);
    state.channel_score = suggestion.completion_score;
    state.word_score = entry.interpolated_score;
    // Without a recorder the path up to the prefix counts as 0, and completions rank by their
    // total alone.
    state.ranking_score =
        (from_start_ == nullptr ? 0.0f : from_start_->GetBestScoreFromStart(prefix.start)) +
        suggestion.total;
    state.data_source = entry.data_source_mask;
    state_lattice_->AddEdge(state);
    // The edge scores only the span from the prefix start to the last vertex and includes
    // `score_offset_`, which the ranking score above leaves out.
    const ScoredEdge edge{state.start, state.end, suggestion.total + score_offset_};
    if (from_start_ != nullptr) from_start_->AddEdge(edge);
    if (to_end_ != nullptr) to_end_->AddEdge(edge);
  }
  *redo = last;
}

}  // namespace i18n_input::engine::hmm
