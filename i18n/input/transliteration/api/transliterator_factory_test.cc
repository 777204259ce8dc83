// The factory's loading and lookup rules, over a fake decoder wrapper that
// this test registers under the name of the DUAL_DECODER type (which no
// wrapper of the program has).
#include "i18n/input/transliteration/api/transliterator_factory.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "absl/strings/str_cat.h"
#include "i18n/input/transliteration/internal/decoder_wrapper_interface.h"
#include "tools/testing/files.h"
#include "tools/testing/log_capture.h"
#include "tools/testing/temp_dir.h"

namespace i18n_input {
namespace transliteration {
namespace {

// Answers "<source>-<target>/<model_dir>:<text>".
class FakeTransliterator : public TransliteratorInterface {
 public:
  // The prefix names the pair and the model directory, so the answer shows which config entry was
  // used: the prefix "ko-en/first" and the text "x" give "ko-en/first:x".
  explicit FakeTransliterator(std::string prefix) : prefix_(std::move(prefix)) {}
  std::string Transliterate(absl::string_view text) override {
    return absl::StrCat(prefix_, ":", text);
  }
  std::vector<Result> Transliterate(absl::string_view text, int k) override {
    // A k of zero or less gives no results; a larger k still gives just one, since the fake has a
    // single answer.
    if (k <= 0) return {};
    return {{Transliterate(text), 0.0f}};
  }

 private:
  const std::string prefix_;
};

// Loads every model whose model_dir is not "broken"; counts its instances.
class FakeWrapper : public DecoderWrapperInterface {
 public:
  // Records each construction in static members, because the factory creates the wrapper itself
  // and gives the tests no access to it.
  explicit FakeWrapper(const ContentProviderInterface* provider) {
    ++created;
    last_provider = provider;
  }
  bool AppendModel(const proto::TransliteratorConfig& config) override {
    if (!config.has_hmm_decoder_options() || config.hmm_decoder_options().model_dir() == "broken") {
      return false;
    }
    // A second model for the same pair would replace the directory stored here. An answer that
    // still names the first directory therefore shows that the factory never passed the duplicate
    // on.
    dirs_[absl::StrCat(config.source_language(), "-", config.target_language())] =
        config.hmm_decoder_options().model_dir();
    return true;
  }
  std::unique_ptr<TransliteratorInterface> CreateTransliterator(absl::string_view source,
                                                                absl::string_view target) override {
    const std::string pair = absl::StrCat(source, "-", target);
    // An unknown pair would get an empty directory here, but the factory asks only for pairs that
    // AppendModel accepted.
    return std::make_unique<FakeTransliterator>(absl::StrCat(pair, "/", dirs_[pair]));
  }

  // Shared by all tests in the process, so a test that checks the count must reset it first.
  static int created;
  // Compared by address only and never read through, since the provider it points to is destroyed
  // with its factory.
  static const ContentProviderInterface* last_provider;

