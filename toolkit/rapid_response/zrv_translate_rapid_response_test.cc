/*
 * Runs updates of the rule files against a ZRVRemoteConfig with no service behind it, inside a
 * test app environment, and checks the files and the DictSpec that result. Values reach the
 * configuration through a cache file that Activate writes, a defaults file in the bundle, or
 * setConfigDefaultBase64ValuesWithNmt. The fetching switch is process-wide, so the fixture turns
 * it on before and after each of its tests. The last test covers the base64 decoder alone and
 * needs no fixture.
 */
#include "toolkit/rapid_response/zrv_translate_rapid_response.h"

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/dispatch/dispatch.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/user_defaults.h"
#include "platform/http/http_fetcher.h"
#include "tools/testing/app_environment.h"
#include "tools/testing/files.h"
#include "tools/testing/log_capture.h"

namespace {

namespace fs = std::filesystem;
using tools::ReadFile;
using tools::WriteFile;
using translating::offline::service::DictSpec;

class ZRVRapidResponseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // No service is configured: a fetch ends at once with a configuration
    // error, and values come from the cache and the defaults.
    config_ = ZRVRemoteConfig::init(
        std::make_shared<ZRVOstrandInstallationsRestClient>(platform::HTTPFetcherService::Create(),
                                                            nullptr),
        std::make_shared<ZRVConfigFetchHTTPClient>(platform::HTTPFetcherService::Create(), nullptr),
        nullptr);
    // The address of this object identifies the observer when it is removed. The callback uses the
    // fixture, so TearDown must remove it before the fixture goes away.
    observer_ = std::make_shared<int>(0);
    platform::NotificationCenter::defaultCenter().addObserver(
        observer_, "", config_.get(), [this](const platform::Notification&) { ++notifications_; });
    ZRVTranslateRapidResponse::setRapidResponseFetchingEnabled(true);
    // Only a path so far; UnwritableDirectoryFails relies on that to put a plain file there.
    dictionary_ = root_ / "dict.de_en_25";
  }

  void TearDown() override {
    // A fetch left running could still notify, so it has to end before the observer is removed.
    WaitIdle();
    platform::NotificationCenter::defaultCenter().removeObserver(observer_.get());
    ZRVTranslateRapidResponse::setRapidResponseFetchingEnabled(true);
  }

  void WaitIdle() {
    ASSERT_TRUE(platform::RunMainLoopUntil([&] { return !config_->isFetchInProgress(); },
                                           std::chrono::seconds(20)));
  }

  // Activates `values` (unquoted) through a fresh cache.
  void Activate(const std::map<std::string, std::string>& values) {
    ZRVConfigDictionary content;
    // Cached values are JSON texts, so dump adds the quotes: bm10 is stored as "bm10", quotes
    // included.
    for (const auto& [key, value] : values) content[key] = nlohmann::json(value).dump();
    WriteFile(ZRVRemoteConfig::pathForConfig(),
              ZRVConfigContent(content, std::chrono::system_clock::now()).JSONData());
    // The fetch itself fails for want of a service, but the call makes the cached values active.
    config_->fetchAndActivate();
    WaitIdle();
    // Reset last, so that a test counts only what its own calls set off.
    notifications_ = 0;
  }

  ZRVTranslateRapidResponse Direction(const std::string& language = "de", bool to_english = true) {
    return ZRVTranslateRapidResponse(language, to_english, dictionary_, config_);
  }

  // Old contents under all three names make a removal or a skipped kind visible afterwards.
  void WriteStaleFiles(const ZRVTranslateRapidResponse& rr) {
    for (int kind = 0; kind < 3; ++kind) WriteFile(rr.pathURLForKind(kind), "stale");
  }

  // Members are built in declaration order, and root_ and defaults_ are taken from env_, which
  // therefore has to come first.
  tools::ScopedAppEnvironment env_{"zrv_rapid_response"};  // undone last
  const fs::path root_ = env_.root();
  fs::path dictionary_;
  std::shared_ptr<platform::UserDefaults> defaults_ = env_.defaults();
  std::shared_ptr<ZRVRemoteConfig> config_;
  std::shared_ptr<int> observer_;
  std::atomic<int> notifications_{0};
};

