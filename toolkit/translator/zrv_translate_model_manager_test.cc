/*
 * Tests the translate model manager through the public ZRVModelManager, so that forwarding to the
 * component is covered along with its own work. The fixture's helpers build models from tags, list
 * downloaded languages, run a deletion to its end and pick out the manager's own notifications.
 * Completions and notifications arrive on the main thread, so a test must run the main loop to see
 * those that do not end within the call. State is checked from several sides: directories on disk,
 * the model list, the progress, the notifications and the requests the server received.
 */
#include "toolkit/translator/zrv_translate_model_manager.h"

#include <fstream>

#include <gtest/gtest.h>

#include "toolkit/common/zrv_errors.h"
#include "toolkit/core/zrv_component_type.h"
#include "toolkit/translator/zrv_translator_test_util.h"

namespace zrv_test {
namespace {

// Fixture on top of the shared translator test base. Its helpers go through ZRVModelManager and
// not through the translate component, and they report languages as plain codes so that
// expectations stay short.
class TranslateModelManagerTest : public TranslatorTestBase {
 protected:
  std::shared_ptr<ZRVModelManager> Manager() { return ZRVModelManager::modelManager(); }

  static std::shared_ptr<ZRVRemoteModel> Model(const std::string& tag) {
    return ZRVTranslateRemoteModel::translateRemoteModelWithLanguage(tag);
  }

  std::vector<std::string> Downloaded() {
    std::vector<std::string> languages;
    for (const auto& model : ZRVModelManagerDownloadedTranslateModels(*Manager())) {
      languages.push_back(model->language().value_or("(null)"));
    }
    return languages;
  }

  ErrorPtr Delete(const std::string& tag) {
    // The results live on the heap and are shared with the completion, so one that runs after the
    // wait has timed out does not write to locals that are gone.
    auto done = std::make_shared<int>(0);
    auto on_main = std::make_shared<bool>(false);
    auto result = std::make_shared<ErrorPtr>();
    Manager()->deleteDownloadedModel(Model(tag), [done, on_main, result](ErrorPtr error) {
      *on_main = platform::IsMainThread();
      *result = error;
      ++*done;
    });
    EXPECT_TRUE(platform::RunMainLoopUntil([&] { return *done > 0; }, milliseconds(20000)));
    // Runs the loop for another 20 ms so that a second call of the completion would be counted;
    // the count must still be 1 afterwards.
    platform::RunMainLoopUntil([] { return false; }, milliseconds(20));
    EXPECT_EQ(*done, 1);
    EXPECT_TRUE(*on_main);
    return *result;
  }

  // The did-succeed and did-fail notifications so far.
  std::vector<Observed> Downloads() {
    // Successes come first and failures after them, so the order of the result is not the order in
    // time.
    std::vector<Observed> out = Observations(ZRVModelDownloadDidSucceedNotification);
    for (const Observed& o : Observations(ZRVModelDownloadDidFailNotification)) out.push_back(o);
    return out;
  }

