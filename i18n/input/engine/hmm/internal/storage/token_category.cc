/*
 * Maps a data id to a token category in two steps: the manager's record for the id gives its data
 * type, and the type picks the interface that the loaded model is cast to. Only the dictionary
 * types reach RefAndGetDataModel, and every failure on the way ends in the same kUnloadedCategory.
 */
#include "i18n/input/engine/hmm/internal/storage/token_category.h"

#include "i18n/input/engine/hmm/internal/storage/dictionary_interface.h"

namespace i18n_input::engine::hmm::token_category {

int GetTokenCategory(absl::string_view data_id, DataManagerInterface* data_manager) {
  const DataInfo* info = data_manager->GetDataInfo(data_id);
  if (info == nullptr) return kUnloadedCategory;
  switch (info->data_type) {
    case proto::STATIC_DICTIONARY_DATA:
    case proto::USER_DICTIONARY_DATA:
    case proto::OPTIONAL_DICTIONARY_DATA:
    case proto::SINGLE_TRIE_STATIC_DICTIONARY_DATA:
    case proto::SINGLE_TRIE_USER_DICTIONARY_DATA:
    case proto::SINGLE_TRIE_OPTIONAL_DICTIONARY_DATA: {
      // The holder stays in scope until the return value is computed, so the reference taken here
      // covers the category call below.
      ScopedTaggedRefcountedPtr<DataModelInterface> holder(
          data_manager->RefAndGetDataModel(data_id));
      // dynamic_cast gives null for a model of another class, which is then treated like a model
      // that could not be had.
      const auto* dictionary =
          holder == nullptr ? nullptr : dynamic_cast<const DictionaryInterface*>(holder->get());
      return dictionary == nullptr ? kUnloadedCategory : dictionary->GetSupportedTokenCategory();
    }
    case proto::TOKEN_DICTIONARY_DATA: {
      ScopedTaggedRefcountedPtr<DataModelInterface> holder(
          data_manager->RefAndGetDataModel(data_id));
      const auto* dictionary = holder == nullptr
                                   ? nullptr
                                   : dynamic_cast<const TokenDictionaryInterface*>(holder->get());
      return dictionary == nullptr ? kUnloadedCategory : dictionary->GetCategory();
    }
    default:
      return kUnloadedCategory;
  }
}

}  // namespace i18n_input::engine::hmm::token_category
