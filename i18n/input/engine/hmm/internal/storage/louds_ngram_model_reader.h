// LoudsNgramModelReader: a back-off n-gram model stored as a LOUDS trie of
// its n-grams and read in place. Registered in three label widths:
//   "Louds8NgramModelReader" ("Louds8NgramModel"): 8-bit labels,
//   "Louds16NgramModelReader" ("Louds16NgramModel"): 16-bit labels,
//   "CompactLoudsNgramModelReader" ("CompactLoudsNgramModel"): bit-packed.
//
// Node 0 is the root, nodes 1 to V are the unigrams (word w is node w + 1,
// V = MaxTermID + 1), then every bigram, trigram... in breadth-first order;
// a node's label is the last word of its n-gram. Histories are node ids.
//
// File (each record zero-filled to a multiple of 8):
//   1 metadata: u32 length, a LoudsNGramModelMetadata,
//   2 n-gram score codes: u64 length, one byte per node,
//   3 back-off score codes: u64 length, one byte per node 0..max_history_node_id,
//   4 labels: a SimpleArray<uint8_t|uint16_t> or FlatVector<32> record,
//   5 the LOUDS bit vector: a BitVector record,
//   6 back-off node table: a FlatVector<32> record, per node the node of its
//     n-gram without the first word (unigrams: 0),
//   7 a WordIDTable image, to the end of the model.
// Codes decode through the default Quantizer to costs (negated natural-log
// probabilities).
//
// Load validates what lookups index with (sizes taken in 64 bits): an order
// of at least 1, score codes for every node, back-off codes up to
// max_history_node_id (which must be a node), a back-off entry for every
// node, a unigram node for every word, and, for the 8- and 16-bit forms, a
// vocabulary that fits the labels; a back-off entry that does not lead to a
// smaller node is treated as the root. Lookups never fail: a word the model
// does not know scores -50 plus the back-off weights met on the way.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_LOUDS_NGRAM_MODEL_READER_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_LOUDS_NGRAM_MODEL_READER_H_

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/storage/flat_vector.h"
#include "i18n/input/engine/hmm/internal/storage/language_model_metadata.pb.h"
#include "i18n/input/engine/hmm/internal/storage/louds_model_reader_base.h"
#include "i18n/input/engine/hmm/internal/storage/louds_trie.h"
#include "i18n/input/engine/hmm/internal/storage/quantizer.h"
#include "i18n/input/engine/hmm/internal/storage/simple_array.h"
#include "i18n/input/engine/hmm/internal/storage/word_id_table.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"

namespace i18n_input::engine::hmm {

template <typename Labels>
class LoudsNgramModelReader : public LoudsModelReaderBase {
 public:
  // The floor score of a word that the model does not know.
  static constexpr float kNotFoundScore = -50.0f;

  LoudsNgramModelReader();
  ~LoudsNgramModelReader() override;

  std::string LMType() const override { return LoudsLabelTraits<Labels>::kForwardLMType; }
  History SentenceStartHistory() const override { return sentence_start_history_; }
  float LookupNGram(const WordID* ids, int nwords, History* new_history,
                    int* nwords_found) const override;
  int StoredMaxOrder() const override { return metadata_.max_order(); }
  int UsedMaxOrder() const override { return metadata_.max_order(); }
  float Lookup(History history, WordID word, History* new_history,
               int* nwords_found) const override;
  void LookupNGramNextWordsContinuedBackoff(const WordID* ids, int nwords, int limit, int* count,
                                            std::vector<WordID>* next_ids,
                                            std::vector<float>* scores,
                                            std::vector<int>* ints) const override;

  absl::StatusOr<uint64_t> LoadFromMemoryChunk(const MemoryChunk& chunk,
                                               const std::string& load_option) override;
  absl::Status LoadFromFile(const std::string& path, const std::string& load_option) override;

 private:
  float Decode(uint8_t code) const { return quantizer_.Decode(code); }
  // The node of the context node extended by `word`, backing off (and
  // adding the back-off weights to *backoff) where it is missing; 0 when
  // the word has no unigram.
  int64_t NextNode(int64_t node, WordID word, float* backoff) const;
  // The back-off node of `node` (0 for a malformed entry that does not lead
  // to a smaller node).
  int64_t BackoffNode(int64_t node) const;
  // The largest code whose score, `backoff` less the code's cost, is at
  // least `floor`; -1 when there is none.
  int LastCodeScoringAtLeast(float backoff, float floor) const;
  // Walks the context ids[begin, end) from the root.
  int64_t WalkContext(const WordID* ids, int begin, int end) const;

  Quantizer quantizer_;
  // Decode of every code, for the scans of many scores.
  std::array<float, 256> decoded_;
  proto::LoudsNGramModelMetadata metadata_;
  MemoryChunk ngram_scores_;
  MemoryChunk backoff_scores_;
  const uint8_t* ngram_score_codes_ = nullptr;
  const uint8_t* backoff_score_codes_ = nullptr;
  std::unique_ptr<LoudsTrie<Labels>> trie_;
  std::unique_ptr<FlatVector<32>> backoff_nodes_;
  History sentence_start_history_ = 0;
};

using Louds8NgramModelReader = LoudsNgramModelReader<SimpleArray<uint8_t>>;
using Louds16NgramModelReader = LoudsNgramModelReader<SimpleArray<uint16_t>>;
using CompactLoudsNgramModelReader = LoudsNgramModelReader<FlatVector<32>>;

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_LOUDS_NGRAM_MODEL_READER_H_
