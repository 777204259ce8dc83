// The token category of a loaded data model, by data id.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TOKEN_CATEGORY_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TOKEN_CATEGORY_H_

#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/storage/data_manager_interface.h"
#include "i18n/input/engine/hmm/internal/storage/token_dictionary_interface.h"

namespace i18n_input::engine::hmm::token_category {

// The supported token category of the dictionary, or the category of the
// token dictionary, that `data_id` names (the manager loads it when it has
// not yet); -2 for an id without data, data of any other type, or a model
// that cannot be made.
int GetTokenCategory(absl::string_view data_id, DataManagerInterface* data_manager);

}  // namespace i18n_input::engine::hmm::token_category

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TOKEN_CATEGORY_H_
