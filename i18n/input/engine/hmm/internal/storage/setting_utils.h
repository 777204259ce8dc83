// Small readers and writers of the settings messages.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_SETTING_UTILS_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_SETTING_UTILS_H_

#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/storage/dictionary_setting.pb.h"

namespace i18n_input {
namespace engine {
namespace hmm {

// The iterator options of one token dictionary: the two flags of the message
// of the same name, handed over as one 16-bit word (the first flag in the low
// byte).
//
// The token dictionaries copy them into the first two fields of their trie's
// breadth-first options: the first flag is allow_epsilon, the second
// allow_duplicate.
struct DictionaryIteratorOptions {
  bool option_flag_1 = false;
  bool option_flag_2 = false;

  // The options of a breadth-first token iterator made without options:
  // epsilon edges allowed, duplicates not. One process-wide instance.
  static const DictionaryIteratorOptions& Defaults();
};

// Fields 1 and 2 of the message, as stored (false when absent).
DictionaryIteratorOptions GetDictionaryIteratorOptions(
    const proto::DictionaryIteratorOptions& options);

namespace setting_utils {

// The data ids of a serialized DataIdList, in order; false, with `data_ids`
// empty, when the bytes do not parse.
bool ParseDataIds(absl::string_view setting, std::vector<std::string>* data_ids);

// Appends an item of `dictionary_type` and `data_id` to `setting` unless an
// item with both is already there; whether it appended one.
bool InsertDictionaryDataSettingItem(proto::DictionaryDataSetting::DictionaryType dictionary_type,
                                     absl::string_view data_id,
                                     proto::DictionaryDataSetting* setting);

}  // namespace setting_utils
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_SETTING_UTILS_H_
