#include "nlp/plimm/translit/hmm/hmm_translit_model.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "nlp/plimm/translit/hmm/content_provider_by_file_handle.h"
#include "tools/testing/files.h"
#include "tools/testing/temp_dir.h"

namespace translit {
namespace api {
namespace {

namespace proto = ::i18n_input::transliteration::proto;
using tolvane::device::mt::embedded::ResourceMap;
using tolvane::device::mt::embedded::StringFileHandle;

ResourceMap Handles(std::initializer_list<const char*> names) {
  ResourceMap map;
  for (const char* name : names) map[name] = std::make_shared<StringFileHandle>(name);
  return map;
}

TEST(HMMTranslitModelTest, BuildsTheFactoryConfigFromTheDirectoryOrTheHandles) {
  tools::TempDir with_scheme("hmm_translit_model_test");
  tools::WriteFile(with_scheme.path() / "data_scheme.jpg", "x");
  tools::TempDir without_scheme("hmm_translit_model_test");
  const std::string with_dir = with_scheme.path().string();
  const std::string without_dir = without_scheme.path().string();

  const struct {
    const char* name;
    TranslitModelConfig config;
    const char* model_dir;  // null: unset
    bool data_scheme;
  } kCases[] = {
      {"directory with a data scheme", {with_dir, {}}, with_dir.c_str(), true},
      {"directory without one", {without_dir, {}}, without_dir.c_str(), false},
      {"handles with a data scheme", {"", Handles({"data_scheme.jpg", "setting_scheme.jpg"})},
       nullptr, true},
      {"handles without one", {"", Handles({"setting_scheme.jpg"})}, nullptr, false},
      // The directory alone counts when both are given.
      {"directory and handles", {without_dir, Handles({"data_scheme.jpg"})}, without_dir.c_str(),
       false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const proto::TransliteratorFactoryConfig config =
        HMMTranslitModel::BuildFactoryConfig("zh", c.config);
    ASSERT_EQ(config.transliterator_config_size(), 1);
    const proto::TransliteratorConfig& model = config.transliterator_config(0);
    EXPECT_EQ(model.source_language(), "zh");
    EXPECT_EQ(model.target_language(), "en");
    EXPECT_EQ(model.transliterator_type(), proto::HMM_DECODER);
    const proto::HmmDecoderOptions& options = model.hmm_decoder_options();
    EXPECT_EQ(options.has_model_dir(), c.model_dir != nullptr);
    if (c.model_dir != nullptr) {
      EXPECT_EQ(options.model_dir(), c.model_dir);
    }
    EXPECT_EQ(options.has_data_scheme_file(), c.data_scheme);
    EXPECT_EQ(options.has_data_scheme_format(), c.data_scheme);
    if (c.data_scheme) {
      EXPECT_EQ(options.data_scheme_file(), "data_scheme.jpg");
      EXPECT_EQ(options.data_scheme_format(), "binary");
    }
    // Set explicitly, defaults included.
    EXPECT_TRUE(options.has_setting_scheme_format());
    EXPECT_TRUE(options.has_int_option());
    EXPECT_EQ(options.setting_scheme_file(), "setting_scheme.jpg");
    EXPECT_EQ(options.setting_scheme_format(), "binary");
    EXPECT_EQ(options.int_option(), 4);
  }
}

TEST(HMMTranslitModelTest, JoinsThePiecesOfTheBestCandidate) {
  const struct {
    const char* best;
    const char* joined;
  } kCases[] = {
      {"ni_ hao_", "nihao"}, {"ni hao", "nihao"}, {"a__", "a_"},      {"_", "_"},
      {"_ a_", "_a"},        {"   ", ""},        {" ni  hao_ ", "nihao"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(HMMTranslitModel::JoinCandidatePieces(c.best), c.joined) << c.best;
  }
}

TEST(ContentProviderByFileHandleTest, ServesTheHandlesBytesInPlace) {
  ResourceMap map = Handles({"setting_scheme.jpg"});
  map["null"] = nullptr;
  const ContentProviderByFileHandle provider(map);
  const absl::string_view bytes = provider.GetContent("setting_scheme.jpg");
  EXPECT_EQ(bytes, "setting_scheme.jpg");
  EXPECT_EQ(bytes.data(), map["setting_scheme.jpg"]->data());
  for (const char* absent : {"data_scheme.jpg", "null", ""}) {
    EXPECT_EQ(provider.GetContent(absent).data(), nullptr) << absent;
    EXPECT_EQ(provider.GetContent(absent).size(), 0u) << absent;
  }
}

}  // namespace
}  // namespace api
}  // namespace translit