TEST_F(ZRVRapidResponseTest, NamesPerDirection) {
  struct Case {
    std::string language;
    bool to_english;
    std::string pair;
  } cases[] = {{"de", true, "de_en"}, {"de", false, "en_de"}, {"he", true, "iw_en"},
               {"he", false, "en_iw"}, {"zh", true, "zh_en"}};
  for (const Case& c : cases) {
    ZRVTranslateRapidResponse rr = Direction(c.language, c.to_english);
    EXPECT_EQ(rr.languagePair(), c.pair);
    EXPECT_EQ(rr.fileNameForKind(0), "nmt_rapid_response_" + c.pair + ".pb.bin");
    EXPECT_EQ(rr.fileNameForKind(1), "fallback_to_pb_" + c.pair + ".pb.bin");
    EXPECT_EQ(rr.fileNameForKind(2), "stt_rapid_response_" + c.pair + ".pb.bin");
    EXPECT_EQ(rr.remoteConfigKeyForKind(0), "nl_translate_rapid_response_nmt_" + c.pair);
    EXPECT_EQ(rr.remoteConfigKeyForKind(1), "nl_translate_rapid_response_pbmt_" + c.pair);
    EXPECT_EQ(rr.remoteConfigKeyForKind(2), "nl_translate_rapid_response_stt_" + c.pair);
    EXPECT_EQ(rr.pathURLForKind(1), dictionary_ / rr.fileNameForKind(1));
  }
  // In a context: the language's dictionary directory.
  ZRVTranslateRapidResponse hebrew("he", true, ZRVContext::defaultContext(), config_);
  // The directory is named en_iw while the files are named iw_en: the direction shows in the file
  // names only.
  EXPECT_EQ(hebrew.modelDictionaryURL(), root_ / "data" / "Application Support" /
                                             "com.norvale.zarvo.nl.translate" /
                                             "en_iw___ZARVO_DEFAULT" / "dict.en_iw_25");
  EXPECT_EQ(hebrew.fileNameForKind(0), "nmt_rapid_response_iw_en.pb.bin");
}

TEST_F(ZRVRapidResponseTest, EmptyConfigurationRemovesAllFiles) {
  ZRVTranslateRapidResponse rr = Direction();
  WriteStaleFiles(rr);
  // Every value is empty, and a removal that works counts as up to date, hence true.
  EXPECT_TRUE(rr.updateRapidResponseFiles());
  for (int kind = 0; kind < 3; ++kind) EXPECT_FALSE(fs::exists(rr.pathURLForKind(kind)));
  DictSpec spec;
  rr.updateDictSpec(&spec);
  EXPECT_FALSE(spec.has_nmt_rapid_response_file());
  EXPECT_FALSE(spec.has_fallback_to_pb_file());
  EXPECT_FALSE(spec.has_stt_rapid_response_file());
}

TEST_F(ZRVRapidResponseTest, NeuralValueOnlyWritesOneFile) {
  ZRVTranslateRapidResponse rr = Direction();
  Activate({{"nl_translate_rapid_response_nmt_de_en", "AAEC/w=="}});
  WriteStaleFiles(rr);
  EXPECT_TRUE(rr.updateRapidResponseFiles());
  // The bytes include a zero, so the expected string needs its length given. AAEC/w== has six data
  // characters, 36 bits: four bytes and four zero bits left over.
  EXPECT_EQ(ReadFile(rr.pathURLForKind(0)), std::string("\x00\x01\x02\xff", 4));
  EXPECT_FALSE(fs::exists(rr.pathURLForKind(1)));
  EXPECT_FALSE(fs::exists(rr.pathURLForKind(2)));

  DictSpec spec;
  spec.set_stt_rapid_response_file("kept");  // fields of missing files stay as they are
  rr.updateDictSpec(&spec);
  EXPECT_EQ(spec.nmt_rapid_response_file(), (dictionary_ / "nmt_rapid_response_de_en.pb.bin").string());
  EXPECT_FALSE(spec.has_fallback_to_pb_file());
  EXPECT_EQ(spec.stt_rapid_response_file(), "kept");

  // The other direction of the same directory is untouched.
  ZRVTranslateRapidResponse from_english = Direction("de", false);
  // This direction has no values, so its update goes the removal way, but for en_de names, which
  // are different paths from the de_en ones.
  EXPECT_TRUE(from_english.updateRapidResponseFiles());
  EXPECT_TRUE(fs::exists(rr.pathURLForKind(0)));
}

