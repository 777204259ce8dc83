/*
 * Drives the translation plugin through its bridge-facing methods, with a loopback HTTP server
 * standing in for the model host. The suite builds three model packages, serves them and writes
 * matching profiles into the bundle once, and each test then loads a new plugin against that
 * shared environment. Invoke runs a method on a serial queue and records every settlement in a
 * Call, and Settles runs the main queue until the first one arrives. An outcome can be read only
 * after a settlement. The tests check results, rejection texts and that a call settles just once.
 */
#include "CapacitorZarvoTranslation/translation_plugin.h"

#include <algorithm>
#include <chrono>
#include <mutex>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "CapacitorZarvoTranslation/translation.h"
#include "platform/dispatch/dispatch.h"
#include "platform/foundation/notification_center.h"
#include "toolkit/loader/zrv_model_server_settings.h"
#include "toolkit/model/zrv_model_manager.h"
#include "toolkit/translate/zrv_translate_remote_model.h"
#include "tools/model_package/loopback_model_server.h"
#include "tools/model_package/model_package_writer.h"
#include "tools/model_package/model_profile_writer.h"
#include "tools/testing/app_environment.h"

namespace {

using platform::CAPPluginCall;
using std::chrono::milliseconds;
using ::testing::UnorderedElementsAre;

// An upper bound for one wait, not a delay: Settles returns as soon as its call has an outcome.
constexpr milliseconds kTimeout(20000);

// PrimaryPath(3, "en_fr") gives "/modeldl/translate/offline/v5/high/r3/en_fr.zip". The revision
// has to match the one given to the profile writer.
std::string PrimaryPath(int revision, const std::string& model) {
  return "/modeldl/translate/offline/v5/high/r" + std::to_string(revision) + "/" + model + ".zip";
}

// One plugin call and what it settled with.
struct Call {
  std::shared_ptr<CAPPluginCall> call;
  // The mutex and the list are held by shared_ptr so that the settle callback and every copy of a
  // Call use the same ones, even if the callback runs after the Call is gone.
  std::shared_ptr<std::mutex> mu = std::make_shared<std::mutex>();
  std::shared_ptr<std::vector<CAPPluginCall::Outcome>> outcomes =
      std::make_shared<std::vector<CAPPluginCall::Outcome>>();

  // Keeps counting past the first settlement, so a call settled twice shows up as 2.
  size_t count() const {
    std::lock_guard<std::mutex> l(*mu);
    return outcomes->size();
  }
  // Returns a copy of the first outcome. With no outcome yet, at(0) throws std::out_of_range, so
  // check count() or Settles first.
  CAPPluginCall::Outcome outcome() const {
    std::lock_guard<std::mutex> l(*mu);
    return outcomes->at(0);
  }
  std::string rejection() const { return outcome().message; }
};

class TranslationPluginTest : public ::testing::Test {
 protected:
  // The environment comes first because the server's address is then set through it, and both must
  // be in place before SetUp loads a plugin.
  static void SetUpTestSuite() {
    env_ = new tools::ScopedAppEnvironment("plugin_test",
                                           tools::ScopedAppEnvironment::DataRoot::kRoot);
    server_ = new tools::LoopbackModelServer();
    env_->SetEnvironmentVariable(kZRVModelServerEdgeURLEnvironment, server_->BaseURL());
    // Packages the server offers.
    tools::ModelProfileWriter profiles;
    for (const std::string model : {"en_fr", "de_en", "en_iw"}) {
      // The engine's file names, with bytes it cannot initialise from.
      const std::string foreign = model.substr(0, 2) == "en" ? model.substr(3) : model.substr(0, 2);
      tools::ModelPackageWriter writer(model);
      // For "en_fr" the foreign code is "fr", taken after the underscore; for "de_en" it is "de",
      // taken from the front. The first package thus holds merged_dict_en_fr_25_both.bin,
      // merged_dict_en_fr_25_from_fr.bin and merged_dict_en_fr_25_update.bin.
      for (const std::string& suffix : std::vector<std::string>{"both", "from_" + foreign, "update"}) {
        writer.AddFile("merged_dict_" + model + "_25_" + suffix + ".bin", "not a dictionary");
      }
      absl::StatusOr<std::string> zip = writer.Build();
      ASSERT_TRUE(zip.ok());
      // The profile records the hash and size of the very bytes served below, so the two must be
      // changed together.
      profiles.AddPackage(model, 3, tools::Sha256Hex(*zip), static_cast<int64_t>(zip->size()));
      // The last field is true for de_en alone: the server holds that response until OpenGate.
      server_->Serve(PrimaryPath(3, model), {200, *zip, false, model == "de_en"});
    }
    ASSERT_TRUE(profiles.WriteIntoBundle(env_->bundle()).ok());
  }

