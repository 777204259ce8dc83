// A test fixture over a generation model: a data manager and a setting
// manager, static dictionaries enrolled from plain entries in a fresh
// temporary directory, and the model built and refreshed over them.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TESTING_GENERATION_MODEL_FIXTURE_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TESTING_GENERATION_MODEL_FIXTURE_H_

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "i18n/input/engine/hmm/internal/storage/data_manager.h"
#include "i18n/input/engine/hmm/internal/storage/generation_model.h"
#include "i18n/input/engine/hmm/internal/storage/setting_manager.h"
#include "i18n/input/engine/hmm/internal/storage/testing/generation_model_data.h"
#include "tools/testing/temp_dir.h"

namespace i18n_input::engine::hmm {

class GenerationModelFixture : public ::testing::Test {
 protected:
  static constexpr char kEngine[] = "en-xx";
  static constexpr char kUser[] = "default_user_id";

  GenerationModelFixture() : dir_("generation_model_test") {}

  // Enrols the dictionaries and names them, in order, in the decoding
  // dictionary data setting.
  void SetDictionaries(const std::vector<generation_model_data::DictionarySpec>& specs) {
    for (const auto& spec : specs) {
      ASSERT_TRUE(generation_model_data::EnrollDictionary(spec, dir_.path(), &data_))
          << spec.data_id;
    }
    SetDataSetting(generation_model_data::DataSettingOf(specs).SerializeAsString());
  }
  void SetDataSetting(const std::string& bytes) {
    ASSERT_TRUE(
        settings_.EnrollSetting(kEngine, kUser, proto::DECODING_DICTIONARY_DATA_SETTING, bytes));
  }
  void SetGenerationSetting(const proto::GenerationModelSetting& setting) {
    SetGenerationSetting(setting.SerializeAsString());
  }
  void SetGenerationSetting(const std::string& bytes) {
    ASSERT_TRUE(settings_.EnrollSetting(kEngine, kUser, proto::GENERATION_MODEL_SETTING, bytes));
  }
  // A refreshed model over what is enrolled.
  std::unique_ptr<GenerationModel> NewModel() {
    auto model = std::make_unique<GenerationModel>(&data_, &settings_, kEngine, kUser,
                                                   proto::DECODING_DICTIONARY_DATA_SETTING);
    model->RefreshData();
    return model;
  }

  tools::TempDir dir_;
  DataManager data_;
  SettingManager settings_;
};

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TESTING_GENERATION_MODEL_FIXTURE_H_
