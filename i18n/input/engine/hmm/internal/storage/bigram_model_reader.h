// BigramModelReader: a quantized back-off bigram model in flat tables, read
// in place: per word a unigram and a back-off code, and per first word a
// sorted list of second words with their conditional codes, found by
// binary search. ClassBigramModelReader is the same over a word-id table
// with class ids (the internal model of the class n-gram reader).
// Registered as "BigramModelReader" ("BigramModel", "SimpleBigramModel") and
// "ClassBigramModelReader" ("ClassBigramModel").
//
// File: a WordIDTable image (W bytes), then the data area:
//   u32 N (word ids 0..N-1 have entries), N x u32 cumulative entry counts O,
//   u8 default unigram code, u8 default back-off code, N x u8 unigram codes,
//   N x u8 back-off codes, M x u16 second words (M = O[N-1]), M x u8
//   conditional codes, zero fill to a multiple of 8, u64 magic "margib\0\0".
// Codes decode through a Quantizer of multiplier 2 (a back-off score adds a
// back-off and a unigram code). A history is the previous word id; the null
// history is 0xFFFFFFFF.
//
// Load validates in 64 bits: N of at least 1, counts that never decrease,
// tables and magic within the data. Lookups never fail: words at or above
// N use the default codes and a pair without an entry backs off.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_BIGRAM_MODEL_READER_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_BIGRAM_MODEL_READER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/storage/language_model_reader_base.h"
#include "i18n/input/engine/hmm/internal/storage/quantizer.h"
#include "i18n/input/engine/hmm/internal/storage/word_id_table.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"

namespace i18n_input::engine::hmm {

class BigramModelReader : public LanguageModelReaderBase {
 public:
  static constexpr uint64_t kMagic = 0x62696772616dULL;  // "margib"

  BigramModelReader() : BigramModelReader(false) {}
  ~BigramModelReader() override;

  std::string LMType() const override { return "i18n_input.engine.hmm.BigramModelReader"; }
  std::string WordID2String(WordID id) const override;
  int VocSize() const override;
  WordID MaxTermID() const override;
  WordID SentenceStartID() const override;
  WordID SentenceEndID() const override;
  WordID UnkID() const override;
  WordID NoneID() const override;
  WordID UnkNotInTestvocID() const override;
  History NullHistory() const override { return 0xFFFFFFFF; }
  History SentenceStartHistory() const override { return SentenceStartID(); }
  // n = 1: the unigram score; n = 2: the bigram score with back-off; any
  // other n: 0.
  float LookupNGram(const WordID* ids, int nwords, History* new_history,
                    int* nwords_found) const override;
  bool FindHistory(History history, WordID* ids, int* nwords) const override;
  History GetHistoryFromNGram(const WordID* ids, int nwords) const override;
  int StoredMaxOrder() const override { return 2; }
  int UsedMaxOrder() const override { return -1; }
  void SetMaxOrder(int) override {}
  bool has_lookup_nextwords() const override { return true; }
  float Lookup(History history, WordID word, History* new_history,
               int* nwords_found) const override;
  // The best second words after ids[nwords - 1] (all of them for limit 0),
  // best first, ties to the smaller id; outputs untouched when there are
  // none.
  void LookupNGramNextWordsContinuedBackoff(const WordID* ids, int nwords, int limit, int* count,
                                            std::vector<WordID>* next_ids,
                                            std::vector<float>* scores,
                                            std::vector<int>* ints) const override;
  bool IsHistorySupported() const override { return true; }
  bool IsValidWordId(WordID id) const override { return id != none_id_; }
  WordID StringPiece2WordID(absl::string_view word) const override;

  // The scoring primitives (the class n-gram reader calls them): words[0]
  // is the first word and words[1] the second, whatever n is.
  virtual float GetScaledBackoffScore(const WordID* words, int n, History* new_history,
                                      int* nwords_found) const;
  virtual float GetScaledConnectScoreNoBackoff(const WordID* words, int n, History* new_history,
                                               int* nwords_found) const;
  virtual float GetScaledUnigramScore(WordID word, int* nwords_found) const;

  absl::StatusOr<uint64_t> LoadFromMemoryChunk(const MemoryChunk& chunk,
                                               const std::string& load_option) override;
  absl::Status LoadFromFile(const std::string& path, const std::string& load_option) override;

  // The bigram score with back-off.
  float GetScaledConnectScore(const WordID* words, int n, int* nwords_found) const;
  // The conditional code of (first, second) into *index; false when the
  // pair has no entry. The caller keeps both words below N.
  bool GetScaledBigramScore(WordID first, WordID second, uint32_t* index) const;

 protected:
  explicit BigramModelReader(bool with_class_ids);

 private:
  uint32_t Offset(uint32_t word) const;  // O[word]
  float Score(uint32_t index) const { return -quantizer_.Decode(static_cast<int32_t>(index)); }

  Quantizer quantizer_{2};
  MemoryChunk data_;
  const char* offsets_ = nullptr;  // N x u32
  const uint8_t* unigram_codes_ = nullptr;
  const uint8_t* backoff_codes_ = nullptr;
  const char* second_words_ = nullptr;  // M x u16
  const uint8_t* conditional_codes_ = nullptr;
  uint8_t default_unigram_code_ = 0;
  uint8_t default_backoff_code_ = 0;
  uint32_t bigram_num_limit_ = 0;
  WordID unk_id_ = kInvalidWordID;
  WordID none_id_ = kInvalidWordID;
  WordID max_term_id_ = kInvalidWordID;
  WordIDTable word_id_table_;
};

class ClassBigramModelReader : public BigramModelReader {
 public:
  ClassBigramModelReader() : BigramModelReader(true) {}
};

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_BIGRAM_MODEL_READER_H_
