// LoudsReverseNgramModelReader: a back-off n-gram model laid out for
// next-word lookups, read in place. A LOUDS trie holds the contexts, walked
// from the most recent word backwards; every context node has a sorted list
// of the words that may follow it, each with a score code. Registered in
// three widths of labels and successor words:
//   "LoudsReverse8NgramModelReader" ("LoudsReverse8NgramModel"),
//   "LoudsReverse16NgramModelReader" ("LoudsReverse16NgramModel"),
//   "CompactLoudsReverseNgramModelReader" ("CompactLoudsReverseNgramModel").
//
// File (each piece zero-filled to a multiple of 8): u32 length and a
// LoudsNGramModelMetadata (max_order and unk_penalty are read); u64 length
// and one back-off code per node; a FlatVector<32> of successor counts per
// node (the index number vector); the successor words (a SimpleArray or
// FlatVector<32> record); u64 length and one score code per successor; the
// LOUDS trie (LoudsTrie); a WordIDTable image.
//
// A history packs the nodes of the one-word context (bits 0-31) and of the
// two-word context (bits 32-63); a zero half ends the list.
//
// Load validates in 64 bits: an order of at least 2, a count and a back-off
// code for every node, counts that add up to the successor words and score
// codes (and to less than 2^32), successor words and a vocabulary that fit
// the width. Lookups never fail: a word in no list scores -50 plus the
// back-off weights met on the way. Lookups keep their scratch on the stack.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_LOUDS_REVERSE_NGRAM_MODEL_READER_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_LOUDS_REVERSE_NGRAM_MODEL_READER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "absl/container/inlined_vector.h"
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
class LoudsReverseNgramModelReader : public LoudsModelReaderBase {
 public:
  static constexpr float kNotFoundScore = -50.0f;
  // Matched context nodes, the root first.
  using Nodes = absl::InlinedVector<uint32_t, 8>;

  LoudsReverseNgramModelReader() = default;
  ~LoudsReverseNgramModelReader() override;

  std::string LMType() const override { return LoudsLabelTraits<Labels>::kReverseLMType; }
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
  float Value(uint8_t code) const { return quantizer_.Decode(code); }
  // The root and the nodes of the longer and longer contexts ids[count - 1],
  // ids[count - 2 .. count - 1] ... as far as they are in the trie.
  void FindParentNodes(const WordID* ids, int count, Nodes* nodes) const;
  void GetParentNodes(History history, Nodes* nodes) const;
  bool FindLastWord(uint32_t node, WordID word, float* score) const;
  float LookupNextWordWithBackoff(WordID word, Nodes* nodes, int* nwords_found,
                                  History* new_history) const;
  History UpdateHistory(WordID word, const Nodes& nodes) const;
  static History Pack(const Nodes& nodes);
  // Successor entries of `node`: [*begin, *end).
  void SuccessorRange(uint32_t node, uint64_t* begin, uint64_t* end) const;

  Quantizer quantizer_;
  proto::LoudsNGramModelMetadata metadata_;
  MemoryChunk backoff_scores_;
  const uint8_t* backoff_codes_ = nullptr;
  FlatVector<32> successor_offsets_;  // cumulative counts
  Labels last_words_;
  MemoryChunk ngram_scores_;
  const uint8_t* ngram_codes_ = nullptr;
  std::unique_ptr<LoudsTrie<Labels>> trie_;
  History sentence_start_history_ = 0;
  uint32_t node_mask_ = 0xFFFFFFFF;
};

using LoudsReverse8NgramModelReader = LoudsReverseNgramModelReader<SimpleArray<uint8_t>>;
using LoudsReverse16NgramModelReader = LoudsReverseNgramModelReader<SimpleArray<uint16_t>>;
using CompactLoudsReverseNgramModelReader = LoudsReverseNgramModelReader<FlatVector<32>>;

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_LOUDS_REVERSE_NGRAM_MODEL_READER_H_
