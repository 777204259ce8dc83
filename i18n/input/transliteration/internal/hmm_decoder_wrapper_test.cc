// The HMM decoder wrapper and its transliterators on the engine fixture
// (a tiny pair written by the project's writers): enrolment from a folder
// and through a content provider, and what one transliteration answers.
#include "i18n/input/transliteration/internal/hmm_decoder_wrapper.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "absl/strings/str_cat.h"
#include "gmock/gmock.h"
#include "i18n/input/engine/hmm/internal/decoder/testing/engine_fixture.h"
#include "i18n/input/engine/hmm/internal/storage/data_manager.h"
#include "i18n/input/transliteration/internal/hmm_decoder_transliterator.h"
#include "tools/testing/files.h"
#include "tools/testing/log_capture.h"
#include "tools/testing/temp_dir.h"

namespace i18n_input {
namespace transliteration {
namespace {

namespace fixture = ::i18n_input::engine::hmm::testing;

// Serves the files of a folder, read once.
class FolderProvider : public ContentProviderInterface {
 public:
  // Reads each file into memory here, so the folder is not touched again once the provider stands.
  // The names are kept as given and become the keys that GetContent looks up, and therefore must
  // match the names the provider is later asked for.
  FolderProvider(const std::filesystem::path& dir, const std::vector<std::string>& names) {
    for (const std::string& name : names) files_[name] = tools::ReadFile(dir / name);
  }
  // The view points into a string that `files_` owns and that nothing changes after the
  // constructor, so it stays valid as long as the provider does. A name that is not in the map
  // gives an empty view, the same answer as for a file with no bytes.
  absl::string_view GetContent(absl::string_view name) const override {
    const auto it = files_.find(std::string(name));
    return it == files_.end() ? absl::string_view() : absl::string_view(it->second);
  }

 private:
  std::map<std::string, std::string> files_;
};

// Bare names without a folder: the provider tests pass an empty model directory, so the provider
// must know the files by these names alone.
const std::vector<std::string> kFixtureFiles = {
    fixture::kFixtureDataScheme, fixture::kFixtureSettingScheme, fixture::kFixtureTokenDictionary,
    fixture::kFixtureDictionary, fixture::kFixtureLanguageModel};

// A complete configuration for the pair (xx,en). Tests that need a broken one change a single
// field of a copy, so that a refusal can only come from that field.
proto::TransliteratorConfig Config(const std::string& model_dir) {
  proto::TransliteratorConfig config;
  config.set_source_language("xx");
  config.set_target_language("en");
  config.set_transliterator_type(proto::HMM_DECODER);
  proto::HmmDecoderOptions* options = config.mutable_hmm_decoder_options();
  options->set_model_dir(model_dir);
  options->set_data_scheme_file(fixture::kFixtureDataScheme);
  options->set_setting_scheme_file(fixture::kFixtureSettingScheme);
  return config;
}

class HmmDecoderWrapperTest : public ::testing::Test {
 protected:
  HmmDecoderWrapperTest() : dir_("hmm_decoder_wrapper_test") {}

  // Writes the default fixture with `setting` as its decoder setting.
  void WriteFixture(const engine::hmm::proto::DecoderSetting& setting) {
    // Starts from a fresh default pair on each call, so only the decoder setting differs between
    // tests. The assertion ends this helper alone, not the calling test, though the test is still
    // marked as failed.
    fixture::EngineFixture pair = fixture::DefaultEngineFixture();
    pair.decoder_setting = setting;
    ASSERT_TRUE(fixture::WriteEngineFixture(dir_.path().string(), &pair).ok());
  }

  std::string dir() const { return dir_.path().string(); }

