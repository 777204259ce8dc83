/*
 * Default behaviour for readers: both string lookups go through the virtual StringPiece2WordID, so
 * a derived reader supplies the mapping once and may override the rest.
 */
#include "i18n/input/engine/hmm/internal/storage/language_model_reader_base.h"

namespace i18n_input {
namespace engine {
namespace hmm {

LanguageModelReaderBase::~LanguageModelReaderBase() = default;

nlp_lm::LMBase::WordID LanguageModelReaderBase::String2WordID(const std::string& word) const {
  return StringPiece2WordID(word);
}

bool LanguageModelReaderBase::IsHistorySupported() const { return false; }

bool LanguageModelReaderBase::IsValidWordId(WordID) const { return true; }

void LanguageModelReaderBase::StringPieces2WordIDs(const std::vector<absl::string_view>& words,
                                                   std::vector<WordID>* ids) const {
  if (ids == nullptr) return;
  // Earlier contents are discarded, so ids[i] always belongs to words[i].
  ids->assign(words.size(), 0);
  for (size_t i = 0; i < words.size(); ++i) (*ids)[i] = StringPiece2WordID(words[i]);
}

LanguageModelReaderBase* LanguageModelReaderBase::FromDataModel(DataModelInterface* model) {
  // The cast adjusts the pointer between the two bases; ownership stays with the caller.
  return dynamic_cast<LanguageModelReaderBase*>(model);
}

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
