/*
 * Converts between settings messages and plain C++ values, and adds dictionary items without
 * duplicates.
 */
#include "i18n/input/engine/hmm/internal/storage/setting_utils.h"

#include "i18n/input/engine/hmm/internal/storage/proto_bytes.h"
#include "i18n/input/engine/hmm/internal/storage/setting_scheme.pb.h"

namespace i18n_input {
namespace engine {
namespace hmm {

const DictionaryIteratorOptions& DictionaryIteratorOptions::Defaults() {
  // Not the same as a default-constructed value, in which both flags are false.
  static const DictionaryIteratorOptions defaults{/*option_flag_1=*/true, /*option_flag_2=*/false};
  return defaults;
}

DictionaryIteratorOptions GetDictionaryIteratorOptions(
    const proto::DictionaryIteratorOptions& options) {
  return {options.option_flag_1(), options.option_flag_2()};
}

namespace setting_utils {

bool ParseDataIds(absl::string_view setting, std::vector<std::string>* data_ids) {
  // Cleared before parsing, so a failure leaves no ids from an earlier call.
  data_ids->clear();
  proto::DataIdList list;
  if (!ParseFromBytes(setting, &list)) return false;
  data_ids->assign(list.data_id().begin(), list.data_id().end());
  return true;
}

bool InsertDictionaryDataSettingItem(proto::DictionaryDataSetting::DictionaryType dictionary_type,
                                     absl::string_view data_id,
                                     proto::DictionaryDataSetting* setting) {
  // Both parts must match: the same data id under another dictionary type is a new item. The scan
  // is linear and leaves the existing items in their order.
  for (const proto::DictionaryDataSetting::Item& item : setting->item()) {
    if (item.dictionary_type() == dictionary_type && item.data_id() == data_id) return false;
  }
  proto::DictionaryDataSetting::Item* item = setting->add_item();
  item->set_dictionary_type(dictionary_type);
  item->set_data_id(std::string(data_id));
  return true;
}

}  // namespace setting_utils
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
