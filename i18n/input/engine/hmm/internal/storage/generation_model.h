// GenerationModel: the engine's one view of the word dictionaries that a
// dictionary data setting names (system, user and optional dictionaries,
// shared data models of the data manager), with the per-dictionary settings
// of the generation-model setting. Lookups go through merged iterators that
// walk every dictionary at once (generation_model_iterators.h).
//
// Calling order: construct; RefreshData (the first refresh delivers both
// settings through OnSettingChanged and loads the dictionaries); lookups;
// RefreshData or ResetUserId whenever data or user may have changed. A
// refresh reloads every dictionary when the data manager has tagged one of
// them obsolete (its data id was enrolled again or withdrawn).
//
// Dictionary indices are positions among the dictionaries actually loaded,
// in the order of the setting's items; entry ids carry the index in their
// low 8 bits, so at most 256 dictionaries load (the rest are refused with an
// error). An item whose data id repeats an earlier one loads again as a
// further dictionary; the data-id map names the later index.
//
// Iterators keep the dictionaries (and interpolators) they were created over
// alive, so a reload while they exist frees nothing they read; they must
// not outlive the model itself. One thread drives a model and its
// iterators.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_GENERATION_MODEL_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_GENERATION_MODEL_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/storage/data_manager_interface.h"
#include "i18n/input/engine/hmm/internal/storage/dictionary_interface.h"
#include "i18n/input/engine/hmm/internal/storage/dictionary_setting.pb.h"
#include "i18n/input/engine/hmm/internal/storage/generation_model_interface.h"
#include "i18n/input/engine/hmm/internal/storage/quantizer.h"
#include "i18n/input/engine/hmm/internal/storage/setting_client.h"
#include "i18n/input/engine/hmm/internal/storage/setting_manager.h"
#include "i18n/input/engine/hmm/internal/storage/sub_state_decoder_setting.pb.h"
#include "i18n/input/engine/hmm/internal/storage/word_score_interpolator.h"

namespace i18n_input::engine::hmm {

class GenerationModel : public GenerationModelInterface, public SettingDelegate {
 public:
  using DictionaryType = proto::DictionaryDataSetting::DictionaryType;
  using DictionarySetting = proto::GenerationModelSetting::DictionarySetting;
  // One reference on a dictionary of the data manager.
  using DictionaryRef = std::shared_ptr<const TypedDataModel<DictionaryInterface>>;

  // The dictionaries of one load of the dictionary data, shared with the
  // iterators created over them. Parallel lists by dictionary index; the
  // interpolators (0 the default one, then one per user dictionary) are
  // updated in place by the model.
  struct Dictionaries {
    std::vector<DictionaryRef> models;
    std::vector<DictionaryType> types;
    std::vector<proto::DataSourceType> sources;
    std::vector<std::string> data_ids;
    std::vector<std::unique_ptr<WordScoreInterpolator>> interpolators;
    std::vector<int> interpolator_indices;

    int size() const { return static_cast<int>(models.size()); }
    // Null when `index` is out of range.
    const DictionaryInterface* dictionary(uint64_t index) const {
      return index < models.size() ? models[index]->get() : nullptr;
    }
    // The interpolator of the user dictionary `index`; interpolator 0 for
    // -1 or any index that is not a dictionary's.
    const WordScoreInterpolator& interpolator(int32_t index) const;
    // The dictionary named by the low 8 bits of `entry_id`, asked with
    // entry_id >> 8.
    bool GetKey(uint64_t entry_id, std::string* key) const;
    bool GetValue(uint64_t entry_id, std::string* value) const;
    bool GetValueFingerprint(uint64_t entry_id, uint16_t* fingerprint) const;
  };

  class DFSMergerIterator;
  class DFSManagerIterator;
  class ExactMatchValueIterator;
  class BFSMergerIterator;
  class BFSIteratorImpl;

  // Neither manager is owned; both must outlive the model. Loads nothing.
  GenerationModel(DataManagerInterface* data_manager, SettingManagerInterface* setting_manager,
                  absl::string_view engine_id, absl::string_view user_id,
                  proto::SettingType dictionary_data_setting_type);
  ~GenerationModel() override;
  GenerationModel(const GenerationModel&) = delete;
  GenerationModel& operator=(const GenerationModel&) = delete;

  // GenerationModelInterface.
  TokenIterator* GetTokenIterator(DictionaryInterface::LookupType type) const override;
  WordIterator* GetWordIterator(DictionaryInterface::LookupType type) const override;
  BFSIterator* GetBFSTokenIterator(const BFSIteratorOptions& options) const override;
  BFSIterator* GetBFSWordIterator(const BFSIteratorOptions& options) const override;
  bool GetWord(uint64_t entry_id, std::string* word) const override;
  bool GetWordFingerprint(uint64_t entry_id, uint16_t* fingerprint) const override;
  int GetDictionaryNumber() const override;
  bool GetDictionaryDataId(int index, std::string* data_id) const override;
  int GetDictionaryIndex(absl::string_view data_id) const override;
  int GetPrimarySourceIndex(uint64_t entry_id) const override;

  // SettingDelegate: GENERATION_MODEL_SETTING reloads the per-dictionary
  // settings, any other type the dictionary data.
  void OnSettingChanged(proto::SettingType type, const std::string& setting) override;

  // The setting client's refresh, then a reload when a held dictionary is
  // obsolete, then UpdateInterpolationQuota.
  void RefreshData();
  void ResetUserId(absl::string_view user_id);
  // Hands every interpolator the summed dictionary count of the user
  // dictionaries and every user dictionary's interpolator its log share.
  void UpdateInterpolationQuota();

  bool GetKey(uint64_t entry_id, std::string* key) const;
  bool GetValue(uint64_t entry_id, std::string* value) const;
  bool GetValueFingerprint(uint64_t entry_id, uint16_t* fingerprint) const;

  // The keyed depth-first manager iterator behind GetTokenIterator.
  DFSManagerIterator* GetKeyIterator(DictionaryInterface::LookupType type) const;
  WordIterator* GetExactMatchValueIterator() const;
  WordIterator* GetPrefixValueIterator() const;

  const Quantizer& quantizer() const { return quantizer_; }
  uint32_t user_word_id() const { return user_word_id_; }
  // The per-dictionary setting of `data_id`, or null.
  const DictionarySetting* FindDictionarySetting(absl::string_view data_id) const;
  // The loaded dictionaries, as an iterator created now would hold them.
  std::shared_ptr<const Dictionaries> dictionaries() const { return dictionaries_; }

 private:
  void ReloadDictionaryData(const std::string& setting);
  void ReloadGenerationModelSetting(const std::string& setting);
  void RefreshDictionaryDataIfObsoleted();
  void ApplyBaseCounts();
  void ApplyInterpolatorSettings();
  std::unique_ptr<DFSMergerIterator> NewDFSMerger(DictionaryInterface::LookupType type,
                                                  bool keyed) const;
  BFSIterator* NewBFSIterator(const BFSIteratorOptions& options, bool keyed) const;

  const Quantizer quantizer_;
  const std::string engine_id_;
  std::string user_id_;
  DataManagerInterface* const data_manager_;
  const proto::SettingType dictionary_data_setting_type_;
  proto::SettingType setting_types_[2];
  std::unique_ptr<SettingClient> setting_client_;
  std::shared_ptr<Dictionaries> dictionaries_;
  absl::flat_hash_map<std::string, int> data_id_to_index_;
  std::map<std::string, DictionarySetting, std::less<>> dictionary_settings_;
  uint32_t user_word_id_ = 0;
};

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_GENERATION_MODEL_H_
