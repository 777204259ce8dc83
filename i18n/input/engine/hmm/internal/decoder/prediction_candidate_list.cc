#include "i18n/input/engine/hmm/internal/decoder/prediction_candidate_list.h"

#include <glog/logging.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

#include "absl/hash/hash.h"
#include "absl/strings/str_format.h"
#include "absl/strings/str_join.h"
#include "i18n/input/engine/hmm/internal/storage/fast_math.h"
#include "i18n/input/engine/hmm/internal/storage/scoped_destroyable_ptr.h"
#include "i18n/input/engine/lib/internal/string_utils.h"

namespace i18n_input::engine::hmm {

namespace {

// The most context words the LSTM network is given; an n-gram model gets
// fewer (its stored order minus one), so at most this minus one.
constexpr int kLstmMaxContextWords = 10;
// The words of the best context whose concatenations look up an emoji.
constexpr int kEmojiContextWords = 4;
// A completion may add at most this many characters minus one.
constexpr int kMaxCompletionExtraChars = 6;
// Entry attribute bit 0: an offensive word.
constexpr uint32_t kOffensiveAttribute = 1;
constexpr int kMaxLoggedCandidates = 100;
// Candidate words are user text: never logged below this level.
constexpr int kUserTextVerbosity = 5;
// The n-gram word ids whose spellings are kept: those below this.
constexpr nlp_lm::LMBase::WordID kMaxWordStrings = 1 << 16;
// The most context words whose ids are kept.
constexpr size_t kMaxWordIds = 4096;
// Lists up to this long are sorted by insertion.
constexpr size_t kInsertionSortedCandidates = 64;

int CharCount(absl::string_view text) {
  // Printable ASCII has a character a byte; anything else is counted (and
  // checked) by the full count.
  for (const char c : text) {
    if (c < 0x20 || c > 0x7E) return string_utils::UTF8StrLen(text);
  }
  return static_cast<int>(text.size());
}

int TotalCharCount(const std::vector<std::string>& words) {
  int count = 0;
  for (const std::string& word : words) count += CharCount(word);
  return count;
}

// The value payload's first four bytes as a little-endian number, missing
// bytes counting 0.
uint32_t PayloadRank(const MemoryChunk& payload) {
  const uint64_t size = std::min<uint64_t>(payload.GetSize(), 4);
  const auto* bytes = reinterpret_cast<const unsigned char*>(payload.GetConstBasePointer());
  uint32_t rank = 0;
  for (uint64_t i = 0; i < size; ++i) rank |= static_cast<uint32_t>(bytes[i]) << (8 * i);
  return rank;
}

}  // namespace

bool PredictionCandidateList::ComparePredictionCandidates(const PredictionCandidate& a,
                                                          const PredictionCandidate& b) {
  return a.score > b.score;
}

void PredictionCandidateList::StableSortCandidates(std::vector<PredictionCandidate>* candidates) {
  // A list of a few sources' best words: its positions are sorted by
  // insertion (which needs no buffer and orders as a stable sort does), and
  // then the candidates move into place.
  const size_t n = candidates->size();
  if (n > kInsertionSortedCandidates) {
    std::stable_sort(candidates->begin(), candidates->end(), ComparePredictionCandidates);
    return;
  }
  std::array<float, kInsertionSortedCandidates> scores;
  for (size_t i = 0; i < n; ++i) scores[i] = (*candidates)[i].score;
  std::array<uint8_t, kInsertionSortedCandidates> order;
  bool sorted = true;
  for (size_t i = 0; i < n; ++i) {
    const float score = scores[i];
    size_t j = i;
    for (; j > 0 && score > scores[order[j - 1]]; --j) order[j] = order[j - 1];
    order[j] = static_cast<uint8_t>(i);
    sorted = sorted && j == i;
  }
  if (sorted) return;
  // Position i takes the candidate at order[i]: each cycle of that
  // permutation is followed once, one candidate held aside.
  std::array<bool, kInsertionSortedCandidates> placed{};
  for (size_t start = 0; start < n; ++start) {
    if (placed[start] || order[start] == start) continue;
    PredictionCandidate held = std::move((*candidates)[start]);
    size_t at = start;
    while (order[at] != start) {
      (*candidates)[at] = std::move((*candidates)[order[at]]);
      placed[at] = true;
      at = order[at];
    }
    (*candidates)[at] = std::move(held);
    placed[at] = true;
  }
}

PredictionCandidateList::PredictionCandidateList(
    const InputLattice* input_lattice, const StateViterbiDecoder* viterbi_decoder,
    const GenerationModelInterface* generation_model, const SeparatorManager* separator_manager,
    const LatticeBestPathFromStartRecorder* from_start_recorder,
    SensitiveWordFilter* sensitive_word_filter)
    : input_lattice_(input_lattice),
      viterbi_decoder_(viterbi_decoder),
      generation_model_(generation_model),
      separator_manager_(separator_manager),
      from_start_recorder_(from_start_recorder),
      sensitive_word_filter_(sensitive_word_filter) {}

void PredictionCandidateList::ResetDecoderSetting(const proto::DecoderSetting& setting) {
  segment_by_viterbi_ = setting.segment_context_by_viterbi();
  segment_by_word_marker_ = setting.word_boundary_marks();
  dictionary_weight_ = setting.prediction_dictionary_weight();
  log_dictionary_weight_ = std::log(dictionary_weight_);
  log_ngram_weight_ = std::log(1.0f - dictionary_weight_);
  Reset();
}

void PredictionCandidateList::Reset() {
  candidates_.clear();
  ForgetWords();
}

void PredictionCandidateList::ForgetWords() {
  ranks_.clear();
  next_rank_ = 0;
  // A new generation empties the word map.
  if (++generation_ == 0) {
    for (WordSlot& slot : word_slots_) slot.generation = 0;
    generation_ = 1;
  }
}

bool PredictionCandidateList::Fill() {
  Reset();
  if (!IsCommittedTargetText()) return false;
  if (sensitive_word_filter_ != nullptr) {
    sensitive_word_filter_->Prepare();
    if (!sensitive_word_filter_->ShouldPerformPrediction()) return true;
  }

  AddLanguageModelCandidates();
  AddPrefixCompletions();

  if (sensitive_word_filter_ != nullptr) {
    // The flagged candidates go, with their ranks.
    size_t kept = 0;
    for (size_t i = 0; i < candidates_.size(); ++i) {
      if (sensitive_word_filter_->ShouldFilter(candidates_[i].word)) continue;
      if (kept != i) {
        candidates_[kept] = std::move(candidates_[i]);
        ranks_[kept] = ranks_[i];
      }
      ++kept;
    }
    candidates_.resize(kept);
    ranks_.resize(kept);
  }
  // Equal scores keep the order in which the sources gave them (as a stable
  // sort keeps it), so that the same input always gives the same list.
  SortCandidatesByScoreAndRank();
  // From here on candidates only move or go: the word map is done.
  ForgetWords();
  if (candidates_.size() > static_cast<size_t>(kMaxCandidates)) candidates_.resize(kMaxCandidates);

  AddEmojiCandidate();
  if (candidates_.size() > static_cast<size_t>(kMaxCandidates)) candidates_.resize(kMaxCandidates);
  return true;
}

bool PredictionCandidateList::IsCommittedTargetText() const {
  for (int v = 1; v <= last_vertex(); ++v) {
    if (input_lattice_->in_edge_count(v) != 1) return false;
    if (input_lattice_->in_edge_at(v, 0)->input_type != kBulkTargetTokenInput) return false;
  }
  return true;
}

void PredictionCandidateList::AddCandidate(absl::string_view word, float score,
                                           uint32_t context_length, uint32_t context_word_count,
                                           uint32_t data_source_mask) {
  AddCandidate(word, WordHash(word), next_rank_++, score, context_length, context_word_count,
               data_source_mask);
}

size_t PredictionCandidateList::WordHash(absl::string_view word) {
  return absl::Hash<absl::string_view>{}(word);
}

void PredictionCandidateList::AddCandidate(absl::string_view word, size_t hash, uint32_t rank,
                                           float score, uint32_t context_length,
                                           uint32_t context_word_count,
                                           uint32_t data_source_mask) {
  // The candidate of the same word, through the word map. At most half the
  // map's slots are taken; it doubles before that.
  if ((candidates_.size() + 1) * 2 > word_slots_.size()) GrowWordMap();
  const size_t mask = word_slots_.size() - 1;
  size_t at = hash & mask;
  for (; word_slots_[at].generation == generation_; at = (at + 1) & mask) {
    const WordSlot& slot = word_slots_[at];
    if (slot.hash != hash || candidates_[slot.index].word != word) continue;
    PredictionCandidate& kept = candidates_[slot.index];
    kept.score = std::max(kept.score, score);
    kept.data_source_mask |= data_source_mask;
    if (kept.score == score) {
      kept.context_length = context_length;
      kept.context_word_count = context_word_count;
    }
    // The candidate stands where the first of its words would have made it.
    ranks_[slot.index] = std::min(ranks_[slot.index], rank);
    return;
  }
  word_slots_[at] = {hash, static_cast<int32_t>(candidates_.size()), generation_};
  // Made in place: the word is copied once (appended to the empty word,
  // which costs less than assigning it).
  PredictionCandidate& added = candidates_.emplace_back();
  added.score = score;
  added.word.append(word.data(), word.size());
  added.data_source_mask = data_source_mask;
  added.context_length = context_length;
  added.context_word_count = context_word_count;
  ranks_.push_back(rank);
}

void PredictionCandidateList::GrowWordMap() {
  std::vector<WordSlot> slots(std::max<size_t>(64, word_slots_.size() * 2));
  const size_t mask = slots.size() - 1;
  for (size_t i = 0; i < candidates_.size(); ++i) {
    const size_t hash = WordHash(candidates_[i].word);
    size_t at = hash & mask;
    while (slots[at].generation == generation_) at = (at + 1) & mask;
    slots[at] = {hash, static_cast<int32_t>(i), generation_};
  }
  word_slots_ = std::move(slots);
}

void PredictionCandidateList::SortCandidatesByScoreAndRank() {
  const size_t n = candidates_.size();
  // Mostly in order already. (A score that does not compare, NaN, leaves
  // two neighbours out of order here.)
  bool ordered = true;
  for (size_t i = 1; i < n && ordered; ++i) {
    const float before = candidates_[i - 1].score;
    const float score = candidates_[i].score;
    ordered = before > score || (before == score && ranks_[i - 1] < ranks_[i]);
  }
  if (ordered) return;
  const bool comparable = std::none_of(
      candidates_.begin(), candidates_.end(),
      [](const PredictionCandidate& candidate) { return std::isnan(candidate.score); });
  // Ranks differ from candidate to candidate: (score, rank) orders them all
  // as the stable sort of the words in rank order does. Scores that do not
  // compare (NaN) are left to that sort itself.
  std::vector<uint32_t>& order = sort_order_;
  order.resize(n);
  for (size_t i = 0; i < n; ++i) order[i] = static_cast<uint32_t>(i);
  if (comparable) {
    std::sort(order.begin(), order.end(), [this](uint32_t a, uint32_t b) {
      const float score_a = candidates_[a].score;
      const float score_b = candidates_[b].score;
      return score_a > score_b || (score_a == score_b && ranks_[a] < ranks_[b]);
    });
  } else {
    std::sort(order.begin(), order.end(),
              [this](uint32_t a, uint32_t b) { return ranks_[a] < ranks_[b]; });
  }
  // Position i takes the candidate at order[i]: each cycle of that
  // permutation is followed once, one candidate held aside, and a position
  // filled points at itself.
  for (size_t start = 0; start < n; ++start) {
    if (order[start] == start) continue;
    PredictionCandidate held = std::move(candidates_[start]);
    const uint32_t held_rank = ranks_[start];
    size_t at = start;
    while (order[at] != start) {
      const size_t from = order[at];
      candidates_[at] = std::move(candidates_[from]);
      ranks_[at] = ranks_[from];
      order[at] = static_cast<uint32_t>(at);
      at = from;
    }
    candidates_[at] = std::move(held);
    ranks_[at] = held_rank;
    order[at] = static_cast<uint32_t>(at);
  }
  if (!comparable) StableSortCandidates(&candidates_);
}

const std::string& PredictionCandidateList::GetPredictionCandidateString(int index) const {
  return candidates_[index].word;
}
float PredictionCandidateList::GetPredictionCandidateScore(int index) const {
  return candidates_[index].score;
}
uint32_t PredictionCandidateList::GetPredictionCandidateDataSourceMask(int index) const {
  return candidates_[index].data_source_mask;
}
uint32_t PredictionCandidateList::GetPredictionCandidateContextLength(int index) const {
  return candidates_[index].context_length;
}
uint32_t PredictionCandidateList::GetPredictionCandidateContextWordCount(int index) const {
  return candidates_[index].context_word_count;
}

void PredictionCandidateList::DebugLogCandidateList(int verbosity) const {
  const int level = std::max(verbosity, kUserTextVerbosity);
  if (!VLOG_IS_ON(level)) return;
  VLOG(level) << ">>>>>>>> Prediction Candidate List >>>>>>>>";
  const int count = std::min(size(), kMaxLoggedCandidates);
  for (int i = 0; i < count; ++i) {
    VLOG(level) << absl::StrFormat("[%3d] %s s:%8.4f", i, candidates_[i].word,
                                   candidates_[i].score);
  }
  VLOG(level) << "<<<<<<<< Prediction Candidate List <<<<<<<<";
}

// ---------------------------------------------------------------------------
// Context segmentation

PredictionCandidateList::ContextList PredictionCandidateList::SegmentContext(
    int max_word_count) const {
  if (segment_by_word_marker_) return SegmentContextByWordMarker(max_word_count);
  if (segment_by_viterbi_) return SegmentContextByViterbi(max_word_count);
  return SegmentContextBySeparator(max_word_count);
}

PredictionCandidateList::ContextList PredictionCandidateList::SegmentContextBySeparator(
    int max_word_count) const {
  ContextList contexts;
  SegmentContextBySeparator(max_word_count, &contexts);
  return contexts;
}

void PredictionCandidateList::SegmentContextBySeparator(int max_word_count,
                                                        ContextList* contexts) const {
  // Two walks back from the last vertex: the first checks the edges and
  // counts the words, the second spells each into its place.
  auto word_ends_at = [this](int v) {
    return v == 0 || separator_manager_->separator_at(v) >= kWordSeparator;
  };
  int count = 0;
  for (int v = last_vertex(); v > 0 && count < max_word_count;) {
    const InputEdge* edge = input_lattice_->in_edge_at(v, 0);
    if (edge == nullptr || edge->input_type != kBulkTargetTokenInput || edge->from >= v ||
        edge->from < 0) {
      contexts->clear();
      return;
    }
    v = edge->from;
    if (word_ends_at(v)) ++count;
  }
  if (count == 0) {
    contexts->clear();
    return;
  }
  // The list's storage is kept from one call to the next.
  contexts->resize(1);
  Context& context = contexts->front();
  context.score = from_start_recorder_->GetBestScoreFromStart(last_vertex());
  context.words.resize(count);
  int v = last_vertex();
  for (int i = count - 1; i >= 0; --i) {
    std::string& word = context.words[i];
    const InputEdge* edge = input_lattice_->in_edge_at(v, 0);
    v = edge->from;
    if (word_ends_at(v)) {
      word = edge->first_text;
      continue;
    }
    // Edges are met last first: each one's text goes before the text after
    // it, so that a word of several multi-character tokens reads right.
    word = edge->first_text;
    while (!word_ends_at(v)) {
      edge = input_lattice_->in_edge_at(v, 0);
      word.insert(0, edge->first_text);
      v = edge->from;
    }
  }
}

PredictionCandidateList::ContextList PredictionCandidateList::SegmentContextByViterbi(
    int max_word_count) const {
  ContextList contexts;
  if (viterbi_decoder_ == nullptr) return contexts;
  const int last = last_vertex();
  std::vector<StatePath> paths;
  viterbi_decoder_->GetBestPaths(last, &paths);
  for (const StatePath& path : paths) {
    if (path.states.empty()) continue;
    const DecodingState* end_state = path.states.back();
    if (end_state->end != last || end_state->IsAutoCompletion()) continue;
    Context context;
    context.score = path.score;
    bool complete = true;
    for (auto it = path.states.rbegin();
         it != path.states.rend() && static_cast<int>(context.words.size()) < max_word_count;
         ++it) {
      std::string word;
      if (!(*it)->has_flag(DecodingState::kFullWord) || !(*it)->GetWord(&word)) {
        complete = false;
        break;
      }
      context.words.push_back(std::move(word));
    }
    if (!complete) continue;
    std::reverse(context.words.begin(), context.words.end());
    contexts.push_back(std::move(context));
  }
  return contexts;
}

PredictionCandidateList::ContextList PredictionCandidateList::SegmentContextByWordMarker(
    int max_word_count) const {
  if (viterbi_decoder_ == nullptr) return {};
  const int last = last_vertex();
  std::vector<StatePath> paths;
  viterbi_decoder_->GetBestPaths(last, &paths);
  // Distinct word lists in ascending order, each with its best path score.
  std::map<std::vector<std::string>, float> best;
  for (const StatePath& path : paths) {
    if (path.states.empty()) continue;
    const DecodingState* end_state = path.states.back();
    if (end_state->end != last || end_state->IsAutoCompletion()) continue;
    std::string joined;
    bool complete = true;
    for (const DecodingState* state : path.states) {
      std::string word;
      if (!state->GetWord(&word)) {
        complete = false;
        break;
      }
      joined += word;
    }
    if (!complete || joined.empty()) continue;

    // Words start at a "{"; text before the first "{" (or a text without
    // any) counts as one word of its own.
    std::vector<std::string> words;
    size_t b = joined.size();
    while (static_cast<int>(words.size()) < max_word_count) {
      size_t p = joined.rfind('{', b - 1);
      if (p == std::string::npos) p = 0;
      words.push_back(joined.substr(p, b - p));
      if (p == 0) break;
      b = p;
    }
    if (words.empty()) continue;
    std::reverse(words.begin(), words.end());
    const auto [it, inserted] = best.try_emplace(std::move(words), path.score);
    if (!inserted) it->second = std::max(it->second, path.score);
  }
  ContextList contexts;
  contexts.reserve(best.size());
  for (auto& [words, score] : best) contexts.push_back(Context{words, score});
  return contexts;
}

std::vector<std::string> PredictionCandidateList::GetLastSegments() const {
  const ContextList contexts = SegmentContext(kEmojiContextWords);
  const Context* best = nullptr;
  for (const Context& context : contexts) {
    if (best == nullptr || context.score > best->score) best = &context;
  }
  std::vector<std::string> segments;
  if (best == nullptr) return segments;
  for (size_t i = 0; i < best->words.size(); ++i) {
    std::string segment;
    for (size_t j = i; j < best->words.size(); ++j) segment += best->words[j];
    segments.push_back(std::move(segment));
  }
  return segments;
}

// ---------------------------------------------------------------------------
// Candidate sources

void PredictionCandidateList::AddLanguageModelCandidates() {
  const bool ngram_ready =
      language_model_ != nullptr && language_model_->has_lookup_nextwords() &&
      language_model_->StoredMaxOrder() >= 2 &&
      (segment_by_viterbi_ || separator_manager_->separator_at(last_vertex()) >= kWordSeparator);
  const bool lstm_ready = lstm_model_ != nullptr && lstm_model_->Initialized();
  if (!ngram_ready && !lstm_ready) return;

  // The n-gram history stays shorter than the LSTM's: a model of a higher
  // order is asked with the last kLstmMaxContextWords - 1 words only.
  const int ngram_words =
      ngram_ready ? std::min(language_model_->StoredMaxOrder() - 1, kLstmMaxContextWords - 1) : 0;
  const int context_words = std::max(lstm_ready ? kLstmMaxContextWords : 0, ngram_words);
  ContextList& contexts = contexts_;
  if (segment_by_word_marker_ || segment_by_viterbi_) {
    contexts = SegmentContext(context_words);
  } else {
    SegmentContextBySeparator(context_words, &contexts);
  }
  if (contexts.empty()) return;

  scoped_destroyable_ptr<GenerationModelInterface::WordIterator> exact_iterator(
      generation_model_ == nullptr ? nullptr
                                   : generation_model_->GetWordIterator(
                                         DictionaryInterface::kExactMatch));
  const int32_t min_lstm_words = lstm_min_context_word_count_;
  for (const Context& context : contexts) {
    const int k = static_cast<int>(context.words.size());
    if (ngram_ready && (min_lstm_words < 1 || k < min_lstm_words)) {
      AddNgramCandidates(context, ngram_words, exact_iterator.get());
    }
    if (lstm_ready && (min_lstm_words < 1 || k >= min_lstm_words)) AddLstmCandidates(context);
  }
}

void PredictionCandidateList::AddNgramCandidates(
    const Context& context, int ngram_context_word_count,
    GenerationModelInterface::WordIterator* exact_iterator) {
  const std::vector<std::string>& words = context.words;
  const int k = static_cast<int>(words.size());
  const int context_length = TotalCharCount(words);
  const int used = std::min(k, ngram_context_word_count);

  // Dictionary entries over the context words followed by a next word: an
  // offensive one blocks that word.
  scoped_destroyable_ptr<GenerationModelInterface::BFSIterator> block_iterator;
  if (generation_model_ != nullptr) {
    GenerationModelInterface::BFSIteratorOptions options;
    options.max_entries = 0;
    block_iterator.reset(generation_model_->GetBFSWordIterator(options));
  }
  if (block_iterator != nullptr) {
    for (int i = 0; i < k; ++i) {
      block_iterator->Add(kAnyCategory, TypedTextInput(i, i + 1, words[i]));
    }
  }

  std::array<nlp_lm::LMBase::WordID, kLstmMaxContextWords> history;
  for (int i = 0; i < used; ++i) {
    history[i] = WordId(words[k - used + i]);
    if (history[i] == language_model_->UnkID()) return;
  }
  int count = 0;
  // The model's answers, in buffers kept from one query to the next.
  std::vector<nlp_lm::LMBase::WordID>& next_ids = next_ids_;
  std::vector<float>& scores = next_scores_;
  language_model_->LookupNGramNextWordsContinuedBackoff(history.data(), used, kMaxCandidates,
                                                        &count, &next_ids, &scores, &next_ints_);
  count = std::min<int>({count, static_cast<int>(next_ids.size()),
                         static_cast<int>(scores.size())});

  // The words are added best first, so that a list of one model's words
  // needs no sorting, each with the rank of its place in the model's answer.
  // That answer is a heap, least first: read from its end it is nearly best
  // first, and sorting it by insertion costs little.
  const uint32_t first_rank = next_rank_;
  next_rank_ += static_cast<uint32_t>(count);
  std::array<uint8_t, kInsertionSortedCandidates> order;
  const bool reordered = static_cast<size_t>(count) <= order.size();
  if (reordered) {
    int sorted = 0;
    for (int i = count - 1; i >= 0; --i, ++sorted) {
      const float score = scores[i];
      int j = sorted;
      // Every index placed is above i: on equal scores i goes first.
      for (; j > 0 && score >= scores[order[j - 1]]; --j) order[j] = order[j - 1];
      order[j] = static_cast<uint8_t>(i);
    }
  }

  const nlp_lm::LMBase::WordID unknown = language_model_->UnkID();
  const nlp_lm::LMBase::WordID sentence_end = language_model_->SentenceEndID();
  const nlp_lm::LMBase::WordID none = language_model_->NoneID();
  for (int n = 0; n < count; ++n) {
    const int i = reordered ? order[n] : n;
    const uint32_t rank = first_rank + static_cast<uint32_t>(i);
    const nlp_lm::LMBase::WordID id = next_ids[i];
    const float score = scores[i];
    if (id == unknown || id == sentence_end || id == none) continue;
    const Spelling& spelling = WordString(id);
    const std::string& word = spelling.text;
    if (word.empty()) continue;
    if (ngram_score_floor_ < 0 && score < ngram_score_floor_) continue;

    if (block_iterator != nullptr) {
      block_iterator->Add(kAnyCategory, TypedTextInput(k, k + 1, word));
      block_iterator->PrepareEntries(k + 1);
      bool blocked = false;
      for (; !block_iterator->Done(); block_iterator->Next()) {
        GenerationModelInterface::EntryData entry;
        if (block_iterator->GetEntryData(&entry) &&
            (entry.attributes & kOffensiveAttribute) != 0) {
          blocked = true;
          break;
        }
      }
      block_iterator->ResetFrom(k + 1);
      if (blocked) continue;
    }

    if (dictionary_weight_ > 0) {
      // Mixed with the word's dictionary score: a word the prediction
      // dictionaries do not hold, or hold as offensive, is not offered.
      if (exact_iterator == nullptr) continue;
      exact_iterator->Reset();
      GenerationModelInterface::EntryData entry;
      if (!exact_iterator->PushWord(word) || exact_iterator->Done() ||
          !exact_iterator->GetEntryData(&entry) ||
          (entry.attributes & kOffensiveAttribute) != 0) {
        continue;
      }
      const float mixed = LogAddExp(entry.interpolated_score + log_dictionary_weight_,
                                    score + log_ngram_weight_);
      AddCandidate(word, spelling.hash, rank, context.score + mixed, context_length, used,
                   kMixedNgramSource);
    } else {
      AddCandidate(word, spelling.hash, rank, context.score + score, context_length, used,
                   kNgramOrCompletionSource);
    }
  }
}

nlp_lm::LMBase::WordID PredictionCandidateList::WordId(const std::string& word) {
  const auto found = word_ids_.find(word);
  if (found != word_ids_.end()) return found->second;
  if (word_ids_.size() >= kMaxWordIds) word_ids_.clear();
  return word_ids_.emplace(word, language_model_->String2WordID(word)).first->second;
}

const PredictionCandidateList::Spelling& PredictionCandidateList::SpellWord(
    nlp_lm::LMBase::WordID id) {
  Spelling* spelling = &rare_word_string_;
  if (id < kMaxWordStrings) {
    if (id >= word_strings_.size()) word_strings_.resize(id + 1);
    spelling = &word_strings_[id];
    if (!spelling->text.empty()) return *spelling;
  }
  spelling->text = language_model_->WordID2String(id);
  spelling->hash = WordHash(spelling->text);
  return *spelling;
}

void PredictionCandidateList::AddLstmCandidates(const Context& context) {
  VLOG(kUserTextVerbosity) << "words = " << absl::StrJoin(context.words, ",");
  std::vector<std::string> words;
  std::vector<float> scores;
  lstm_model_->Predict(context.words, &words, &scores, kMaxCandidates);
  const int context_length = TotalCharCount(context.words);
  const int context_word_count = static_cast<int>(context.words.size());
  const size_t count = std::min(words.size(), scores.size());
  for (size_t i = 0; i < count; ++i) {
    if (lstm_score_floor_ < 0 && scores[i] < lstm_score_floor_) continue;
    AddCandidate(words[i], context.score + scores[i], context_length,
                 context_word_count, kLstmSource);
  }
}

void PredictionCandidateList::AddPrefixCompletions() {
  if (generation_model_ == nullptr) return;
  scoped_destroyable_ptr<GenerationModelInterface::WordIterator> iterator(
      generation_model_->GetWordIterator(DictionaryInterface::kPrefixMatch));
  if (iterator == nullptr) return;
  const int last = last_vertex();
  int boundary = 0;
  for (int j = last; j >= 1; --j) {
    if (separator_manager_->separator_at(j) >= kWordSeparator) {
      boundary = j;
      break;
    }
  }
  // The prefix from p to the last vertex grows as p moves back.
  std::string prefix;
  for (int p = last - 1; p >= boundary; --p) {
    const InputEdge* edge = input_lattice_->in_edge_at(p + 1, 0);
    if (edge == nullptr) return;
    prefix.insert(0, edge->first_text);

    // Without Viterbi segmentation only a whole input of one word is
    // completed.
    if (!segment_by_viterbi_ && (p != 0 || separator_manager_->separator_at(0) < kWordSeparator)) {
      continue;
    }
    iterator->Reset();
    if (prefix.empty() || !iterator->PushWord(prefix)) continue;
    const int n = CharCount(prefix);
    const float path_score = from_start_recorder_->GetBestScoreFromStart(p);
    for (; !iterator->Done(); iterator->Next()) {
      GenerationModelInterface::EntryData entry;
      std::string word;
      if (!iterator->GetEntryData(&entry) || (entry.attributes & kOffensiveAttribute) != 0 ||
          !iterator->GetWord(&word)) {
        continue;
      }
      if (word.size() <= prefix.size() || word.compare(0, prefix.size(), prefix) != 0) continue;
      const int m = CharCount(word);
      if (m - n >= kMaxCompletionExtraChars) continue;
      AddCandidate(absl::string_view(word).substr(prefix.size()),
                   std::log(static_cast<float>(n) / m) + entry.interpolated_score + path_score, 0,
                   0, kNgramOrCompletionSource);
    }
  }
}

void PredictionCandidateList::AddEmojiCandidate() {
  if (emoji_dictionary_ == nullptr || input_lattice_->in_edge_count(last_vertex()) == 0) return;
  const std::vector<std::string> segments = GetLastSegments();
  if (segments.empty()) return;
  scoped_destroyable_ptr<DictionaryInterface::Iterator> iterator(
      emoji_dictionary_->GetKeyIterator(DictionaryInterface::kExactMatch));
  if (iterator == nullptr) return;
  for (const std::string& segment : segments) {
    if (!iterator->Push(segment) || iterator->Done()) {
      iterator->Reset();
      continue;
    }
    // The value of least rank, the first of equal ones.
    std::string best;
    uint32_t best_rank = 0;
    bool found = false;
    for (; !iterator->Done(); iterator->Next()) {
      std::string value;
      MemoryChunk payload;
      if (!iterator->GetValue(&value)) continue;
      const uint32_t rank = iterator->GetValuePayload(&payload) ? PayloadRank(payload) : 0;
      if (!found || rank < best_rank) {
        best = std::move(value);
        best_rank = rank;
        found = true;
      }
    }
    if (!found) {
      iterator->Reset();
      continue;
    }
    candidates_.insert(candidates_.begin() + std::min<size_t>(1, candidates_.size()),
                       PredictionCandidate(1.0f, std::move(best), 0, 0, kEmojiSource));
    return;
  }
}

}  // namespace i18n_input::engine::hmm
