/*
 * Scores a word after its context, and lists next words, from a back-off n-gram model whose arrays
 * share one numbering of trie nodes. Until a load succeeds trie_ is null, and lookups answer with
 * kNotFoundScore or an empty list. A query first becomes a root-first path of nodes, taken from
 * word ids or from a packed history. LookupNextWordWithBackoff searches the deepest node's
 * successors and shortens the path until the word turns up; UpdateHistory then derives the next
 * history from the path that is left.
 */
#include "i18n/input/engine/hmm/internal/storage/louds_reverse_ngram_model_reader.h"

#include <glog/logging.h>

#include <algorithm>
#include <utility>

#include "absl/container/flat_hash_set.h"
#include "absl/strings/str_cat.h"
#include "i18n/input/engine/hmm/internal/storage/language_model_reader_utils.h"
#include "i18n/input/engine/lib/internal/buffer_utils.h"
#include "i18n/input/engine/lib/internal/storage_utils.h"

namespace i18n_input::engine::hmm {
namespace {

// The tests compare the prefix and several of the texts passed in, so a change of wording has to
// be made there too.
absl::Status LoudsReverseLoadError(absl::string_view message) {
  return absl::InternalError(absl::StrCat("[LoudsReverseNgramModelReader] ", message));
}

}  // namespace

template <typename Labels>
LoudsReverseNgramModelReader<Labels>::~LoudsReverseNgramModelReader() = default;

// Each step down the trie adds an older word: for ids {the, cat} the path is the root, "cat", "the
// cat". The walk ends at the first missing child. The root is present even for a count of 0, so
// callers may use nodes->back() unchecked.
template <typename Labels>
void LoudsReverseNgramModelReader<Labels>::FindParentNodes(const WordID* ids, int count,
                                                           Nodes* nodes) const {
  nodes->assign(1, 0);
  for (int i = count - 1; i >= 0; --i) {
    // A word beyond the vocabulary has no node (its label would be cut).
    if (ids[i] > max_term_id()) return;
    const int64_t child = trie_->FindChildNode(nodes->back(), ids[i]);
    if (child < 0) return;
    nodes->push_back(static_cast<uint32_t>(child));
  }
}

template <typename Labels>
void LoudsReverseNgramModelReader<Labels>::GetParentNodes(History history, Nodes* nodes) const {
  nodes->assign(1, 0);
  // The low half is the shortest context, so shifting right gives the same root-first order as
  // FindParentNodes. The bound on num_nodes() matters because these nodes go on to index the
  // back-off codes and successor offsets.
  for (; history != 0; history >>= 32) {
    const uint32_t node = node_mask_ & static_cast<uint32_t>(history);
    // A history this model did not make stops at its first foreign node.
    if (node == 0 || node >= trie_->num_nodes()) return;
    nodes->push_back(node);
  }
}

// The offsets are running totals, so a list starts where the previous node's ends. With totals {2,
// 2, 5}, node 0 owns entries 0 and 1, node 1 owns none and node 2 owns 2 to 4. `node` must be
// below the trie's node count.
template <typename Labels>
void LoudsReverseNgramModelReader<Labels>::SuccessorRange(uint32_t node, uint64_t* begin,
                                                          uint64_t* end) const {
  *begin = node == 0 ? 0 : successor_offsets_.at(node - 1);
  *end = successor_offsets_.at(node);
}

// Binary search for the first entry not below `word`, which relies on the node's successors being
// in ascending order. *score is written on a hit only, so the caller can preset its not-found
// value.
template <typename Labels>
bool LoudsReverseNgramModelReader<Labels>::FindLastWord(uint32_t node, WordID word,
                                                        float* score) const {
  uint64_t begin = 0;
  uint64_t last = 0;
  SuccessorRange(node, &begin, &last);
  uint64_t end = last;
  while (begin < end) {
    const uint64_t middle = begin + (end - begin) / 2;
    if (static_cast<WordID>(last_words_.at(middle)) < word) {
      begin = middle + 1;
    } else {
      end = middle;
    }
  }
  // begin reaches last when the list is empty or holds only smaller words; the entry there belongs
  // to a later node, or lies past the end of the array.
  if (begin >= last || static_cast<WordID>(last_words_.at(begin)) != word) return false;
  *score = -Value(ngram_codes_[begin]);
  return true;
}

// Deeper nodes are shifted up first, so {0, 5, 9} becomes 9 in the high half and 5 in the low
// half. A third context node is shifted out at the top. The root is not stored, so a path of the
// root alone packs to 0.
template <typename Labels>
nlp_lm::LMBase::History LoudsReverseNgramModelReader<Labels>::Pack(const Nodes& nodes) {
  History history = 0;
  for (size_t i = nodes.size() - 1; i >= 1; --i) history = (history << 32) | nodes[i];
  return history;
}

// Rebuilds the context in text order from the node labels, appends `word` and walks the trie
// again, since adding a newest word changes every node on the path. A full path first gives up its
// oldest word: at order 3, root, "cat", "the cat" followed by "sat" keeps one label and looks up
// {cat, sat}.
template <typename Labels>
nlp_lm::LMBase::History LoudsReverseNgramModelReader<Labels>::UpdateHistory(
    WordID word, const Nodes& nodes) const {
  const int n = static_cast<int>(nodes.size());
  const int count = std::max(n == metadata_.max_order() ? n - 2 : n - 1, 0);
  absl::InlinedVector<WordID, 8> words;
  for (int j = 0; j < count; ++j) words.push_back(trie_->label(nodes[count - j]));
  words.push_back(word);
  Nodes found;
  FindParentNodes(words.data(), static_cast<int>(words.size()), &found);
  return Pack(found);
}

// Expects a path with at least the root, and trims it to the context that had the word. If "the
// cat" and "cat" have back-off values 0.5 and 0.3 and the word is found only at the root with
// value 4, the score is -4.8 and *nwords_found goes from 3 to 1. A word missing there too gets
// -50.8, still with a count of 1.
template <typename Labels>
float LoudsReverseNgramModelReader<Labels>::LookupNextWordWithBackoff(WordID word, Nodes* nodes,
                                                                      int* nwords_found,
                                                                      History* new_history) const {
  if (nwords_found != nullptr) *nwords_found = static_cast<int>(nodes->size());
  uint32_t node = nodes->back();
  float found_score = kNotFoundScore;
  float backoff = 0.0f;
  if (!FindLastWord(node, word, &found_score)) {
    while (nodes->size() > 1) {
      // The charge belongs to the context being given up, so it is read before the pop. The root
      // is never charged.
      backoff -= Value(backoff_codes_[node]);
      nodes->pop_back();
      node = nodes->back();
      if (nwords_found != nullptr) --*nwords_found;
      if (FindLastWord(node, word, &found_score)) break;
    }
  }
  float score = found_score + backoff;
  if (word == unk_id()) score += metadata_.unk_penalty();
  if (new_history != nullptr) *new_history = UpdateHistory(word, *nodes);
  return score;
}

template <typename Labels>
float LoudsReverseNgramModelReader<Labels>::LookupNGram(const WordID* ids, int nwords,
                                                        History* new_history,
                                                        int* nwords_found) const {
  if (nwords < 1 || trie_ == nullptr) {
    if (new_history != nullptr) *new_history = 0;
    if (nwords_found != nullptr) *nwords_found = 0;
    return kNotFoundScore;
  }
  Nodes nodes;
  FindParentNodes(ids, nwords - 1, &nodes);
  return LookupNextWordWithBackoff(ids[nwords - 1], &nodes, nwords_found, new_history);
}

template <typename Labels>
float LoudsReverseNgramModelReader<Labels>::Lookup(History history, WordID word,
                                                   History* new_history,
                                                   int* nwords_found) const {
  if (trie_ == nullptr) {
    if (new_history != nullptr) *new_history = 0;
    if (nwords_found != nullptr) *nwords_found = 0;
    return kNotFoundScore;
  }
  Nodes nodes;
  GetParentNodes(history, &nodes);
  return LookupNextWordWithBackoff(word, &nodes, nwords_found, new_history);
}

// Reads successor lists from the longest matched context to the shortest and stops before the
// root, so words known only as unigrams are not listed. A word keeps the score and order of the
// first list it appears in. Once `limit` words have been seen no shorter context is read. The
// results are not sorted.
template <typename Labels>
void LoudsReverseNgramModelReader<Labels>::LookupNGramNextWordsContinuedBackoff(
    const WordID* ids, int nwords, int limit, int* count, std::vector<WordID>* next_ids,
    std::vector<float>* scores, std::vector<int>* orders) const {
  CHECK(count != nullptr && next_ids != nullptr && scores != nullptr)
      << "count, next_ids and scores";
  *count = 0;
  next_ids->clear();
  scores->clear();
  if (orders != nullptr) orders->clear();
  if (limit <= 0 || trie_ == nullptr) return;
  const size_t wanted = static_cast<size_t>(limit);
  Nodes nodes;
  FindParentNodes(ids, std::max(nwords, 0), &nodes);
  int order = static_cast<int>(nodes.size());
  uint32_t node = nodes.back();
  nodes.pop_back();
  float backoff = 0.0f;
  absl::flat_hash_set<WordID> seen;
  struct Candidate {
    float score;
    WordID word;
    int order;
  };
  auto min_heap = [](const Candidate& a, const Candidate& b) { return a.score > b.score; };
  std::vector<Candidate> best;
  best.reserve(wanted + 1);
  while (node != 0 && seen.size() < wanted) {
    uint64_t begin = 0;
    uint64_t end = 0;
    SuccessorRange(node, &begin, &end);
    for (uint64_t i = begin; i < end; ++i) {
      const WordID word = static_cast<WordID>(last_words_.at(i));
      if (!seen.insert(word).second) continue;
      const float score = backoff - Value(ngram_codes_[i]);
      // From here `best` is a heap with its lowest score in front, while `seen` goes on growing.
      // With a limit of 2 and scores -1, -3, -2, the third word replaces -3.
      if (seen.size() > wanted) {
        if (score < best.front().score) continue;
        std::pop_heap(best.begin(), best.end(), min_heap);
        best.back() = {score, word, order};
        std::push_heap(best.begin(), best.end(), min_heap);
        continue;
      }
      best.push_back({score, word, order});
      if (seen.size() == wanted) std::make_heap(best.begin(), best.end(), min_heap);
    }
    if (seen.size() >= wanted) break;
    backoff -= Value(backoff_codes_[node]);
    node = nodes.back();
    nodes.pop_back();
    --order;
  }
  *count = static_cast<int>(best.size());
  for (const Candidate& candidate : best) {
    next_ids->push_back(candidate.word);
    scores->push_back(candidate.score);
    if (orders != nullptr) orders->push_back(candidate.order);
  }
}

// Reads the pieces in file order into locals and assigns members only after the last check, so a
// failed load leaves the reader as it was. The result is the number of bytes used, word id table
// included.
template <typename Labels>
absl::StatusOr<uint64_t> LoudsReverseNgramModelReader<Labels>::LoadFromMemoryChunk(
    const MemoryChunk& chunk, const std::string&) {
  uint64_t cursor = 0;
  std::string metadata_bytes;
  if (!buffer_utils::ReadStringFromPtrWithLengthHeaderAligned(
          chunk.GetConstBasePointer(), chunk.GetSize(), 8, &cursor, &metadata_bytes)) {
    return LoudsReverseLoadError("Can't read meta data string.");
  }
  proto::LoudsNGramModelMetadata metadata;
  if (!metadata.ParseFromString(metadata_bytes)) {
    return LoudsReverseLoadError("Parse meta data failed.");
  }
  MemoryChunk backoff_scores;
  if (!buffer_utils::GetSubMemoryChunkWithLengthHeaderAligned(chunk, 8, &cursor,
                                                              &backoff_scores)) {
    return LoudsReverseLoadError("Failed to read backoff score chunk.");
  }
  FlatVector<32> counts;
  if (storage_utils::LoadModelFromMemoryChunkAligned(chunk, 8, &cursor, &counts) == 0) {
    return LoudsReverseLoadError("Failed to read index number vector.");
  }
  Labels last_words;
  if (storage_utils::LoadModelFromMemoryChunkAligned(chunk, 8, &cursor, &last_words) == 0) {
    return LoudsReverseLoadError("Failed to read last word index array.");
  }
  MemoryChunk ngram_scores;
  if (!buffer_utils::GetSubMemoryChunkWithLengthHeaderAligned(chunk, 8, &cursor, &ngram_scores)) {
    return LoudsReverseLoadError("Failed to read ngram score chunk.");
  }
  auto trie = std::make_unique<LoudsTrie<Labels>>();
  if (storage_utils::LoadModelFromMemoryChunkAligned(chunk, 8, &cursor, trie.get()) == 0) {
    return LoudsReverseLoadError("Failed to read louds trie.");
  }
  uint64_t table_bytes = 0;
  std::unique_ptr<WordIDTable> table = lm_reader_utils::LoadWordIDTable(chunk, cursor, &table_bytes);
  if (table == nullptr) return LoudsReverseLoadError("Failed to read word id table.");
  cursor += table_bytes;

  // What lookups index with, in 64 bits.
  const uint64_t nodes = trie->num_nodes();
  if (metadata.max_order() < 2) return LoudsReverseLoadError("The model's order is below 2.");
  if (counts.size() != nodes || backoff_scores.GetSize() < nodes) {
    return LoudsReverseLoadError("The successor counts or back-off codes do not cover every node.");
  }
  std::vector<uint32_t> offsets(nodes);
  uint64_t total = 0;
  for (uint64_t i = 0; i < nodes; ++i) {
    total += counts.at(i);
    // Checked before the narrowing below; a wrapped total would make a later node's range start
    // before its predecessor's.
    if (total > 0xFFFFFFFF) return LoudsReverseLoadError("The successor counts pass 2^32.");
    offsets[i] = static_cast<uint32_t>(total);
  }
  if (total != static_cast<uint64_t>(last_words.size()) || total > ngram_scores.GetSize()) {
    return LoudsReverseLoadError(
        "The successor counts do not match the successor words and scores.");
  }
  // Word ids double as trie labels, so the largest must fit the label type: a maximum id of 300 is
  // refused with 8-bit labels.
  const uint32_t max_term_id = table->GetSpecialWordID(WordIDTable::MAX_TERM_ID);
  if (max_term_id == WordIDTable::kUnsetWordId ||
      max_term_id > LoudsLabelTraits<Labels>::kMaxLabel) {
    return LoudsReverseLoadError("The vocabulary does not fit the trie's labels.");
  }
  FlatVector<32> successor_offsets;
  if (!successor_offsets.Build(offsets)) {
    return LoudsReverseLoadError("Failed to read index number vector.");
  }

  metadata_ = std::move(metadata);
  backoff_scores_ = backoff_scores;
  backoff_codes_ = reinterpret_cast<const uint8_t*>(backoff_scores_.GetConstBasePointer());
  successor_offsets_ = std::move(successor_offsets);
  last_words_ = std::move(last_words);
  ngram_scores_ = ngram_scores;
  ngram_codes_ = reinterpret_cast<const uint8_t*>(ngram_scores_.GetConstBasePointer());
  trie_ = std::move(trie);
  SetWordIDTable(std::move(table));
  // This has to follow the assignments above, since FindParentNodes walks trie_ and checks ids
  // against max_term_id(). If the start word has no node, the history is 0.
  const WordID start = SentenceStartID();
  Nodes found;
  FindParentNodes(&start, 1, &found);
  sentence_start_history_ = Pack(found);
  return cursor;
}

template <typename Labels>
absl::Status LoudsReverseNgramModelReader<Labels>::LoadFromFile(const std::string& path,
                                                                const std::string& load_option) {
  MemoryChunk chunk;
  if (!storage_utils::CreateMemoryChunkFromReadonlyFileMMap(path, &chunk)) {
    return LoudsReverseLoadError("Create memory chunk failed.");
  }
  return LoadFromMemoryChunk(chunk, load_option).status();
}

// The member templates are defined in this file, so a further label type needs its own
// instantiation here as well as a LoudsLabelTraits specialization.
template class LoudsReverseNgramModelReader<SimpleArray<uint8_t>>;
template class LoudsReverseNgramModelReader<SimpleArray<uint16_t>>;
template class LoudsReverseNgramModelReader<FlatVector<32>>;

REGISTER_DATA_MODEL(LoudsReverse8NgramModelReader, "LoudsReverse8NgramModelReader",
                    "LoudsReverse8NgramModel");
REGISTER_DATA_MODEL(LoudsReverse16NgramModelReader, "LoudsReverse16NgramModelReader",
                    "LoudsReverse16NgramModel");
REGISTER_DATA_MODEL(CompactLoudsReverseNgramModelReader, "CompactLoudsReverseNgramModelReader",
                    "CompactLoudsReverseNgramModel");

}  // namespace i18n_input::engine::hmm