  // Opens the gate before deleting the server, so that a held de_en response is released even when
  // the test that opens it was filtered out.
  static void TearDownTestSuite() {
    server_->OpenGate();
    delete server_;
    delete env_;  // puts back the environment, defaults and bundle it replaced
  }

  // The worker is absent until load, so it has to run before a test invokes anything.
  void SetUp() override {
    plugin_ = std::make_shared<TranslationPlugin>();
    plugin_->load();
  }

  // Returns once the method has returned, which may be before the call settles. Rejections for bad
  // options are already recorded by then; for other results use Settles.
  Call Invoke(void (TranslationPlugin::*method)(std::shared_ptr<CAPPluginCall>),
              nlohmann::json options) {
    Call c;
    // The callback captures the shared mutex and list rather than `c`, which is a local returned
    // by value and may be gone when a download ends.
    c.call = std::make_shared<CAPPluginCall>(
        "1", "m", std::move(options),
        [mu = c.mu, outcomes = c.outcomes](const CAPPluginCall::Outcome& o) {
          std::lock_guard<std::mutex> l(*mu);
          outcomes->push_back(o);
        });
    // Calls arrive on a thread of the bridge, not the main thread.
    auto plugin = plugin_;
    // sync blocks until the lambda has run, which is what allows it to capture locals by
    // reference.
    platform::CreateSerialQueue("test.bridge")->sync([&] { ((*plugin).*method)(c.call); });
    return c;
  }

  // Runs the main queue until `c` settles.
  static bool Settles(const Call& c) {
    // False means the timeout passed. It stops at the first outcome, so a test for a second one
    // must run the loop further and look at count().
    return platform::RunMainLoopUntil([&] { return c.count() > 0; }, kTimeout);
  }

  std::vector<std::string> DownloadedLanguages() {
    Call c = Invoke(&TranslationPlugin::getDownloadedModels, {});
    EXPECT_TRUE(Settles(c));
    auto langs = std::get<std::vector<std::string>>(c.outcome().data.at("languages"));
    // Sorted so that callers can compare with ElementsAre whatever order the plugin lists them in.
    std::sort(langs.begin(), langs.end());
    return langs;
  }

