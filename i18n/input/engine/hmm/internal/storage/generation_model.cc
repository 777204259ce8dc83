/*
 * Loads the dictionaries named by one setting, applies the per-dictionary options of another, and
 * answers lookups by entry id from the current load. The setting client reports both settings
 * through OnSettingChanged, in whichever order they come, so each reload ends by applying the
 * stored options to the dictionaries held at that moment. A load lives in one shared Dictionaries
 * object that is replaced as a whole, while its interpolators are updated in place. Quotas are
 * derived last in a refresh, since they depend on the dictionaries then loaded and on their
 * current counts.
 */
#include "i18n/input/engine/hmm/internal/storage/generation_model.h"

#include <glog/logging.h>

#include <cmath>
#include <utility>
#include <vector>

#include "absl/synchronization/mutex.h"
#include "i18n/input/engine/hmm/internal/storage/user_dictionary.h"

namespace i18n_input::engine::hmm {

// Needs at least one interpolator, which NoDictionaries provides before a load adds more. An index
// of -1 or one past the end leaves which at 0.
const WordScoreInterpolator& GenerationModel::Dictionaries::interpolator(int32_t index) const {
  int which = 0;
  if (index >= 0 && static_cast<size_t>(index) < interpolator_indices.size()) {
    which = interpolator_indices[index];
  }
  return *interpolators[which];
}

// For example, entry id 0x1203 asks dictionary 3 for the key of its own entry 0x12. An index with
// no dictionary gives false and leaves key untouched.
bool GenerationModel::Dictionaries::GetKey(uint64_t entry_id, std::string* key) const {
  const DictionaryInterface* d = dictionary(entry_id & 0xff);
  return d != nullptr && d->GetKey(entry_id >> 8, key);
}

bool GenerationModel::Dictionaries::GetValue(uint64_t entry_id, std::string* value) const {
  const DictionaryInterface* d = dictionary(entry_id & 0xff);
  return d != nullptr && d->GetValue(entry_id >> 8, value);
}

bool GenerationModel::Dictionaries::GetValueFingerprint(uint64_t entry_id,
                                                         uint16_t* fingerprint) const {
  const DictionaryInterface* d = dictionary(entry_id & 0xff);
  return d != nullptr && d->GetValueFingerprint(entry_id >> 8, fingerprint);
}

namespace {

// The interpolators of a load without user dictionaries.
std::shared_ptr<GenerationModel::Dictionaries> NoDictionaries() {
  // The default interpolator is present from the start because UpdateInterpolationQuota and
  // interpolator() use element 0 without checking, even when no dictionary is loaded.
  auto dictionaries = std::make_shared<GenerationModel::Dictionaries>();
  dictionaries->interpolators.push_back(std::make_unique<WordScoreInterpolator>());
  return dictionaries;
}

}  // namespace

GenerationModel::GenerationModel(DataManagerInterface* data_manager,
                                 SettingManagerInterface* setting_manager,
                                 absl::string_view engine_id, absl::string_view user_id,
                                 proto::SettingType dictionary_data_setting_type)
    : engine_id_(engine_id),
      user_id_(user_id),
      data_manager_(data_manager),
      dictionary_data_setting_type_(dictionary_data_setting_type),
      setting_types_{dictionary_data_setting_type, proto::GENERATION_MODEL_SETTING},
      dictionaries_(NoDictionaries()) {
  // Created in the body because it receives this: members declared after setting_client_, such as
  // dictionaries_ and dictionary_settings_, are constructed by now and ready for OnSettingChanged.
  setting_client_ =
      std::make_unique<SettingClient>(setting_manager, engine_id_, user_id_, setting_types_, 2, this);
}

GenerationModel::~GenerationModel() = default;

void GenerationModel::OnSettingChanged(proto::SettingType type, const std::string& setting) {
  if (type == proto::GENERATION_MODEL_SETTING) {
    ReloadGenerationModelSetting(setting);
  } else {
    ReloadDictionaryData(setting);
  }
}

// The order matters: settings first, as they may replace the load; then the obsolete check on
// whatever is now held; then the quota, because a new load starts with fresh interpolators and
// counts can change without a reload.
void GenerationModel::RefreshData() {
  setting_client_->RefreshSetting();
  RefreshDictionaryDataIfObsoleted();
  UpdateInterpolationQuota();
}

void GenerationModel::ResetUserId(absl::string_view user_id) {
  user_id_ = std::string(user_id);
  setting_client_->ResetUserId(user_id);
  RefreshDictionaryDataIfObsoleted();
  UpdateInterpolationQuota();
}

// The old load is dropped before parsing, so a setting that does not parse leaves the model with
// no dictionaries and an empty id map. The options in dictionary_settings_ survive and are applied
// again to the new load.
void GenerationModel::ReloadDictionaryData(const std::string& setting) {
  // Iterators still holding the previous load keep it alive.
  dictionaries_ = NoDictionaries();
  data_id_to_index_.clear();
  proto::DictionaryDataSetting parsed;
  if (!parsed.ParseFromString(setting)) {
    LOG(ERROR) << "Unable to parse dictionary setting string.";
    return;
  }
  Dictionaries& loaded = *dictionaries_;
  for (const proto::DictionaryDataSetting::Item& item : parsed.item()) {
    auto model = std::make_shared<const TypedDataModel<DictionaryInterface>>(
        data_manager_, item.data_id(), "dictionary");
    // A failed item takes no index: if the second of three items does not load, the third becomes
    // dictionary 1.
    if (!*model) continue;
    if (loaded.size() == kMaxDictionaries) {
      LOG(ERROR) << "More than " << kMaxDictionaries << " dictionaries; " << item.data_id()
                 << " and the items after it are not loaded.";
      break;
    }
    // Read before the push to models, size() is the index this dictionary is about to get. The
    // four lists below must grow together to stay parallel.
    data_id_to_index_[item.data_id()] = loaded.size();
    loaded.data_ids.push_back(item.data_id());
    loaded.models.push_back(std::move(model));
    loaded.types.push_back(item.dictionary_type());
    loaded.sources.push_back(item.data_source());
  }
  ApplyBaseCounts();
  // Interpolator 0 is the default one; each user dictionary gets its own.
  loaded.interpolator_indices.assign(loaded.models.size(), 0);
  // With types system, user, user the indices become 0, 1, 2 and there are three interpolators.
  // Dictionaries of other types stay on 0.
  for (int i = 0; i < loaded.size(); ++i) {
    if (loaded.types[i] != proto::DictionaryDataSetting::USER_DICTIONARY) continue;
    loaded.interpolator_indices[i] = static_cast<int>(loaded.interpolators.size());
    loaded.interpolators.push_back(std::make_unique<WordScoreInterpolator>());
  }
  ApplyInterpolatorSettings();
}

// Old options are cleared before parsing, so a parse failure leaves none, while user_word_id_
// keeps its previous value.
void GenerationModel::ReloadGenerationModelSetting(const std::string& setting) {
  dictionary_settings_.clear();
  proto::GenerationModelSetting parsed;
  if (!parsed.ParseFromString(setting)) {
    LOG(ERROR) << "Unable to parse generation model setting string.";
    return;
  }
  for (const DictionarySetting& dictionary_setting : parsed.dictionary_setting()) {
    if (!dictionary_setting.has_data_id()) {
      LOG(ERROR) << "Missing data id in dictionary setting.";
      continue;
    }
    // emplace does not overwrite, so the first setting for a data id wins and later ones are
    // logged.
    if (!dictionary_settings_.emplace(dictionary_setting.data_id(), dictionary_setting).second) {
      LOG(ERROR) << "Duplicated dictionary setting for data id: " << dictionary_setting.data_id();
    }
  }
  user_word_id_ = parsed.default_payload();
  ApplyBaseCounts();
  ApplyInterpolatorSettings();
}

void GenerationModel::ApplyBaseCounts() {
  Dictionaries& loaded = *dictionaries_;
  for (int i = 0; i < loaded.size(); ++i) {
    if (loaded.types[i] == proto::DictionaryDataSetting::SYSTEM_DICTIONARY) continue;
    const DictionarySetting* setting = FindDictionarySetting(loaded.data_ids[i]);
    // An absent setting or base count leaves the dictionary's count as it is.
    if (setting == nullptr || !setting->has_base_count()) continue;
    // Only user dictionaries carry a base count. The data manager shares the
    // dictionary; the count is a setting of it, not of this model.
    auto* user = dynamic_cast<UserDictionary*>(const_cast<DictionaryInterface*>(loaded.dictionary(i)));
    if (user != nullptr) user->set_base_count(setting->base_count());
  }
}

void GenerationModel::ApplyInterpolatorSettings() {
  if (dictionary_settings_.empty()) return;
  Dictionaries& loaded = *dictionaries_;
  for (int i = 0; i < loaded.size(); ++i) {
    if (loaded.types[i] != proto::DictionaryDataSetting::USER_DICTIONARY) continue;
    const DictionarySetting* setting = FindDictionarySetting(loaded.data_ids[i]);
    if (setting == nullptr) continue;
    // Passed on without a presence check, unlike the base count, so an unset field hands over its
    // proto default.
    loaded.interpolators[loaded.interpolator_indices[i]]->set_expected_prob_to_beat(
        setting->expected_prob_to_beat());
  }
}

namespace {

// The dictionary count of a user dictionary; 0 for any other dictionary and
// while it holds no data.
uint64_t DictionaryCountOf(const DictionaryInterface* dictionary) {
  const auto* user = dynamic_cast<const UserDictionary*>(dictionary);
  if (user == nullptr) return 0;
  // The dictionary is shared through the data manager, so its count is read under its own lock.
  absl::ReaderMutexLock lock(user->mutex());
  const int64_t count = user->GetDictionaryCount();
  // A negative count must not reach the unsigned cast: -1 would become 2^64 - 1 and swamp the sum.
  return count > 0 ? static_cast<uint64_t>(count) : 0;
}

}  // namespace

void GenerationModel::UpdateInterpolationQuota() {
  Dictionaries& loaded = *dictionaries_;
  std::vector<uint64_t> counts(loaded.models.size(), 0);
  uint64_t sum = 0;
  for (int i = 0; i < loaded.size(); ++i) {
    if (loaded.types[i] != proto::DictionaryDataSetting::USER_DICTIONARY) continue;
    counts[i] = DictionaryCountOf(loaded.dictionary(i));
    sum += counts[i];
  }
  // Resets quotas and shares left from an earlier update, and keeps a zero sum out of the division
  // below.
  if (loaded.models.empty() || sum == 0) {
    for (const auto& interpolator : loaded.interpolators) {
      interpolator->UpdateQuota(0);
      interpolator->set_log_share(0.0f);
    }
    return;
  }
  // Each user dictionary's share of the quota, in single precision.
  for (int i = 0; i < loaded.size(); ++i) {
    if (loaded.types[i] != proto::DictionaryDataSetting::USER_DICTIONARY) continue;
    WordScoreInterpolator& interpolator = *loaded.interpolators[loaded.interpolator_indices[i]];
    interpolator.UpdateQuota(sum);
    // A zero count gets 0 here because log(0) would be minus infinity.
    interpolator.set_log_share(
        counts[i] == 0 ? 0.0f : std::log(static_cast<float>(counts[i]) / static_cast<float>(sum)));
  }
  loaded.interpolators[0]->UpdateQuota(sum);
}

// One obsolete dictionary is enough to reload them all. The return after it is required: the
// reload replaces dictionaries_, and the list this loop walks may be freed. With no setting
// available, the current dictionaries stay in use.
void GenerationModel::RefreshDictionaryDataIfObsoleted() {
  for (const DictionaryRef& model : dictionaries_->models) {
    if (!model->IsObsolete()) continue;
    const std::string* setting = setting_client_->GetSetting(dictionary_data_setting_type_);
    if (setting != nullptr) {
      // Copied so that the text being parsed does not depend on storage the setting client owns.
      const std::string copy = *setting;
      ReloadDictionaryData(copy);
    }
    return;
  }
}

// The result points into dictionary_settings_ and is valid until the next reload of the
// generation-model setting clears that map.
const GenerationModel::DictionarySetting* GenerationModel::FindDictionarySetting(
    absl::string_view data_id) const {
  const auto it = dictionary_settings_.find(data_id);
  return it == dictionary_settings_.end() ? nullptr : &it->second;
}

// Ids are resolved against the current load. After a reload, an id obtained from an older iterator
// may name a different dictionary or none.
bool GenerationModel::GetKey(uint64_t entry_id, std::string* key) const {
  return dictionaries_->GetKey(entry_id, key);
}

bool GenerationModel::GetValue(uint64_t entry_id, std::string* value) const {
  return dictionaries_->GetValue(entry_id, value);
}

bool GenerationModel::GetValueFingerprint(uint64_t entry_id, uint16_t* fingerprint) const {
  return dictionaries_->GetValueFingerprint(entry_id, fingerprint);
}

// The word of an entry is its dictionary value, not its key.
bool GenerationModel::GetWord(uint64_t entry_id, std::string* word) const {
  return GetValue(entry_id, word);
}

bool GenerationModel::GetWordFingerprint(uint64_t entry_id, uint16_t* fingerprint) const {
  return GetValueFingerprint(entry_id, fingerprint);
}

int GenerationModel::GetDictionaryNumber() const { return dictionaries_->size(); }

bool GenerationModel::GetDictionaryDataId(int index, std::string* data_id) const {
  if (index < 0 || index >= dictionaries_->size()) return false;
  *data_id = dictionaries_->data_ids[index];
  return true;
}

int GenerationModel::GetDictionaryIndex(absl::string_view data_id) const {
  const auto it = data_id_to_index_.find(data_id);
  return it == data_id_to_index_.end() ? -1 : it->second;
}

// Takes the index straight from the id without checking that such a dictionary is loaded; the
// result lies in 0 to 255.
int GenerationModel::GetPrimarySourceIndex(uint64_t entry_id) const {
  return static_cast<int>(entry_id & 0xff);
}

}  // namespace i18n_input::engine::hmm
