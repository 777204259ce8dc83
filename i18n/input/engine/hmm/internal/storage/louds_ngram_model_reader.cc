#include "i18n/input/engine/hmm/internal/storage/louds_ngram_model_reader.h"

#include <glog/logging.h>

#include <algorithm>
#include <utility>

#include "absl/strings/str_cat.h"
#include "i18n/input/engine/hmm/internal/storage/code_scan.h"
#include "i18n/input/engine/hmm/internal/storage/language_model_reader_utils.h"
#include "i18n/input/engine/hmm/internal/storage/score_heap.h"
#include "i18n/input/engine/lib/internal/buffer_utils.h"
#include "i18n/input/engine/lib/internal/storage_utils.h"

namespace i18n_input::engine::hmm {
namespace {

absl::Status LoudsLoadError(absl::string_view message) {
  return absl::InternalError(absl::StrCat("[LoudsNgramModelReader] ", message));
}

using lm_reader_utils::LoadWordIDTable;

}  // namespace

template <typename Labels>
LoudsNgramModelReader<Labels>::LoudsNgramModelReader() {
  for (int code = 0; code < 256; ++code) decoded_[code] = quantizer_.Decode(code);
  // The next-word scan relies on costs that never fall as codes grow.
  CHECK(std::is_sorted(decoded_.begin(), decoded_.end())) << "quantizer levels out of order";
}

template <typename Labels>
LoudsNgramModelReader<Labels>::~LoudsNgramModelReader() = default;

template <typename Labels>
int64_t LoudsNgramModelReader<Labels>::BackoffNode(int64_t node) const {
  const int64_t next = backoff_nodes_->at(static_cast<uint64_t>(node));
  return next < node ? next : 0;
}

template <typename Labels>
int64_t LoudsNgramModelReader<Labels>::NextNode(int64_t node, WordID word, float* backoff) const {
  // A word beyond the vocabulary has no node: narrowing it to the label
  // width could match another word's label.
  const bool known = word <= max_term_id();
  while (node > 0) {
    if (known) {
      const int64_t child = trie_->FindChildNode(node, word);
      if (child >= 0) return child;
    }
    if (node <= metadata_.max_history_node_id()) *backoff -= Decode(backoff_score_codes_[node]);
    node = BackoffNode(node);
  }
  return known ? static_cast<int64_t>(word) + 1 : 0;
}

template <typename Labels>
int64_t LoudsNgramModelReader<Labels>::WalkContext(const WordID* ids, int begin, int end) const {
  int64_t node = 0;
  float ignored = 0.0f;
  for (int i = begin; i < end; ++i) node = NextNode(node, ids[i], &ignored);
  return node;
}

template <typename Labels>
float LoudsNgramModelReader<Labels>::Lookup(History history, WordID word, History* new_history,
                                            int*) const {
  if (trie_ == nullptr) {
    if (new_history != nullptr) *new_history = 0;
    return kNotFoundScore;
  }
  // A history that is no node of this model is the root's.
  int64_t node = history < trie_->num_nodes() ? static_cast<int64_t>(history) : 0;
  float score = 0.0f;
  node = NextNode(node, word, &score);
  if (node == 0) {
    if (new_history != nullptr) *new_history = 0;
    return score + kNotFoundScore;
  }
  if (new_history != nullptr) {
    *new_history = node <= metadata_.max_history_node_id() ? node : BackoffNode(node);
  }
  score -= Decode(ngram_score_codes_[node]);
  if (metadata_.use_unk_penalty() && word == unk_id()) score += metadata_.unk_penalty();
  return score;
}

template <typename Labels>
float LoudsNgramModelReader<Labels>::LookupNGram(const WordID* ids, int nwords,
                                                 History* new_history, int* nwords_found) const {
  if (nwords < 1 || trie_ == nullptr) {
    if (new_history != nullptr) *new_history = 0;
    return kNotFoundScore;
  }
  const int start = std::max(nwords - metadata_.max_order(), 0);
  const int64_t context = WalkContext(ids, start, nwords - 1);
  return Lookup(static_cast<History>(context), ids[nwords - 1], new_history, nwords_found);
}

template <typename Labels>
int LoudsNgramModelReader<Labels>::LastCodeScoringAtLeast(float backoff, float floor) const {
  // Costs never fall as codes grow (checked at construction), so neither
  // do the scores rise: the codes that reach the floor are those up to the
  // last one that does.
  int low = -1;  // reaches the floor, or -1
  int high = 255;
  while (low < high) {
    const int middle = high - (high - low) / 2;
    if (backoff - decoded_[middle] >= floor) {
      low = middle;
    } else {
      high = middle - 1;
    }
  }
  return low;
}

template <typename Labels>
void LoudsNgramModelReader<Labels>::LookupNGramNextWordsContinuedBackoff(
    const WordID* ids, int nwords, int limit, int* count, std::vector<WordID>* next_ids,
    std::vector<float>* scores, std::vector<int>*) const {
  CHECK(count != nullptr && next_ids != nullptr && scores != nullptr)
      << "count, next_ids and scores";
  *count = 0;
  next_ids->clear();
  scores->clear();
  if (limit <= 0 || trie_ == nullptr) return;
  const int start = std::max(nwords - metadata_.max_order() + 1, 0);
  int64_t node = WalkContext(ids, start, nwords);
  const size_t wanted = static_cast<size_t>(limit);
  float backoff = 0.0f;
  // The lists live on the stack for the limits callers use, on the heap
  // beyond them.
  constexpr size_t kOnStack = 64;
  score_heap::Entry best_on_stack[kOnStack + 1];
  uint32_t left_on_stack[kOnStack];
  uint32_t merged_on_stack[kOnStack];
  std::vector<score_heap::Entry> best_on_heap;
  std::vector<uint32_t> left_on_heap;
  std::vector<uint32_t> merged_on_heap;
  if (wanted > kOnStack) {
    best_on_heap.resize(wanted + 1);
    left_on_heap.resize(wanted);
    merged_on_heap.resize(wanted);
  }
  // The labels of the nodes already left, sorted: fewer than `wanted`, as
  // a node is left only while fewer have been seen. A node's own children
  // have distinct labels, so the labels seen are these and the current
  // node's children met so far.
  uint32_t* const left = wanted > kOnStack ? left_on_heap.data() : left_on_stack;
  uint32_t* const merged = wanted > kOnStack ? merged_on_heap.data() : merged_on_stack;
  size_t left_size = 0;
  size_t seen = 0;
  // Min-heap on score once `limit` labels have been seen (with room for one
  // more, the entry about to replace the least).
  score_heap::Entry* const best = wanted > kOnStack ? best_on_heap.data() : best_on_stack;
  size_t best_size = 0;
  while (seen < wanted && node > 0) {
    int64_t first = 0;
    int64_t last = -1;
    const size_t left_count = left_size;
    if (trie_->GetChildRange(node, &first, &last)) {
      // Children come in label order: whether one's label was left is read
      // off the sorted labels left by a cursor that only moves forward.
      size_t cursor = 0;
      auto was_left = [left, left_count, &cursor](uint32_t label) {
        while (cursor < left_count && left[cursor] < label) ++cursor;
        return cursor < left_count && left[cursor] == label;
      };
      int64_t child = first;
      // Until `wanted` labels have been seen every new one is kept.
      for (; child <= last && seen < wanted; ++child) {
        const uint32_t label = trie_->label(child);
        if (was_left(label)) continue;
        ++seen;
        left[left_size++] = label;
        best[best_size++] = {backoff - decoded_[ngram_score_codes_[child]], label};
        if (seen == wanted) score_heap::Make(best, best_size);
      }
      // Then only a score that reaches the least kept enters (a word met
      // before is not scored again); the label is read for those alone.
      // The scores that reach it are those of the codes up to a bound,
      // found sixteen at a time.
      int bound = child <= last ? LastCodeScoringAtLeast(backoff, best[0].first) : -1;
      while (bound >= 0 && child <= last) {
        child += static_cast<int64_t>(code_scan::FindCodeAtMost(
            ngram_score_codes_ + child, static_cast<size_t>(last - child + 1),
            static_cast<uint8_t>(bound)));
        if (child > last) break;
        const float score = backoff - decoded_[ngram_score_codes_[child]];
        const uint32_t label = trie_->label(child);
        ++child;
        if (was_left(label)) continue;
        score_heap::PushAndPop(best, best_size, {score, label});
        // The least kept only rises: the bound moves down from where it is.
        while (bound >= 0 && backoff - decoded_[bound] < best[0].first) --bound;
      }
    }
    if (node <= metadata_.max_history_node_id()) backoff -= Decode(backoff_score_codes_[node]);
    node = BackoffNode(node);
    if (seen < wanted && node > 0 && left_count != 0 && left_size > left_count) {
      // The labels left before and this node's (in label order) merge into
      // one sorted run for the next node.
      std::merge(left, left + left_count, left + left_count, left + left_size, merged);
      std::copy(merged, merged + left_size, left);
    }
  }
  *count = static_cast<int>(best_size);
  next_ids->resize(best_size);
  scores->resize(best_size);
  for (size_t i = 0; i < best_size; ++i) {
    (*next_ids)[i] = best[i].second;
    (*scores)[i] = best[i].first;
  }
}

template <typename Labels>
absl::StatusOr<uint64_t> LoudsNgramModelReader<Labels>::LoadFromMemoryChunk(
    const MemoryChunk& chunk, const std::string&) {
  uint64_t cursor = 0;
  std::string metadata_bytes;
  if (!buffer_utils::ReadStringFromPtrWithLengthHeaderAligned(
          chunk.GetConstBasePointer(), chunk.GetSize(), 8, &cursor, &metadata_bytes)) {
    return LoudsLoadError("Can't read meta data string.");
  }
  proto::LoudsNGramModelMetadata metadata;
  if (!metadata.ParseFromString(metadata_bytes)) return LoudsLoadError("Parse meta data failed.");
  MemoryChunk ngram_scores;
  if (!buffer_utils::GetSubMemoryChunkWithLengthHeaderAligned(chunk, 8, &cursor, &ngram_scores)) {
    return LoudsLoadError("Failed to read ngram score chunk.");
  }
  MemoryChunk backoff_scores;
  if (!buffer_utils::GetSubMemoryChunkWithLengthHeaderAligned(chunk, 8, &cursor,
                                                              &backoff_scores)) {
    return LoudsLoadError("Failed to read backoff score chunk.");
  }
  auto trie = std::make_unique<LoudsTrie<Labels>>();
  if (storage_utils::LoadModelFromMemoryChunkAligned(chunk, 8, &cursor, trie.get()) == 0) {
    return LoudsLoadError("Failed to read louds trie.");
  }
  auto backoff_nodes = std::make_unique<FlatVector<32>>();
  if (storage_utils::LoadModelFromMemoryChunkAligned(chunk, 8, &cursor, backoff_nodes.get()) ==
      0) {
    return LoudsLoadError("Failed to read backoff node table.");
  }
  uint64_t table_bytes = 0;
  std::unique_ptr<WordIDTable> table = LoadWordIDTable(chunk, cursor, &table_bytes);
  if (table == nullptr) return LoudsLoadError("Failed to read word id table.");
  cursor += table_bytes;

  // What lookups index with, in 64 bits.
  const uint64_t nodes = trie->num_nodes();
  const uint32_t max_term_id = table->GetSpecialWordID(WordIDTable::MAX_TERM_ID);
  if (metadata.max_order() < 1) return LoudsLoadError("The model's order is below 1.");
  if (metadata.max_history_node_id() < 0 ||
      static_cast<uint64_t>(metadata.max_history_node_id()) >= nodes) {
    return LoudsLoadError("The largest history node is not a node.");
  }
  if (ngram_scores.GetSize() < nodes ||
      backoff_scores.GetSize() <= static_cast<uint64_t>(metadata.max_history_node_id()) ||
      backoff_nodes->size() < nodes) {
    return LoudsLoadError("The score or back-off tables do not cover every node.");
  }
  if (max_term_id == WordIDTable::kUnsetWordId || uint64_t{max_term_id} + 1 >= nodes) {
    return LoudsLoadError("The vocabulary has no unigram node for every word.");
  }
  if (max_term_id > LoudsLabelTraits<Labels>::kMaxLabel) {
    return LoudsLoadError("The vocabulary does not fit the trie's labels.");
  }

  metadata_ = std::move(metadata);
  ngram_scores_ = ngram_scores;
  ngram_score_codes_ = reinterpret_cast<const uint8_t*>(ngram_scores_.GetConstBasePointer());
  backoff_scores_ = backoff_scores;
  backoff_score_codes_ = reinterpret_cast<const uint8_t*>(backoff_scores_.GetConstBasePointer());
  trie_ = std::move(trie);
  backoff_nodes_ = std::move(backoff_nodes);
  SetWordIDTable(std::move(table));
  float ignored = 0.0f;
  sentence_start_history_ = static_cast<History>(NextNode(0, SentenceStartID(), &ignored));
  return cursor;
}

template <typename Labels>
absl::Status LoudsNgramModelReader<Labels>::LoadFromFile(const std::string& path,
                                                         const std::string& load_option) {
  MemoryChunk chunk;
  if (!storage_utils::CreateMemoryChunkFromReadonlyFileMMap(path, &chunk)) {
    return LoudsLoadError("Create memory chunk failed.");
  }
  return LoadFromMemoryChunk(chunk, load_option).status();
}

template class LoudsNgramModelReader<SimpleArray<uint8_t>>;
template class LoudsNgramModelReader<SimpleArray<uint16_t>>;
template class LoudsNgramModelReader<FlatVector<32>>;

REGISTER_DATA_MODEL(Louds8NgramModelReader, "Louds8NgramModelReader", "Louds8NgramModel");
REGISTER_DATA_MODEL(Louds16NgramModelReader, "Louds16NgramModelReader", "Louds16NgramModel");
REGISTER_DATA_MODEL(CompactLoudsNgramModelReader, "CompactLoudsNgramModelReader",
                    "CompactLoudsNgramModel");

}  // namespace i18n_input::engine::hmm
