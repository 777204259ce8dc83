// What the forward and reverse LOUDS readers share: the word-id table they
// own (loaded from the end of their files) with the special ids cached from
// it, null histories of 0, and the history expansion neither supports.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_LOUDS_MODEL_READER_BASE_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_LOUDS_MODEL_READER_BASE_H_

#include <memory>
#include <string>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/storage/language_model_reader_base.h"
#include "i18n/input/engine/hmm/internal/storage/word_id_table.h"

namespace i18n_input::engine::hmm {

class LoudsModelReaderBase : public LanguageModelReaderBase {
 public:
  ~LoudsModelReaderBase() override;

  std::string WordID2String(WordID id) const override;  // "" for an id without a word
  int VocSize() const override { return static_cast<int>(max_term_id_ + 1); }
  WordID MaxTermID() const override { return max_term_id_; }
  // Read from the table on each call; 0xFFFFFFFF without one.
  WordID SentenceStartID() const override;
  WordID SentenceEndID() const override;
  WordID UnkNotInTestvocID() const override;
  WordID UnkID() const override { return unk_id_; }
  WordID NoneID() const override { return none_id_; }
  History NullHistory() const override { return 0; }
  // Not supported: an error is logged; false and 0.
  bool FindHistory(History history, WordID* ids, int* nwords) const override;
  History GetHistoryFromNGram(const WordID* ids, int nwords) const override;
  // Not supported: an error is logged and the order does not change.
  void SetMaxOrder(int order) override;
  bool has_lookup_nextwords() const override { return true; }
  bool IsHistorySupported() const override { return true; }
  // False only for the none id, when the table defines one.
  bool IsValidWordId(WordID id) const override;
  WordID StringPiece2WordID(absl::string_view word) const override;

 protected:
  // Installs the table and caches its largest term, unknown and none ids.
  void SetWordIDTable(std::unique_ptr<WordIDTable> table);
  const WordIDTable* word_id_table() const { return word_id_table_.get(); }
  // The cached ids, without a virtual call (lookups ask for them per word).
  WordID max_term_id() const { return max_term_id_; }
  WordID unk_id() const { return unk_id_; }

 private:
  std::unique_ptr<WordIDTable> word_id_table_;
  WordID max_term_id_ = kInvalidWordID;
  WordID none_id_ = kInvalidWordID;
  WordID unk_id_ = kInvalidWordID;
};

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_LOUDS_MODEL_READER_BASE_H_
