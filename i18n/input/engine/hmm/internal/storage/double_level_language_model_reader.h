// DoubleLevelLanguageModelReader: two readers in one id and history space,
// registered as "DoubleLevelLanguageModelReader" ("DoubleLevelLanguageModel").
// A high-level model scores words; a low-level model spells the words the
// high level does not know as syllables.
//
// Ids: odd 2k + 1 is the high level's word k, even 2k the low level's
// syllable k (2 x low SentenceStartID begins a spelled word, 2 x low
// SentenceEndID ends it). A history is (high history << l) | low history,
// with h = high_level_history_bits and l = low_level_history_bits.
//
// File (each record zero-filled to a multiple of 8): u32 length and a
// DoubleLevelLanguageModelParams; u64 length and the high level's file (of
// the reader class its field 2 names); u64 length and the low level's file
// (field 3). Load refuses bit counts that are not each in 1..63 with a sum
// of 64, and named models that are not language-model readers.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_DOUBLE_LEVEL_LANGUAGE_MODEL_READER_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_DOUBLE_LEVEL_LANGUAGE_MODEL_READER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/storage/language_model_params.pb.h"
#include "i18n/input/engine/hmm/internal/storage/language_model_reader_base.h"
#include "i18n/input/engine/hmm/internal/storage/tagged_refcounted_ptr.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"

namespace i18n_input::engine::hmm {

class DoubleLevelLanguageModelReader : public LanguageModelReaderBase {
 public:
  using ModelCell = TaggedRefcountedPtr<DataModelInterface>;

  DoubleLevelLanguageModelReader() = default;
  // Adopts both cells (one reference each, not added to).
  DoubleLevelLanguageModelReader(const proto::DoubleLevelLanguageModelParams& params,
                                 ModelCell* high, ModelCell* low);
  ~DoubleLevelLanguageModelReader() override;

  // Not implemented: logs an error and answers null.
  static DoubleLevelLanguageModelReader* CreateModelWithParams(absl::string_view type_name,
                                                               ModelCell* high, ModelCell* low);

  std::string LMType() const override {
    return "i18n_input.engine.hmm.DoubleLevelLanguageModelReader";
  }
  std::string WordID2String(WordID id) const override;
  int VocSize() const override { return 0; }
  WordID MaxTermID() const override { return 0; }
  WordID SentenceStartID() const override;
  WordID SentenceEndID() const override;
  WordID UnkID() const override;
  WordID NoneID() const override { return 0; }
  WordID UnkNotInTestvocID() const override { return 0; }
  History NullHistory() const override;
  History SentenceStartHistory() const override;
  float LookupNGram(const WordID* ids, int nwords, History* new_history,
                    int* nwords_found) const override;
  bool FindHistory(History, WordID*, int*) const override { return false; }
  History GetHistoryFromNGram(const WordID*, int) const override { return 0; }
  int StoredMaxOrder() const override;
  int UsedMaxOrder() const override { return 0; }
  void SetMaxOrder(int) override {}
  bool has_lookup_nextwords() const override;
  float Lookup(History history, WordID word, History* new_history,
               int* nwords_found) const override;
  void LookupNGramNextWordsContinuedBackoff(const WordID* ids, int nwords, int limit, int* count,
                                            std::vector<WordID>* next_ids,
                                            std::vector<float>* scores,
                                            std::vector<int>* ints) const override;
  bool IsHistorySupported() const override { return true; }
  WordID StringPiece2WordID(absl::string_view word) const override;

  absl::StatusOr<uint64_t> LoadFromMemoryChunk(const MemoryChunk& chunk,
                                               const std::string& load_option) override;
  // Refused: "[DoubleLevelLanguageModelReader] LoadFromFile not implemented."
  absl::Status LoadFromFile(const std::string& path, const std::string& load_option) override;

 private:
  const LanguageModelReaderBase& high() const;
  const LanguageModelReaderBase& low() const;
  History Combine(History high, History low) const;
  History HighPart(History history) const;
  History LowPart(History history) const;
  void Release();

  proto::DoubleLevelLanguageModelParams params_;
  ModelCell* high_ = nullptr;
  ModelCell* low_ = nullptr;
};

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_DOUBLE_LEVEL_LANGUAGE_MODEL_READER_H_