 private:
  std::map<std::string, std::string> dirs_;
};
int FakeWrapper::created = 0;
const ContentProviderInterface* FakeWrapper::last_provider = nullptr;
REGISTER_DECODER_WRAPPER(FakeWrapper, "DualDecoderWrapper");

// Only the address of this provider matters: the fake wrapper never asks it for content.
class EmptyProvider : public ContentProviderInterface {
 public:
  absl::string_view GetContent(absl::string_view) const override { return {}; }
};

constexpr proto::TransliteratorType kFake = proto::DUAL_DECODER;

// The target is always "en", so the source alone tells the pairs of these tests apart. The
// directory "broken" yields a model that the fake wrapper refuses.
proto::TransliteratorConfig Model(const std::string& source, const std::string& dir,
                                  proto::TransliteratorType type = kFake) {
  proto::TransliteratorConfig config;
  config.set_source_language(source);
  config.set_target_language("en");
  config.set_transliterator_type(type);
  // The mutable accessor also marks the decoder options as present, which FakeWrapper::AppendModel
  // requires.
  config.mutable_hmm_decoder_options()->set_model_dir(dir);
  return config;
}

proto::TransliteratorFactoryConfig Config(std::vector<proto::TransliteratorConfig> models) {
  proto::TransliteratorFactoryConfig config;
  // Entries keep the order of the argument, which the tests rely on because the factory's handling
  // of duplicates depends on it.
  for (auto& model : models) *config.add_transliterator_config() = std::move(model);
  return config;
}

proto::TransliteratorOptions Request(const std::string& source,
                                     proto::TransliteratorType type = kFake) {
  proto::TransliteratorOptions options;
  options.set_source_language(source);
  options.set_target_language("en");
  options.set_transliterator_type(type);
  return options;
}

// What the factory's transliterator answers for "x", or "<none>".
std::string Answer(TransliteratorFactory& factory, const proto::TransliteratorOptions& options) {
  // The transliterator is destroyed on return, so it cannot outlive the factory it came from.
  std::unique_ptr<TransliteratorInterface> transliterator = factory.CreateTransliterator(options);
  return transliterator == nullptr ? "<none>" : transliterator->Transliterate("x");
}

// Four entries of one type share one wrapper. The first "ko" and "zh" load, the second "ko" is
// skipped as a duplicate with an error, and "ja" is refused by the wrapper with only an info line.
// The factory is still created.
TEST(TransliteratorFactoryTest, LoadsEachPairOnceWithOneWrapperPerType) {
  FakeWrapper::created = 0;
  tools::LogCapture log;
  std::unique_ptr<TransliteratorFactory> factory =
      TransliteratorFactory::Create(Config({Model("ko", "first"), Model("zh", "z"),
                                            Model("ko", "second"), Model("ja", "broken")}),
                                    nullptr);
  ASSERT_NE(factory, nullptr);
  EXPECT_EQ(FakeWrapper::created, 1);
  EXPECT_EQ(FakeWrapper::last_provider, nullptr);
  // The expected text includes the directory "second", which shows that the later entry was the
  // one skipped, and the count of 1 that no other entry was reported as a duplicate.
  EXPECT_EQ(log.Count(google::GLOG_ERROR,
                      "We already have the transliterator for the language pair: (ko,en), so "
                      "skip this model: source_language: \"ko\" target_language: \"en\" "
                      "transliterator_type: 3 hmm_decoder_options { model_dir: \"second\""),
            1);
  EXPECT_TRUE(log.Contains(google::GLOG_INFO,
                           "Fail to load the model for the language pair: (ja,en) and type: 3"));

  // Each row gives a request, the expected answer and the error that must be logged; a null error
  // means the log is not checked. The "ko" request for HMM_DECODER finds the pair but not the
  // type, so its message ends with the type number, while "ja" and "fr" fail already at the pair.
  const struct {
    proto::TransliteratorOptions options;
    const char* answer;
    const char* error;
  } kCases[] = {
      {Request("ko"), "ko-en/first:x", nullptr},
      {Request("ko", proto::UNKNOWN), "ko-en/first:x", nullptr},
      {Request("zh"), "zh-en/z:x", nullptr},
      {Request("ko", proto::HMM_DECODER), "<none>",
       "Fail to find the decoder wrappers for the language pair: (ko,en) with the "
       "transliterator type: 1"},
      // A pair whose model failed is not held.
      {Request("ja"), "<none>", "Fail to find the decoder wrappers for the language pair: (ja,en)"},
      {Request("fr"), "<none>", "Fail to find the decoder wrappers for the language pair: (fr,en)"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.options.source_language());
    // Without this, an error logged by an earlier row or by the load could satisfy the check of a
    // later row.
    log.Clear();
    EXPECT_EQ(Answer(*factory, c.options), c.answer);
    if (c.error != nullptr) {
      EXPECT_TRUE(log.Contains(google::GLOG_ERROR, c.error));
    }
  }
}

// The refused first entry is not remembered as loaded, so the second "ko" entry is tried on the
// same wrapper instead of being skipped, and the answer carries its directory.
TEST(TransliteratorFactoryTest, AModelThatFailedMayLoadFromALaterEntry) {
  std::unique_ptr<TransliteratorFactory> factory =
      TransliteratorFactory::Create(Config({Model("ko", "broken"), Model("ko", "good")}), nullptr);
  ASSERT_NE(factory, nullptr);
  EXPECT_EQ(Answer(*factory, Request("ko")), "ko-en/good:x");
}

// The "ko" entry comes first and loads, so the null result shows that one type without a wrapper
// discards the models already loaded too. UNKNOWN acts as a wildcard in a request but is not
// accepted as the type of a configured model.
TEST(TransliteratorFactoryTest, ATypeWithoutAWrapperFailsTheWholeFactory) {
  const struct {
    proto::TransliteratorType type;
    const char* error;
  } kCases[] = {
      {proto::FST_DECODER, "Fail to find the decoder wrapper type name for the type: 2"},
      {proto::UNKNOWN, "Fail to find the decoder wrapper type name for the type: 0"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.error);
    tools::LogCapture log;
    EXPECT_EQ(TransliteratorFactory::Create(Config({Model("ko", "d"), Model("zh", "d", c.type)}),
                                            nullptr),
              nullptr);
    // Three errors are expected for one failure: the reason the wrapper could not be created, then
    // the type from LoadModels, then the general message from Create.
    EXPECT_TRUE(log.Contains(google::GLOG_ERROR, c.error));
    EXPECT_TRUE(log.Contains(google::GLOG_ERROR, absl::StrCat("Create the decoder wrapper fail, "
                                                              "transliterator type: ",
                                                              static_cast<int>(c.type))));
    EXPECT_TRUE(log.Contains(google::GLOG_ERROR, "Fail to load the models in the config."));
  }
}

// A config with no entries is not a failure: it gives a working factory that finds nothing for any
// request.
TEST(TransliteratorFactoryTest, AnEmptyConfigLoadsNothingAndTheProviderReachesTheWrappers) {
  std::unique_ptr<TransliteratorFactory> empty =
      TransliteratorFactory::Create(proto::TransliteratorFactoryConfig(), nullptr);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(Answer(*empty, Request("ko")), "<none>");

  auto provider = std::make_unique<EmptyProvider>();
  // The address is taken before the provider is moved into the factory, and is used afterwards
  // only for comparison.
  const ContentProviderInterface* const raw = provider.get();
  std::unique_ptr<TransliteratorFactory> factory =
      TransliteratorFactory::Create(Config({Model("ko", "d")}), std::move(provider));
  ASSERT_NE(factory, nullptr);
  EXPECT_EQ(FakeWrapper::last_provider, raw);
}

TEST(TransliteratorFactoryTest, CreatesFromAConfigFile) {
  tools::TempDir dir("transliterator_factory_test");
  const std::string good = (dir.path() / "good.pb").string();
  const std::string bad = (dir.path() / "bad.pb").string();
  tools::WriteFile(good, Config({Model("ko", "d")}).SerializeAsString());
  // This file exists and can be read but does not parse, so it takes the second error path of
  // Create; the missing file below takes the first.
  tools::WriteFile(bad, "\xff\xff\xff");

  std::unique_ptr<TransliteratorFactory> factory = TransliteratorFactory::Create(good);
  ASSERT_NE(factory, nullptr);
  EXPECT_EQ(Answer(*factory, Request("ko")), "ko-en/d:x");

  for (const std::string& path : {bad, (dir.path() / "missing.pb").string()}) {
    tools::LogCapture log;
    EXPECT_EQ(TransliteratorFactory::Create(path), nullptr);
    // Both failures log the same text up to "because" and differ only in the reason after it, so
    // one check serves both. The count of 1 also shows that a failed load from a file is reported
    // just once under its path.
    EXPECT_EQ(log.Count(google::GLOG_ERROR,
                        "Fail to load the models from the config file: " + path + ", because"),
              1);
  }
}

}  // namespace
}  // namespace transliteration
}  // namespace i18n_input
