/*
 * Writes the default fixture to a temporary folder, enrols both schemes from their files, and then
 * asks the managers for the models and the decoder setting, so that writer and loaders are checked
 * against each other.
 */
#include "i18n/input/engine/hmm/internal/decoder/testing/engine_fixture.h"

#include <string>

#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/internal/storage/data_manager.h"
#include "i18n/input/engine/hmm/internal/storage/setting_manager.h"
#include "i18n/input/transliteration/internal/scheme_file_utils.h"
#include "tools/testing/temp_dir.h"

namespace i18n_input::engine::hmm::testing {
namespace {

// Every file the fixture names is read back by the data manager, and the
// setting scheme enrols with the decoder setting's limits.
TEST(EngineFixtureTest, WritesDataTheManagersLoad) {
  // Declared before the managers and so destroyed after them: the folder outlives whatever they
  // loaded from it.
  tools::TempDir temp("engine_fixture");
  const std::string dir = temp.path().string();
  EngineFixture fixture = DefaultEngineFixture();
  ASSERT_TRUE(WriteEngineFixture(dir, &fixture).ok());

  DataManager data_manager;
  SettingManager setting_manager;
  // The folder is passed again as the base for the relative locations in the data scheme.
  ASSERT_TRUE(EnrollDataSchemeFromFile(dir + "/" + kFixtureDataScheme,
                                       BINARY_SCHEME_FILE, dir, &data_manager));
  ASSERT_TRUE(EnrollSettingSchemeFromFile(dir + "/" + kFixtureSettingScheme,
                                          BINARY_SCHEME_FILE, "", "user", &setting_manager));
  for (const char* id : {kFixtureTokenDictionary, kFixtureDictionary, kFixtureLanguageModel}) {
    // The holder and the model inside it are checked separately; the first check must stop the
    // test, since the second dereferences the holder.
    ScopedTaggedRefcountedPtr<DataModelInterface> model(data_manager.RefAndGetDataModel(id));
    ASSERT_NE(model, nullptr) << id;
    EXPECT_NE(model->get(), nullptr) << id;
  }
  // Engine id and user must match those of the enrolment: the id comes from the fixture's default,
  // the user from the call above.
  ScopedTaggedRefcountedPtr<std::string> setting(
      setting_manager.RefAndGetSetting(kFixtureEngineId, "user", proto::DECODER_SETTING));
  ASSERT_NE(setting, nullptr);
  proto::DecoderSetting decoder;
  // The setting is held as serialized bytes and has to be parsed before its limits can be
  // compared.
  ASSERT_TRUE(decoder.ParseFromString(*setting->get()));
  EXPECT_EQ(decoder.max_input_length(), 64);
  EXPECT_EQ(decoder.viterbi_nbest(), 4);
}

}  // namespace
}  // namespace i18n_input::engine::hmm::testing