TEST_F(ZRVRapidResponseTest, BundledDefaultsServeAndAFetchStarts) {
  WriteFile(root_ / "bundle" / "ZarvoTranslate_resource.bundle" /
                "generated_rapid_response_client_defaults.json",
            R"({"nl_translate_rapid_response_pbmt_de_en": "cGJtdA==",
                "nl_translate_rapid_response_stt_de_en": "c3R0",
                "unrelated": 5})");
  ZRVTranslateRapidResponse rr = Direction();
  auto defaults = rr.rapidResponseDefaults();
  ASSERT_TRUE(defaults.has_value());
  // The number under "unrelated" is dropped, as only string entries are kept.
  EXPECT_EQ(defaults->size(), 2u);

  EXPECT_TRUE(rr.updateRapidResponseFiles());
  EXPECT_FALSE(fs::exists(rr.pathURLForKind(0)));
  EXPECT_EQ(ReadFile(rr.pathURLForKind(1)), "pbmt");
  EXPECT_EQ(ReadFile(rr.pathURLForKind(2)), "stt");
  WaitIdle();
  EXPECT_GT(notifications_.load(), 0);  // the fetch ran (and failed: nothing configured)

  // Active values win over the defaults.
  Activate({{"nl_translate_rapid_response_stt_de_en", "bmV3"}});
  EXPECT_TRUE(rr.updateRapidResponseFiles());
  EXPECT_EQ(ReadFile(rr.pathURLForKind(2)), "new");
}

TEST_F(ZRVRapidResponseTest, FetchingSwitchedOffUsesActiveValuesOnly) {
  WriteFile(root_ / "bundle" / "ZarvoTranslate_resource.bundle" /
                "generated_rapid_response_client_defaults.json",
            R"({"nl_translate_rapid_response_pbmt_de_en": "cGJtdA=="})");
  Activate({{"nl_translate_rapid_response_nmt_de_en", "bm10"}});
  ZRVTranslateRapidResponse::setRapidResponseFetchingEnabled(false);
  ZRVTranslateRapidResponse rr = Direction();
  EXPECT_TRUE(rr.updateRapidResponseFiles());
  EXPECT_FALSE(config_->isFetchInProgress());
  // The condition never holds, so the loop runs for the full 50 ms and a late notification would
  // be counted.
  platform::RunMainLoopUntil([] { return false; }, std::chrono::milliseconds(50));
  EXPECT_EQ(notifications_.load(), 0);
  // Switching off fetching also keeps the bundled defaults out, which is why no Pbmt file is
  // written although the bundle has a value for it.
  EXPECT_TRUE(config_->defaultConfig().empty());
  EXPECT_EQ(ReadFile(rr.pathURLForKind(0)), "nmt");
  EXPECT_FALSE(fs::exists(rr.pathURLForKind(1)));
}