  // Shared by all tests of the suite, so what one test leaves in the environment or the server is
  // there for the next.
  static tools::ScopedAppEnvironment* env_;
  static tools::LoopbackModelServer* server_;
  std::shared_ptr<TranslationPlugin> plugin_;
};

tools::ScopedAppEnvironment* TranslationPluginTest::env_ = nullptr;
tools::LoopbackModelServer* TranslationPluginTest::server_ = nullptr;

TEST_F(TranslationPluginTest, DeclaresItselfToTheBridge) {
  EXPECT_EQ(plugin_->identifier(), "TranslationPlugin");
  EXPECT_EQ(plugin_->jsName(), "Translation");
  std::vector<std::string> names;
  for (const auto& m : plugin_->pluginMethods()) {
    names.push_back(m.name());
    EXPECT_EQ(m.returnType(), "promise");
  }
  // Compares order as well as content: a method added to the plugin must also be added here, in
  // its place.
  EXPECT_EQ(names, (std::vector<std::string>{"deleteDownloadedModel", "downloadModel",
                                             "getDownloadedModels", "translate"}));
}

// The order is text, then sourceLanguage, then targetLanguage: the empty object lacks all three
// and is answered for its text. A text that is a number counts as missing.
TEST_F(TranslationPluginTest, MissingOptionsAreRejectedInOrder) {
  struct Case {
    void (TranslationPlugin::*method)(std::shared_ptr<CAPPluginCall>);
    nlohmann::json options;
    std::string rejection;
  };
  const std::vector<Case> cases = {
      {&TranslationPlugin::translate, {{"sourceLanguage", "en"}, {"targetLanguage", "de"}},
       "text must be provided."},
      {&TranslationPlugin::translate, {{"text", "hi"}, {"targetLanguage", "de"}},
       "sourceLanguage must be provided."},
      {&TranslationPlugin::translate, {{"text", "hi"}, {"sourceLanguage", "en"}},
       "targetLanguage must be provided."},
      {&TranslationPlugin::translate, nlohmann::json::object(), "text must be provided."},
      {&TranslationPlugin::translate, {{"text", 5}, {"sourceLanguage", "en"}, {"targetLanguage", "de"}},
       "text must be provided."},
      // A text of up to 4 MiB is taken (the next check answers); a longer
      // one is refused before anything else.
      {&TranslationPlugin::translate,
       {{"text", std::string(TranslationPlugin::kMaxTextBytes, 'a')}, {"targetLanguage", "de"}},
       "sourceLanguage must be provided."},
      {&TranslationPlugin::translate,
       {{"text", std::string(TranslationPlugin::kMaxTextBytes + 1, 'a')}},
       "text must be at most 4194304 bytes."},
      {&TranslationPlugin::downloadModel, nlohmann::json::object(), "language must be provided."},
      {&TranslationPlugin::deleteDownloadedModel, {{"lang", "fr"}}, "language must be provided."},
  };
  for (const Case& c : cases) {
    Call call = Invoke(c.method, c.options);
    // Cut to 100 characters because two of the cases carry about 4 MiB of text.
    const std::string options = c.options.dump().substr(0, 100);
    // No main loop runs between Invoke and this check, so the plugin must reject bad options
    // before its method returns.
    ASSERT_EQ(call.count(), 1u) << options;
    EXPECT_FALSE(call.outcome().resolved);
    EXPECT_EQ(call.rejection(), c.rejection) << options;
  }
}

TEST_F(TranslationPluginTest, SameLanguageAndUnsupportedLanguages) {
  Call same = Invoke(&TranslationPlugin::translate,
                     {{"text", "Bonjour"}, {"sourceLanguage", "fr"}, {"targetLanguage", "fr"}});
  ASSERT_TRUE(Settles(same));
  ASSERT_TRUE(same.outcome().resolved) << same.rejection();
  EXPECT_EQ(std::get<std::string>(same.outcome().data.at("text")), "Bonjour");

  Call empty = Invoke(&TranslationPlugin::translate,
                      {{"text", ""}, {"sourceLanguage", "fr"}, {"targetLanguage", "fr"}});
  ASSERT_TRUE(Settles(empty));
  EXPECT_EQ(std::get<std::string>(empty.outcome().data.at("text")), "");

  Call unsupported = Invoke(&TranslationPlugin::translate,
                            {{"text", "x"}, {"sourceLanguage", "xx"}, {"targetLanguage", "en"}});
  ASSERT_TRUE(Settles(unsupported));
  // translate passes on a specific message here, while downloadModel below answers the same
  // unknown code with its general one.
  EXPECT_EQ(unsupported.rejection(), "Asked to download an unsupported language.");

  // Unsupported codes settle too (the toolkit fails the download).
  Call download = Invoke(&TranslationPlugin::downloadModel, {{"language", "xx"}});
  ASSERT_TRUE(Settles(download));
  EXPECT_EQ(download.rejection(), "downloadModel failed.");
}

TEST_F(TranslationPluginTest, DownloadListTranslateAndDeleteEndToEnd) {
  // English is listed before anything is downloaded. This also needs earlier tests to have left no
  // other model installed.
  EXPECT_THAT(DownloadedLanguages(), ::testing::ElementsAre("en"));

  // The server offers no package for English by itself, yet the call must resolve.
  Call english = Invoke(&TranslationPlugin::downloadModel, {{"language", "en"}});
  ASSERT_TRUE(Settles(english));
  EXPECT_TRUE(english.outcome().resolved) << english.rejection();

  // Two overlapping calls for one language both settle, once each.
  Call fr1 = Invoke(&TranslationPlugin::downloadModel, {{"language", "fr"}});
  Call fr2 = Invoke(&TranslationPlugin::downloadModel, {{"language", "fr"}});
  ASSERT_TRUE(Settles(fr1));
  ASSERT_TRUE(Settles(fr2));
  EXPECT_TRUE(fr1.outcome().resolved) << fr1.rejection();
  EXPECT_TRUE(fr2.outcome().resolved) << fr2.rejection();
  EXPECT_EQ(fr1.count(), 1u);
  // "fr" is served by the en_fr package, and two downloads of it still give one entry.
  EXPECT_THAT(DownloadedLanguages(), ::testing::ElementsAre("en", "fr"));

  // The engine cannot load packages yet: an installed pair answers with the
  // toolkit's internal-model error.
  Call translate = Invoke(&TranslationPlugin::translate,
                          {{"text", "Bonjour"}, {"sourceLanguage", "fr"}, {"targetLanguage", "en"}});
  ASSERT_TRUE(Settles(translate));
  EXPECT_EQ(translate.rejection(), "Translator internal model error.");

  // "iw" is Hebrew under its normalized code "he": the call still settles.
  Call hebrew = Invoke(&TranslationPlugin::downloadModel, {{"language", "iw"}});
  ASSERT_TRUE(Settles(hebrew));
  EXPECT_TRUE(hebrew.outcome().resolved) << hebrew.rejection();

  Call del = Invoke(&TranslationPlugin::deleteDownloadedModel, {{"language", "fr"}});
  ASSERT_TRUE(Settles(del));
  EXPECT_TRUE(del.outcome().resolved) << del.rejection();
  // Downloaded as "iw" and deleted as "he": the list below is back to English alone only if both
  // codes lead to the same model.
  Call del_he = Invoke(&TranslationPlugin::deleteDownloadedModel, {{"language", "he"}});
  ASSERT_TRUE(Settles(del_he));
  EXPECT_THAT(DownloadedLanguages(), ::testing::ElementsAre("en"));
}

// Three success notifications must leave the "de" call pending: one without user info, one whose
// model is a package that merely has "de" in its name, and one for French. A failure for German
// itself then settles it.
TEST_F(TranslationPluginTest, NotificationsSettleOnlyTheirOwnLanguageOnce) {
  // The "de" package is held back by the server, so its call stays pending
  // while notifications are posted by hand.
  Call de = Invoke(&TranslationPlugin::downloadModel, {{"language", "de"}});
  auto& center = platform::NotificationCenter::defaultCenter();
  std::shared_ptr<ZRVRemoteModel> fr_model = ZRVTranslateRemoteModel::translateRemoteModelWithLanguage("fr");
  std::shared_ptr<ZRVRemoteModel> de_model = ZRVTranslateRemoteModel::translateRemoteModelWithLanguage("de");
  std::shared_ptr<ZRVRemoteModel> package_model =
      std::make_shared<ZRVRemoteModel>("de_en", nullptr);  // a package, not a translate model
  center.post(ZRVModelDownloadDidSucceedNotification);  // no user info
  center.post(ZRVModelDownloadDidSucceedNotification, nullptr,
              {{ZRVModelDownloadUserInfoKeyRemoteModel, package_model}});
  center.post(ZRVModelDownloadDidSucceedNotification, nullptr,
              {{ZRVModelDownloadUserInfoKeyRemoteModel, fr_model}});
  // The predicate never holds, so the loop runs for the full 50 ms and a wrongly triggered
  // settlement has time to show.
  platform::RunMainLoopUntil([] { return false; }, milliseconds(50));
  EXPECT_EQ(de.count(), 0u);

  center.post(ZRVModelDownloadDidFailNotification, nullptr,
              {{ZRVModelDownloadUserInfoKeyRemoteModel, de_model}});
  // Checked straight after post, with no loop run: the handler must settle the call while the
  // notification is being delivered.
  ASSERT_EQ(de.count(), 1u);
  EXPECT_EQ(de.rejection(), "downloadModel failed.");

  // The real end of the download finds nothing parked any more.
  server_->OpenGate();
  Call again = Invoke(&TranslationPlugin::deleteDownloadedModel, {{"language", "de"}});
  ASSERT_TRUE(Settles(again));
  // Gives the released download time to end. Its own notification must not settle the call again,
  // so the count stays 1.
  platform::RunMainLoopUntil([] { return false; }, milliseconds(200));
  EXPECT_EQ(de.count(), 1u);
}

}  // namespace
