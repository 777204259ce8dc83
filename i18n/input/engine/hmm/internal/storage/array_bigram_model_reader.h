// ArrayBigramModelReader: a dense bigram model for small vocabularies,
// registered as "ArrayBigramModelReader" ("ArrayBigramModel").
//
// File (no padding): a WordIDTable image (a bytes), then with V = MaxTermID
// + 1: V x V bigram codes (row = previous word, column = current word), V
// unigram codes, V back-off codes (row = previous word). Code 255 marks an
// absent entry; any other code c is the cost (20 / 255) x c. The model
// scores without histories.
//
// Load checks in 64 bits that the chunk holds the three tables, that the
// vocabulary is not empty and that the unknown id (which ids beyond the
// vocabulary fold into) lies inside it.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_ARRAY_BIGRAM_MODEL_READER_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_ARRAY_BIGRAM_MODEL_READER_H_

#include <cstdint>
#include <memory>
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

class ArrayBigramModelReader : public LanguageModelReaderBase {
 public:
  static constexpr uint8_t kAbsent = 255;
  static constexpr float kNotFoundScore = -100.0f;

  ArrayBigramModelReader();
  ~ArrayBigramModelReader() override;

  std::string LMType() const override { return "i18n_input.engine.hmm.ArrayBigramModelReader"; }
  std::string WordID2String(WordID id) const override;
  int VocSize() const override { return static_cast<int>(MaxTermID() + 1); }
  WordID MaxTermID() const override;
  WordID SentenceStartID() const override;
  WordID SentenceEndID() const override;
  WordID UnkID() const override;
  WordID NoneID() const override;
  WordID UnkNotInTestvocID() const override;
  History NullHistory() const override { return 0; }
  History SentenceStartHistory() const override { return 0; }
  float LookupNGram(const WordID* ids, int nwords, History* new_history,
                    int* nwords_found) const override;
  bool FindHistory(History, WordID*, int*) const override { return false; }
  History GetHistoryFromNGram(const WordID*, int) const override { return 0; }
  int StoredMaxOrder() const override { return 2; }
  int UsedMaxOrder() const override { return -1; }
  void SetMaxOrder(int) override {}
  bool has_lookup_nextwords() const override { return false; }
  // No results: the outputs are left untouched.
  void LookupNGramNextWordsContinuedBackoff(const WordID*, int, int, int*, std::vector<WordID>*,
                                            std::vector<float>*,
                                            std::vector<int>*) const override {}
  bool IsValidWordId(WordID id) const override { return id != none_id_; }
  WordID StringPiece2WordID(absl::string_view word) const override;

  absl::StatusOr<uint64_t> LoadFromMemoryChunk(const MemoryChunk& chunk,
                                               const std::string& load_option) override;
  // Refused: "[ArrayBigramModelReader] LoadFromFile is not supported."
  absl::Status LoadFromFile(const std::string& path, const std::string& load_option) override;

 private:
  float Cost(uint8_t code) const { return quantizer_->Decode(code); }

  WordIDTable word_id_table_;
  std::unique_ptr<Quantizer> quantizer_;
  MemoryChunk chunk_;
  WordID none_id_ = kInvalidWordID;
  WordID max_term_id_ = kInvalidWordID;
  WordID unk_id_ = kInvalidWordID;
  uint64_t vocabulary_ = 0;
  const uint8_t* bigrams_ = nullptr;
  const uint8_t* unigrams_ = nullptr;
  const uint8_t* backoffs_ = nullptr;
};

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_ARRAY_BIGRAM_MODEL_READER_H_