TEST_F(ZRVRapidResponseTest, InvalidValueRemovesTheFileAndStops) {
  // This makes 5592407 groups, 22369628 characters, four more than the length check lets through.
  // The text is otherwise valid base64, so only its size can cause the rejection.
  const std::string oversized((kZRVRapidResponseMaxFileSize / 3 + 2) * 4, 'A');
  for (const std::string& value :
       {std::string("abc"), std::string("ab=c"), std::string("!!!!"), std::string("YQ"),
        std::string("YR=="), std::string("YQ==\n"), std::string("Y Q="), oversized}) {
    ZRVTranslateRapidResponse rr = Direction();
    Activate({{"nl_translate_rapid_response_nmt_de_en", value}});
    WriteStaleFiles(rr);
    // Started after Activate, so it holds the lines of the update alone.
    tools::LogCapture log;
    // The message shows at most ten characters because the oversized value has over 22 million.
    EXPECT_FALSE(rr.updateRapidResponseFiles()) << value.substr(0, 10);
    EXPECT_FALSE(fs::exists(rr.pathURLForKind(0))) << value.substr(0, 10);
    EXPECT_TRUE(fs::exists(rr.pathURLForKind(1)));  // later kinds are not updated
    EXPECT_EQ(log.LinesContaining("I-ZRV008002").size(), 1u);
    DictSpec spec;
    rr.updateDictSpec(&spec);
    EXPECT_FALSE(spec.has_nmt_rapid_response_file());
  }
}

TEST_F(ZRVRapidResponseTest, UnwritableDirectoryFails) {
  WriteFile(dictionary_, "a file where the directory belongs");
  // An active value is needed: an empty one would take the removal path, which does not try to
  // create the directory.
  Activate({{"nl_translate_rapid_response_nmt_de_en", "bm10"}});
  ZRVTranslateRapidResponse rr = Direction();
  EXPECT_FALSE(rr.updateRapidResponseFiles());
  EXPECT_EQ(ReadFile(dictionary_), "a file where the directory belongs");
}

TEST_F(ZRVRapidResponseTest, ConfigDefaultsForTheThreeKeys) {
  ZRVTranslateRapidResponse rr = Direction("de", false);
  // The empty Pbmt default acts like no value, so no file results for that kind.
  rr.setConfigDefaultBase64ValuesWithNmt("bm10", "", "c3R0");
  EXPECT_EQ(config_->configValueForKey("nl_translate_rapid_response_nmt_en_de"), "bm10");
  EXPECT_EQ(config_->configValueForKey("nl_translate_rapid_response_stt_en_de"), "c3R0");
  // Defaults that are already installed still count with fetching off; the switch stops only the
  // bundled ones and the fetch.
  ZRVTranslateRapidResponse::setRapidResponseFetchingEnabled(false);
  EXPECT_TRUE(rr.updateRapidResponseFiles());
  EXPECT_EQ(ReadFile(rr.pathURLForKind(0)), "nmt");
  EXPECT_FALSE(fs::exists(rr.pathURLForKind(1)));
  EXPECT_EQ(ReadFile(rr.pathURLForKind(2)), "stt");
}

// The rejected texts fail at different points: "YQ", "YQ=" and "YQ===" by their length, "Y===" and
// "=YQ=" by an "=" among the data, "YR==" and "YWJ=" by left-over bits. R stands for 17, whose low
// four bits are 0001, where Q, 16, leaves 0000.
TEST(ZRVBase64Test, StrictDecoding) {
  struct Case {
    std::string text;
    std::optional<std::string> bytes;
  } cases[] = {
      {"", std::string()},
      {"YQ==", std::string("a")},
      {"YWI=", std::string("ab")},
      {"YWJj", std::string("abc")},
      {"AAEC/w==", std::string("\x00\x01\x02\xff", 4)},
      {"+/+/", std::string("\xfb\xff\xbf", 3)},
      {"YQ", std::nullopt},
      {"YQ=", std::nullopt},
      {"YQ===", std::nullopt},
      {"Y===", std::nullopt},
      {"=YQ=", std::nullopt},
      {"YR==", std::nullopt},  // padding bits set
      {"YWJ=", std::nullopt},
      {"-_-_", std::nullopt},  // the URL alphabet is another encoding
      {"YW Jj", std::nullopt},
  };
  // Comparing optionals keeps an empty result apart from a failed decoding, which matters for the
  // empty text.
  for (const Case& c : cases) EXPECT_EQ(ZRVDecodeBase64(c.text), c.bytes) << c.text;
}

}  // namespace
