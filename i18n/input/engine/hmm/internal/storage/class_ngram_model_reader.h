// ClassNGramModelReader: a class-based bigram model, registered as
// "ClassNGramModelReader" ("ClassNGramModel"). A word-to-class map gives
// every word of the internal vocabulary a class and an in-class score; an
// internal class bigram model scores word and class bigrams. An id above
// the internal vocabulary may carry its own class and in-class score: with
// bit 23 set, bits 8-18 are its class offset c (class F + c) and bits 0-7
// its in-class score code.
//
// File: u32 length and a ClassNGramModelMetadata (field 1 must be
// "ClassBigramModel"), zero-filled to a multiple of 8; at m: u32 T (the
// map's largest word id), u32 F (first class id), u32 K (class count), (T +
// 1) x i16 class offsets (class of w = F - offset(w)), (T + 1) x u8 in-class
// score codes, zero fill to a multiple of 8 from m; then the internal class
// bigram model (BigramModelReader's file with an 8-slot word-id table) to
// the end. Load checks in 64 bits that the map lies in the chunk and covers
// the internal vocabulary.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_CLASS_NGRAM_MODEL_READER_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_CLASS_NGRAM_MODEL_READER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/storage/bigram_model_reader.h"
#include "i18n/input/engine/hmm/internal/storage/language_model_metadata.pb.h"
#include "i18n/input/engine/hmm/internal/storage/language_model_reader_base.h"
#include "i18n/input/engine/hmm/internal/storage/quantizer.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"

namespace i18n_input::engine::hmm {

class ClassNGramModelReader : public LanguageModelReaderBase {
 public:
  ClassNGramModelReader();
  ~ClassNGramModelReader() override;

  std::string LMType() const override { return "i18n_input.engine.hmm.ClassNgramModelReader"; }
  std::string WordID2String(WordID id) const override { return internal_->WordID2String(id); }
  int VocSize() const override { return internal_->VocSize(); }
  WordID MaxTermID() const override { return internal_max_term_id_; }
  WordID SentenceStartID() const override { return internal_->SentenceStartID(); }
  WordID SentenceEndID() const override { return internal_->SentenceEndID(); }
  WordID UnkID() const override { return internal_->UnkID(); }
  WordID NoneID() const override { return internal_->NoneID(); }
  WordID UnkNotInTestvocID() const override { return internal_->UnkNotInTestvocID(); }
  History NullHistory() const override { return internal_->NullHistory(); }
  History SentenceStartHistory() const override { return internal_->SentenceStartHistory(); }
  float LookupNGram(const WordID* ids, int nwords, History* new_history,
                    int* nwords_found) const override;
  bool FindHistory(History history, WordID* ids, int* nwords) const override {
    return internal_->FindHistory(history, ids, nwords);
  }
  History GetHistoryFromNGram(const WordID* ids, int nwords) const override {
    return internal_->GetHistoryFromNGram(ids, nwords);
  }
  int StoredMaxOrder() const override { return 2; }
  int UsedMaxOrder() const override { return internal_->UsedMaxOrder(); }
  void SetMaxOrder(int order) override { internal_->SetMaxOrder(order); }
  bool has_lookup_nextwords() const override { return internal_->has_lookup_nextwords(); }
  // Appends the internal model's proposals that are not class ids.
  void LookupNGramNextWordsContinuedBackoff(const WordID* ids, int nwords, int limit, int* count,
                                            std::vector<WordID>* next_ids,
                                            std::vector<float>* scores,
                                            std::vector<int>* ints) const override;
  bool IsValidWordId(WordID id) const override { return id != NoneID(); }
  WordID StringPiece2WordID(absl::string_view word) const override {
    return internal_->StringPiece2WordID(word);
  }

  absl::StatusOr<uint64_t> LoadFromMemoryChunk(const MemoryChunk& chunk,
                                               const std::string& load_option) override;
  absl::Status LoadFromFile(const std::string& path, const std::string& load_option) override;

  // The class and in-class score of a class-tagged id.
  void DecodeClassID(WordID id, WordID* word_class, float* score) const;
  // The class of a word of the map (at most T).
  WordID GetWordClassId(WordID word) const;

 private:
  float Value(uint32_t code) const { return quantizer_.Decode(static_cast<int32_t>(code)); }

  proto::ClassNGramModelMetadata metadata_;
  uint32_t first_class_id_ = 0;
  uint32_t class_count_ = 0;
  MemoryChunk word_to_class_;
  const char* class_offsets_ = nullptr;  // i16 each
  const uint8_t* in_class_codes_ = nullptr;
  Quantizer quantizer_;
  WordID internal_max_term_id_ = kInvalidWordID;
  WordID internal_unk_id_ = kInvalidWordID;
  // Never null: an empty one until a load succeeds.
  std::unique_ptr<ClassBigramModelReader> internal_;
};

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_CLASS_NGRAM_MODEL_READER_H_