  tools::TempDir dir_;
};

TEST_F(HmmDecoderWrapperTest, TransliteratesFromAFolderAndThroughAProvider) {
  WriteFixture(fixture::FixtureDecoderSetting());
  HmmDecoderWrapper from_folder(nullptr);
  ASSERT_TRUE(from_folder.AppendModel(Config(dir())));
  FolderProvider provider(dir_.path(), kFixtureFiles);
  HmmDecoderWrapper from_provider(&provider);
  ASSERT_TRUE(from_provider.AppendModel(Config("")));

  // Both wrappers go through the same checks, so reading from the folder and reading through the
  // provider must give equal answers.
  for (HmmDecoderWrapper* wrapper : {&from_folder, &from_provider}) {
    std::unique_ptr<TransliteratorInterface> transliterator =
        wrapper->CreateTransliterator("xx", "en");
    const struct {
      const char* text;
      const char* best;
    } kCases[] = {
        {"nihao", "hello"},
        {"ni", "you"},
        {"", ""},
        {"   ", ""},
    };
    for (const auto& c : kCases) {
      EXPECT_EQ(transliterator->Transliterate(c.text), c.best) << c.text;
    }
    // The same engine serves any number of transliterations, each from an
    // empty input; spaces add no input step.
    transliterator->Transliterate("ni   hao");
    // The interface does not offer the engine, so the cast relies on the wrapper making an
    // HmmDecoderTransliterator.
    auto* hmm = static_cast<HmmDecoderTransliterator*>(transliterator.get());
    // The text has 8 characters, 3 of them spaces. The range ends at 5, the 2 letters of "ni" plus
    // the 3 of "hao".
    EXPECT_EQ(hmm->engine()->GetDecodingRange(), (engine::lib::lattice::Range{0, 5}));
    EXPECT_EQ(transliterator->Transliterate("hao"), "good");

    // A limit of zero or less asks for no results and gets an empty list, even though the text has
    // answers.
    EXPECT_TRUE(transliterator->Transliterate("nihao", 0).empty());
    EXPECT_TRUE(transliterator->Transliterate("nihao", -1).empty());
    // 100 is only an upper bound. At least two results are required here so that the limit of 1
    // below really cuts something off.
    const std::vector<Result> all = transliterator->Transliterate("nihao", 100);
    ASSERT_GE(all.size(), 2u);
    EXPECT_EQ(all[0].text, "hello");
    // A smaller limit must shorten the list without changing its head: the best text and its score
    // stay the same.
    const std::vector<Result> one = transliterator->Transliterate("nihao", 1);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].text, all[0].text);
    EXPECT_EQ(one[0].score, all[0].score);
  }
}

TEST_F(HmmDecoderWrapperTest, TheInputLengthLimitRefusesTheWholeText) {
  engine::hmm::proto::DecoderSetting setting = fixture::FixtureDecoderSetting();
  // "hao" has 3 letters and just fits. "nihao" has 5 and is answered with "", not with a result
  // for its first 3 letters.
  setting.set_max_input_length(3);
  WriteFixture(setting);
  HmmDecoderWrapper wrapper(nullptr);
  ASSERT_TRUE(wrapper.AppendModel(Config(dir())));
  std::unique_ptr<TransliteratorInterface> transliterator =
      wrapper.CreateTransliterator("xx", "en");
  EXPECT_EQ(transliterator->Transliterate("hao"), "good");
  EXPECT_EQ(transliterator->Transliterate("nihao"), "");
  // Nothing of the refused text stays in the engine.
  EXPECT_EQ(transliterator->Transliterate("ni"), "you");
}

TEST_F(HmmDecoderWrapperTest, AnEngineWithoutLimitsOrSettingsAnswersNothing) {
  // Each row takes one thing away from the default fixture. The lambdas capture nothing, which is
  // what lets them convert to the plain function pointer.
  const struct {
    const char* name;
    void (*change)(fixture::EngineFixture*);
  } kCases[] = {
      {"input length", [](auto* f) { f->decoder_setting.clear_max_input_length(); }},
      {"input in-edges", [](auto* f) { f->decoder_setting.clear_input_lattice_max_in_edges(); }},
      {"token in-edges", [](auto* f) { f->decoder_setting.clear_token_lattice_max_in_edges(); }},
      {"state in-edges", [](auto* f) { f->decoder_setting.clear_state_lattice_max_in_edges(); }},
      // The engine never initializes.
      {"no decoder setting", [](auto* f) { f->has_decoder_setting = false; }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    fixture::EngineFixture pair = fixture::DefaultEngineFixture();
    c.change(&pair);
    ASSERT_TRUE(fixture::WriteEngineFixture(dir(), &pair).ok());
    HmmDecoderWrapper wrapper(nullptr);
    // Enrolment and the making of the transliterator still succeed for these settings; what is
    // absent shows only in the empty answers below.
    ASSERT_TRUE(wrapper.AppendModel(Config(dir())));
    std::unique_ptr<TransliteratorInterface> transliterator =
        wrapper.CreateTransliterator("xx", "en");
    EXPECT_EQ(transliterator->Transliterate("nihao"), "");
    EXPECT_TRUE(transliterator->Transliterate("nihao", 4).empty());
  }
}

TEST_F(HmmDecoderWrapperTest, RefusesModelsItCannotEnrol) {
  WriteFixture(fixture::FixtureDecoderSetting());
  proto::TransliteratorConfig no_options = Config(dir());
  no_options.clear_hmm_decoder_options();
  proto::TransliteratorConfig no_settings = Config(dir());
  // The suffix is one that stands for the binary form, so the row is about a file that does not
  // exist and not about an unknown format.
  no_settings.mutable_hmm_decoder_options()->set_setting_scheme_file("missing.jpg");
  proto::TransliteratorConfig text_scheme = Config(dir());
  // The file on disk stays in binary form; only the declared format changes, and that is enough
  // for a refusal.
  text_scheme.mutable_hmm_decoder_options()->set_data_scheme_format("text");

  const struct {
    const char* name;
    const proto::TransliteratorConfig* config;
    const char* error;
  } kCases[] = {
      {"no options", &no_options,
       "Fail to load the hmm decoder model for the language pair: (xx,en), because it doesn't "
       "have hmm_decoder_options."},
      {"no setting scheme", &no_settings,
       "Failed to enroll the hmm decoder for the language pair: (xx,en)."},
      {"a text data scheme", &text_scheme,
       "Failed to enroll the hmm decoder for the language pair: (xx,en)."},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // A new capture for each row, so an error logged by an earlier row cannot satisfy this one.
    // The last two rows expect the same text.
    tools::LogCapture log;
    HmmDecoderWrapper wrapper(nullptr);
    EXPECT_FALSE(wrapper.AppendModel(*c.config));
    EXPECT_TRUE(log.Contains(google::GLOG_ERROR, c.error));
  }

  // Through a provider that lacks a data file the scheme names.
  FolderProvider partial(dir_.path(), {fixture::kFixtureDataScheme, fixture::kFixtureSettingScheme,
                                       fixture::kFixtureTokenDictionary});
  // The dictionary and the language model are left out. The refusal comes from AppendModel itself,
  // before a transliterator is asked for.
  HmmDecoderWrapper wrapper(&partial);
  EXPECT_FALSE(wrapper.AppendModel(Config("")));
}

TEST_F(HmmDecoderWrapperTest, WithoutADataSchemeOnlyTheSettingsAreEnrolled) {
  WriteFixture(fixture::FixtureDecoderSetting());
  proto::TransliteratorConfig config = Config("");
  // With no data scheme named, AppendModel succeeds on the settings alone, and the gap shows up
  // when a transliterator is requested.
  config.mutable_hmm_decoder_options()->clear_data_scheme_file();
  FolderProvider provider(dir_.path(), kFixtureFiles);
  HmmDecoderWrapper wrapper(&provider);
  ASSERT_TRUE(wrapper.AppendModel(config));
  EXPECT_FALSE(
      wrapper.engine_factory()->GetDataManager()->IsDataEnrolled(fixture::kFixtureDictionary));
  // An engine without the dictionaries its settings name would answer
  // nothing: no transliterator is made, and the error names what is missing.
  EXPECT_EQ(wrapper.CreateTransliterator("xx", "en"), nullptr);
  // Same request as above, through the call that returns the reason instead of a null pointer.
  const absl::StatusOr<std::unique_ptr<TransliteratorInterface>> transliterator =
      wrapper.CreateTransliteratorOrError("xx", "en");
  ASSERT_FALSE(transliterator.ok());
  EXPECT_THAT(std::string(transliterator.status().message()),
              ::testing::HasSubstr(absl::StrCat("No data is enrolled under the data id \"",
                                                fixture::kFixtureDictionary, "\"")));
}

}  // namespace
}  // namespace transliteration
}  // namespace i18n_input
