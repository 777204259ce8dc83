// ComposedNGramModelReader: a main model joined with ancillary models in one
// word-id space, registered as "ComposedNGramModelReader". Each ancillary
// model owns a range of word ids and stands in the main model as one class
// word: a word of a range scores the main model's score of the class word
// plus the ancillary model's score of the word; an n-gram whose context
// holds an ancillary word is left to that model alone.
//
// File (little-endian, a non-zero multiple of 8 bytes): u32 A (the number
// of ancillary models), u32 offset and u32 size of the main model's bytes,
// then A records of 20 bytes (u32 offset, u32 size, u32 first word id, u32
// last word id, u32 class word id). A model's bytes hold a type-name record
// and a registered language model, or else a bigram model
// (BigramModelReader). Load checks that the records and every window lie in
// the chunk and that a named model is a language model.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_COMPOSED_NGRAM_MODEL_READER_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_COMPOSED_NGRAM_MODEL_READER_H_

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/storage/language_model_params.pb.h"
#include "i18n/input/engine/hmm/internal/storage/language_model_reader_base.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"

namespace i18n_input::engine::hmm {

class ComposedNGramModelReader : public LanguageModelReaderBase {
 public:
  struct AncillaryModelDefinition {
    uint32_t first_word_id;
    uint32_t last_word_id;  // inclusive
    uint32_t class_word_id;
  };

  ComposedNGramModelReader();
  ~ComposedNGramModelReader() override;

  std::string LMType() const override { return "i18n_input.engine.hmm.ComposedNGramModelReader"; }
  std::string WordID2String(WordID id) const override;
  int VocSize() const override;
  WordID MaxTermID() const override;
  WordID SentenceStartID() const override;
  WordID SentenceEndID() const override;
  WordID UnkID() const override;
  WordID NoneID() const override;
  WordID UnkNotInTestvocID() const override;
  History NullHistory() const override { return 0; }
  // 0: nothing sets a packed sentence-start history.
  History SentenceStartHistory() const override { return 0; }
  float LookupNGram(const WordID* ids, int nwords, History* new_history,
                    int* nwords_found) const override;
  bool FindHistory(History, WordID*, int*) const override { return false; }
  History GetHistoryFromNGram(const WordID*, int) const override { return 0; }
  int StoredMaxOrder() const override;
  int UsedMaxOrder() const override { return -1; }
  void SetMaxOrder(int) override {}
  bool has_lookup_nextwords() const override { return true; }
  // Packs the last StoredMaxOrder() - 1 words into slots of word_id_bits
  // bits (id + 1 each). Without a usable bit count, or with a word that does
  // not fit its slot, the word is scored alone and the new history is 0.
  float Lookup(History history, WordID word, History* new_history,
               int* nwords_found) const override;
  void LookupNGramNextWordsContinuedBackoff(const WordID* ids, int nwords, int limit, int* count,
                                            std::vector<WordID>* next_ids,
                                            std::vector<float>* scores,
                                            std::vector<int>* ints) const override;
  bool IsHistorySupported() const override;
  bool IsValidWordId(WordID id) const override;
  WordID StringPiece2WordID(absl::string_view word) const override;

  absl::StatusOr<uint64_t> LoadFromMemoryChunk(const MemoryChunk& chunk,
                                               const std::string& load_option) override;
  absl::Status LoadFromFile(const std::string& path, const std::string& load_option) override;

  // The first definition whose range holds the word, or -1.
  int GetAncillaryModelId(WordID word) const;
  // The result for the first of the words that belongs to a definition.
  int GetAncillaryModelId(const WordID* words, int nwords) const;

 private:
  const LanguageModelReaderBase& main() const { return *main_reader_; }
  // The word-id bits of a packed history, or 0 when unusable.
  int HistoryBits() const;

  proto::ComposedNGramModelParams params_;
  std::unique_ptr<DataModelInterface> main_;
  LanguageModelReaderBase* main_reader_ = nullptr;
  std::vector<std::unique_ptr<DataModelInterface>> ancillary_;
  std::vector<LanguageModelReaderBase*> ancillary_readers_;
  std::vector<AncillaryModelDefinition> definitions_;
  std::set<uint32_t> class_word_ids_;
};

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_COMPOSED_NGRAM_MODEL_READER_H_