  // The did-succeed/did-fail notifications posted by the translate model
  // manager (the package downloader posts its own).
  std::vector<Observed> ManagerDownloads() {
    std::vector<Observed> out;
    for (const Observed& o : Downloads()) {
      if (std::dynamic_pointer_cast<ZRVTranslateRemoteModel>(o.model) != nullptr) out.push_back(o);
    }
    return out;
  }
};

TEST_F(TranslateModelManagerTest, IsTheComponentForTranslateModels) {
  auto component = ZRVComponentType<ZRVModelManagerInterop>::instanceForProtocol(
      ZRVProtocol::Of<ZRVTranslateModelManagerInterop>(), context_->container().get());
  ASSERT_NE(std::dynamic_pointer_cast<ZRVTranslateModelManager>(component), nullptr);
  // One per container.
  EXPECT_EQ(component, ZRVComponentType<ZRVModelManagerInterop>::instanceForProtocol(
                           ZRVProtocol::Of<ZRVTranslateModelManagerInterop>(),
                           context_->container().get()));

  EXPECT_TRUE(Manager()->isModelDownloaded(Model("en")));
  EXPECT_FALSE(Manager()->isModelDownloaded(Model("de")));
  EXPECT_FALSE(Manager()->isModelDownloaded(Model("xx")));
  // An existing dictionary directory is enough to count as downloaded; no file is put in it. It is
  // created for "he" and asked for as "iw", which checks that the alias leads to the same
  // directory.
  fs::create_directories(DictionaryDir("he"));
  EXPECT_TRUE(Manager()->isModelDownloaded(Model("iw")));
}

TEST_F(TranslateModelManagerTest, EnglishNeedsNoDownloadAndIsAlwaysListed) {
  EXPECT_EQ(Downloaded(), std::vector<std::string>{"en"});

  std::shared_ptr<ZRVRemoteModel> english = Model("en");
  // The source and the target are both English here, so there is nothing to fetch and the whole
  // sequence can be checked without running the main loop.
  std::shared_ptr<platform::Progress> progress =
      Manager()->downloadModel(english, ZRVModelDownloadConditions(true, true));
  ASSERT_NE(progress, nullptr);
  // Called on the main thread, it ends before the call returns.
  ASSERT_EQ(ManagerDownloads().size(), 1u);
  // Index 0 exists because the ASSERT above ends the test on any other count.
  const Observed posted = ManagerDownloads()[0];
  EXPECT_EQ(posted.name, "com.norvale.zarvo.notif.model-download-did-succeed");
  // Compares pointers: the notification carries the very model object passed in, not an equal one.
  EXPECT_EQ(posted.model, english);
  EXPECT_EQ(posted.error, nullptr);
  EXPECT_TRUE(posted.on_main);
  EXPECT_EQ(progress->totalUnitCount(), 1);
  EXPECT_EQ(progress->completedUnitCount(), 1);
  EXPECT_FALSE(progress->isCancellable());
  EXPECT_FALSE(progress->isPausable());

  EXPECT_EQ(Delete("en"), nullptr);
  // Neither the download nor the deletion of English may leave a trace on disk, not even the root
  // directory, and the server must not have been asked for anything.
  EXPECT_FALSE(fs::exists(ZRVTranslateModelLoader::translateRootDirectoryURL()));
  EXPECT_EQ(Downloaded(), std::vector<std::string>{"en"});
  EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(TranslateModelManagerTest, ListsTheModelDirectoriesOfItsContext) {
  const fs::path root = ZRVTranslateModelLoader::translateRootDirectoryURL();
  fs::create_directories(DictionaryDir("he"));
  fs::create_directories(DictionaryDir("de"));
  // What is not a model directory of this context does not count: a file in
  // a model directory's place, a link to one, a directory of another context,
  // a model set aside during an install, an unknown model.
  std::ofstream(ZRVTranslateModelLoader::modelDirectoryURLForLanguage("fr", context_)) << "x";
  fs::create_directory_symlink(DictionaryDir("de").parent_path(),
                               ZRVTranslateModelLoader::modelDirectoryURLForLanguage("it", context_));
  fs::create_directories(root / "en_es_other" / "dict.en_es_25");
  fs::create_directories(root / ".en_ja___ZARVO_DEFAULT.old.Xy12Zq" / "dict.en_ja_25");
  fs::create_directories(root / "en_xx___ZARVO_DEFAULT" / "dict.en_xx_25");
  EXPECT_EQ(Downloaded(), (std::vector<std::string>{"de", "en", "he"}));
  // The single query must agree with the list. "fr", "it", "es" and "ja" are the languages of the
  // file, the link, the other context and the set-aside model, so each of them must be refused
  // here as well.
  for (const std::string language : {"de", "en", "es", "fr", "he", "it", "ja"}) {
    EXPECT_EQ(Manager()->isModelDownloaded(Model(language)),
              language == "de" || language == "en" || language == "he")
        << language;
  }
}

TEST_F(TranslateModelManagerTest, UnsupportedLanguagesFail) {
  // "xx" gives a model without a language, so the download is started with an empty source tag and
  // the error comes from the translator. The progress is completed on failure too, so a caller
  // waiting on it does not hang.
  std::shared_ptr<ZRVRemoteModel> unsupported = Model("xx");
  std::shared_ptr<platform::Progress> progress =
      Manager()->downloadModel(unsupported, ZRVModelDownloadConditions());
  ASSERT_TRUE(platform::RunMainLoopUntil([&] { return !ManagerDownloads().empty(); },
                                         milliseconds(20000)));
  const Observed posted = ManagerDownloads()[0];
  EXPECT_EQ(posted.name, "com.norvale.zarvo.notif.model-download-did-fail");
  EXPECT_EQ(posted.model, unsupported);
  ASSERT_NE(posted.error, nullptr);
  EXPECT_EQ(posted.error->code(), 3);
  EXPECT_EQ(posted.error->localizedDescription(), "Asked to download an unsupported language.");
  EXPECT_EQ(progress->completedUnitCount(), 1);

  // Deletion does not reach a loader: the manager answers with its own message, under the same
  // error code as the failed download.
  ErrorPtr error = Delete("xx");
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->code(), 3);
  EXPECT_EQ(error->localizedDescription(), "Asked to delete an unsupported language.");
}

TEST_F(TranslateModelManagerTest, DownloadsListsAndDeletesThroughTheModelServer) {
  Publish("de_en", {{"model.bin", "german"}});
  std::shared_ptr<ZRVRemoteModel> german = Model("de");
  // Both downloads are requested before the main loop runs, so the second one meets the first
  // still under way. Each call gets its own progress and its own notification.
  std::shared_ptr<platform::Progress> first =
      Manager()->downloadModel(german, ZRVModelDownloadConditions(true, true));
  std::shared_ptr<platform::Progress> second =
      Manager()->downloadModel(german, ZRVModelDownloadConditions(true, true));
  // Still 0 because the download ends on the main thread, and the main loop has not run since the
  // calls.
  EXPECT_EQ(first->completedUnitCount(), 0);
  ASSERT_TRUE(platform::RunMainLoopUntil([&] { return ManagerDownloads().size() == 2; },
                                         milliseconds(20000)));
  // Waits 100 ms longer so that a surplus notification would show up in the count below.
  platform::RunMainLoopUntil([] { return false; }, milliseconds(100));
  std::vector<Observed> posted = ManagerDownloads();
  ASSERT_EQ(posted.size(), 2u);
  for (const Observed& o : posted) {
    EXPECT_EQ(o.name, ZRVModelDownloadDidSucceedNotification);
    EXPECT_EQ(o.model, german);
    EXPECT_TRUE(o.on_main);
    EXPECT_NE(o.object, nullptr);
  }
  EXPECT_EQ(first->completedUnitCount(), 1);
  EXPECT_EQ(second->completedUnitCount(), 1);
  // Two requests for the same model must share one fetch of the package.
  EXPECT_EQ(server_.Hits(PrimaryPath(3, "de_en")), 1);

  EXPECT_TRUE(Manager()->isModelDownloaded(german));
  EXPECT_EQ(Downloaded(), (std::vector<std::string>{"de", "en"}));

  // Deletion is checked in three ways: the directory is gone, the query says no, and the list is
  // back to English alone.
  EXPECT_EQ(Delete("de"), nullptr);
  EXPECT_FALSE(fs::exists(DictionaryDir("de")));
  EXPECT_FALSE(Manager()->isModelDownloaded(german));
  EXPECT_EQ(Downloaded(), std::vector<std::string>{"en"});
}

TEST_F(TranslateModelManagerTest, AFailedLoadPostsDidFailWithTheLoadersError) {
  // No profile lists the package of "fr".
  std::shared_ptr<ZRVRemoteModel> french = Model("fr");
  // The download starts normally, since "fr" is a supported language, and fails only when its
  // package is looked up. The message names the model "en_fr", as "en" orders before "fr".
  Manager()->downloadModel(french, ZRVModelDownloadConditions());
  ASSERT_TRUE(platform::RunMainLoopUntil([&] { return !ManagerDownloads().empty(); },
                                         milliseconds(20000)));
  const Observed posted = ManagerDownloads()[0];
  EXPECT_EQ(posted.name, ZRVModelDownloadDidFailNotification);
  EXPECT_EQ(posted.model, french);
  ASSERT_NE(posted.error, nullptr);
  EXPECT_EQ(posted.error->code(), ZRVErrorCodeInternal);
  EXPECT_EQ(posted.error->localizedDescription(),
            "Model profile was not found from JSON or JSON could not be parsed for model en_fr.");
  // A failed download must not leave behind a directory that would make the language count as
  // available.
  EXPECT_EQ(Downloaded(), std::vector<std::string>{"en"});
}

}  // namespace
}  // namespace zrv_test
