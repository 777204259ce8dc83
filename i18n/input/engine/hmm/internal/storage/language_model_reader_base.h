// LanguageModelReaderBase: a language model (nlp_lm::LMBase, first base)
// that is also a loadable data model (DataModelInterface, second base), so
// that the data manager creates readers by registered class name, loads them
// from memory chunks and hands them out by reference count. Every reader of
// the engine derives from it.
//
// The registered readers (name, aliases):
//   "ArrayBigramModelReader" ("ArrayBigramModel")
//   "DoubleLevelLanguageModelReader" ("DoubleLevelLanguageModel")
//   "Louds8NgramModelReader" ("Louds8NgramModel"), "Louds16NgramModelReader"
//   ("Louds16NgramModel"), "CompactLoudsNgramModelReader"
//   ("CompactLoudsNgramModel") and the three "...ReverseNgramModelReader"
//   forms; "ComposedNGramModelReader" (itself), "ClassNGramModelReader"
//   ("ClassNGramModel"), "BigramModelReader" ("BigramModel",
//   "SimpleBigramModel"), "ClassBigramModelReader" ("ClassBigramModel").
// Creation does not load: create, LoadFromMemoryChunk once, then look up. A
// reader whose load failed is discarded.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_LANGUAGE_MODEL_READER_BASE_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_LANGUAGE_MODEL_READER_BASE_H_

#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/public/data_model_interface.h"
#include "nlp/lm/public/lm_base.h"

namespace i18n_input {
namespace engine {
namespace hmm {

class LanguageModelReaderBase : public nlp_lm::LMBase, public DataModelInterface {
 public:
  ~LanguageModelReaderBase() override;

  // StringPiece2WordID of the word.
  WordID String2WordID(const std::string& word) const override;

  virtual bool IsHistorySupported() const;    // false
  virtual bool IsValidWordId(WordID id) const;  // true
  virtual WordID StringPiece2WordID(absl::string_view word) const = 0;
  // Sizes `ids` to the words (zero-filled), then maps each; nothing when
  // `ids` is null.
  virtual void StringPieces2WordIDs(const std::vector<absl::string_view>& words,
                                    std::vector<WordID>* ids) const;

  // The reader a data model is, or null when it is none.
  static LanguageModelReaderBase* FromDataModel(DataModelInterface* model);
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_LANGUAGE_MODEL_READER_BASE_H_
