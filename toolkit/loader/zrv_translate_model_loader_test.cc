/*
 * Tests the translate model loader from start to finish against a loopback server, with real
 * package files, a temporary data root and the notifications the loader posts. A test publishes a
 * package, which lists it in the bundled profiles and serves its bytes, then loads or deletes
 * through the loader and checks files, stored records, server hits and notifications. Interrupted
 * work is imitated by arranging the files and records a killed process would leave, dropping the
 * in-memory loaders and running the start-up repair. Loaders, downloaders and the backoff are
 * process-wide, so the fixture clears them around each test, and tests that loop over cases call
 * TearDown and SetUp themselves. Most checks come after the queues have been drained, because the
 * work crosses several of them.
 */
#include "toolkit/loader/zrv_translate_model_loader.h"

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <functional>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dispatch/dispatch.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/user_defaults.h"
#include "platform/zip/zip_archive.h"
#include "toolkit/common/zrv_errors.h"
#include "toolkit/loader/zrv_model_server_settings.h"
#include "toolkit/loader/zrv_unzipper.h"
#include "tools/model_package/loopback_model_server.h"
#include "tools/model_package/model_package_writer.h"
#include "tools/model_package/model_profile_writer.h"
#include "tools/testing/app_environment.h"
#include "tools/testing/files.h"
#include "tools/testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using platform::ErrorPtr;
using std::chrono::milliseconds;
using tools::ReadFile;

// Builds the path where PublishBytes serves a package. PrimaryPath(3, "de_en") gives
// "/modeldl/translate/offline/v5/high/r3/de_en.zip".
std::string PrimaryPath(int revision, const std::string& model) {
  return "/modeldl/translate/offline/v5/high/r" + std::to_string(revision) + "/" + model + ".zip";
}
// The same path without the leading "/modeldl". The upgrade test expects one request here after
// the primary path has failed, and then serves the package from here alone.
std::string FallbackPath(int revision, const std::string& model) {
  return "/translate/offline/v5/high/r" + std::to_string(revision) + "/" + model + ".zip";
}

// One notification as the observer saw it. The object is a raw address kept for identity checks
// against a loader or downloader; it does not keep the sender alive and must not be dereferenced.
struct Observed {
  std::string name;
  const void* object;
  // Null when the notification carried no error, which is how a successful load is told from a
  // failed one.
  ErrorPtr error;
};

class LoaderTest : public ::testing::Test {
 protected:
  // Also called directly by the tests that loop over cases, so it has to put back whatever a case
  // may have changed, such as the server address variable or the backoff. It leaves profiles_
  // alone, so listed packages carry over from one case to the next.
  void SetUp() override {
    // A fresh directory each time: some tests start over within one test.
    env_.emplace("loader_test", tools::ScopedAppEnvironment::DataRoot::kRoot);
    root_ = env_->root();
    defaults_ = env_->defaults();
    // The address is set again for each start because some tests unset the variable to imitate an
    // app without a model server.
    env_->SetEnvironmentVariable(kZRVModelServerEdgeURLEnvironment, server_.BaseURL());
    // These caches and the backoff belong to the process, not to the fixture. Without clearing
    // them a loader from an earlier test would come back with paths into a directory that is gone,
    // or an earlier failure would hold back the first load.
    ZRVTranslateModelLoader::clearTranslateModelLoaderInstances();
    ZRVModelDownloader::clearModelDownloaderInstances();
    ZRVModelDownloader::clearInvalidRemoteModels();
    ZRVTranslateModelLoader::exponentialBackoff()->reset();
    context_ = ZRVContext::defaultContext();
    server_.Reset();
    {
      std::lock_guard<std::mutex> lock(mu_);
      observed_.clear();
    }
    // One observer takes in notifications of different names, from loaders and downloaders alike.
    // Tests pick out what they need by name through Observations.
    token_ = platform::NotificationCenter::defaultCenter().addObserver(
        observer_, "", nullptr, [this](const platform::Notification& n) {
          // Load and download notifications carry their error under different keys, so the lookup
          // is repeated with the download key when a download failed.
          const ErrorPtr* error = n.userInfoValue<ErrorPtr>(ZRVTranslateModelLoaderUserInfoErrorKey);
          if (n.name == ZRVModelDownloadDidFailNotification) {
            error = n.userInfoValue<ErrorPtr>(ZRVModelDownloadUserInfoKeyError);
          }
          std::lock_guard<std::mutex> lock(mu_);
          // The error pointer refers into the notification's user info, so the ErrorPtr itself is
          // copied before the callback returns.
          observed_.push_back({n.name, n.object.get(), error ? *error : nullptr});
        });
  }

  void TearDown() override {
    // The observer goes first, so that work finishing during the drain below is no longer recorded
    // for this test.
    platform::NotificationCenter::defaultCenter().removeObserver(token_);
    // Let work still queued for this test's loaders finish before the files go.
    ZRVTranslateModelLoader::modelLoaderDispatchQueue()->sync([] {});
    // Loaders and downloaders are dropped while the environment still exists; env_ goes last
    // because their files and defaults come from it.
    ZRVTranslateModelLoader::clearTranslateModelLoaderInstances();
    ZRVModelDownloader::clearModelDownloaderInstances();
    env_.reset();
  }

  // Writes a package for `model` with one file, serves it under `revision`
  // and lists it in the profiles.
  tools::PackageFile Publish(const std::string& model, int revision, const std::string& contents) {
    tools::ModelPackageWriter writer(model);
    // Two files with related contents let a test see that the whole package arrived: "german
    // model" in model.bin goes with "rules of german model" in rules.txt.
    writer.AddFile("model.bin", contents).AddFile("rules.txt", "rules of " + contents);
    absl::StatusOr<tools::PackageFile> file =
        writer.WriteTo(root_ / (model + "_" + std::to_string(revision) + ".zip"));
    // A non-fatal check, since gtest's ASSERT macros cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(file.ok());
    PublishBytes(model, revision, file->bytes);
    return *file;
  }

  // Serves `bytes` at `path`, held back until the server's gate opens.
  void ServeGated(const std::string& path, const std::string& bytes) {
    tools::LoopbackModelServer::Response gated;
    // Serving again at a path replaces the plain response that Publish put there, so tests call
    // Publish first and this afterwards.
    gated.body = bytes;
    gated.gated = true;
    server_.Serve(path, gated);
  }

  // Lists and serves exactly these bytes, whatever they are. The hash and size in the profile are
  // computed from them, so even a malformed package matches its listing, and a refusal then comes
  // from unpacking or installing and not from a mismatch.
  void PublishBytes(const std::string& model, int revision, const std::string& bytes) {
    profiles_.AddPackage(model, revision, tools::Sha256Hex(bytes),
                         static_cast<int64_t>(bytes.size()));
    // The profiles are written to the bundle before a test asks for a load. A loader that already
    // exists may not see the change, which is why upgrade tests clear the loaders or restart after
    // listing another revision.
    ASSERT_TRUE(profiles_.WriteIntoBundle(root_ / "bundle").ok());
    server_.ServeFile(PrimaryPath(revision, model), bytes);
  }

  // Answers the shared loader for the language, or null where there is none, as for "en" and for
  // an unknown code. After the instances are cleared the same call creates a new loader, so tests
  // call this again after a restart.
  std::shared_ptr<ZRVTranslateModelLoader> Loader(const std::string& language) {
    return ZRVTranslateModelLoader::translateModelLoaderForTranslateModel(
        ZRVTranslateRemoteModel::translateRemoteModelWithLanguage(language), context_, nullptr);
  }

  // Returns a copy taken under the lock, so the caller can walk through it while further
  // notifications arrive.
  std::vector<Observed> Observations(const std::string& name) {
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<Observed> out;
    for (const Observed& o : observed_) {
      if (o.name == name) out.push_back(o);
    }
    return out;
  }
  std::vector<Observed> Loads() {
    return Observations(ZRVTranslateModelLoadingDidCompleteNotification);
  }

  // Starts a load and waits for its notification; answers its error.
  ErrorPtr Load(const std::shared_ptr<ZRVTranslateModelLoader>& loader) {
    // Counting before the start lets the wait recognise the new notification even when the test
    // has already seen earlier loads.
    size_t before = Loads().size();
    loader->loadWithConditions(ZRVModelDownloadConditions());
    // The main loop has to run during the wait, since completions are delivered on the main
    // thread; blocking here would keep them from arriving.
    EXPECT_TRUE(platform::RunMainLoopUntil([&] { return Loads().size() > before; },
                                           milliseconds(20000)));
    // Draining the queues before counting again gives a wrongly repeated notification the chance
    // to show up, so the check for exactly one more means something.
    Settle(loader);
    std::vector<Observed> loads = Loads();
    EXPECT_EQ(loads.size(), before + 1);
    EXPECT_EQ(loads.back().object, loader.get());
    return loads.back().error;
  }

  // Waits until work under way for this loader has passed through the loader queue, the
  // downloader's operations and the downloader's queue. An empty synchronous block returns once
  // the blocks queued before it have run. The second round catches work that a later queue handed
  // back to an earlier one during the first.
  void Settle(const std::shared_ptr<ZRVTranslateModelLoader>& loader) {
    for (int i = 0; i < 2; ++i) {
      ZRVTranslateModelLoader::modelLoaderDispatchQueue()->sync([] {});
      loader->downloader()->downloaderSerialOperationQueue()->waitUntilAllOperationsAreFinished();
      loader->downloader()->downloaderDispatchQueue()->sync([] {});
    }
  }

  // Runs a delete to its completion and answers its error, null on success. The completion is
  // expected on the main thread, the one that runs the loop here, so the locals it writes need no
  // lock.
  ErrorPtr Delete(const std::shared_ptr<ZRVTranslateModelLoader>& loader) {
    bool done = false;
    bool on_main = false;
    ErrorPtr result;
    loader->deleteDownloadedModelWithCompletion([&](ErrorPtr error) {
      on_main = platform::IsMainThread();
      result = error;
      // Set last, so that the wait ends with the thread check and the result already filled in.
      done = true;
    });
    EXPECT_TRUE(platform::RunMainLoopUntil([&] { return done; }, milliseconds(20000)));
    EXPECT_TRUE(on_main);
    return result;
  }

  // Names in the translate root other than the model directories.
  std::vector<std::string> Leftovers() {
    std::vector<std::string> out;
    std::error_code ec;
    // With the error code overload a root that does not exist yields an empty range and not an
    // exception, so a test that never installed anything simply sees no leftovers.
    for (const auto& e : fs::directory_iterator(ZRVTranslateModelLoader::translateRootDirectoryURL(), ec)) {
      std::string name = e.path().filename().string();
      // Directories used while installing or deleting start with a dot, for example
      // ".de_en___ZARVO_DEFAULT.staging.Xy34Zw", while installed model directories do not.
      if (!name.empty() && name[0] == '.') out.push_back(name);
    }
    return out;
  }

  // Reads one of the downloader's stored values for this model. An absent value (nullopt) and an
  // empty string are different answers: a refused first install leaves no "downloaded_hash", a
  // completed delete leaves an empty one.
  std::optional<std::string> Record(const std::shared_ptr<ZRVTranslateModelLoader>& loader,
                                    const char* name) {
    return defaults_->stringForKey(loader->downloader()->modelDownloadKeyStringWithName(name));
  }
  // Writes a stored value behind the loader's back, to bring about the record a killed process
  // would have left.
  void SetRecord(const std::shared_ptr<ZRVTranslateModelLoader>& loader, const char* name,
                 const std::string& value) {
    defaults_->setString(value, loader->downloader()->modelDownloadKeyStringWithName(name));
  }

  // The next start of the app: fresh loaders and downloaders, and the
  // start-up work of the toolkit.
  void Restart() {
    // Only objects in memory are dropped; files and user defaults stay, as they would between two
    // runs of an app. Loader pointers taken before this call are stale, so ask Loader() again. The
    // repair runs last so that it works from disk and defaults alone.
    ZRVTranslateModelLoader::clearTranslateModelLoaderInstances();
    ZRVModelDownloader::clearModelDownloaderInstances();
    ZRVTranslateModelLoader::restoreInterruptedChanges(context_->name());
  }

  // Asks the listing of available languages, a different entry point from
  // isLanguageModelAvailableForLanguage.
  bool Listed(const std::string& language) {
    std::vector<ZRVTranslateLanguage> languages =
        ZRVTranslateModelLoader::languagesWithAvailableModels(context_);
    return std::find(languages.begin(), languages.end(), language) != languages.end();
  }

  // Optional so that SetUp can build a new environment in place and TearDown can end it at a
  // chosen point.
  std::optional<tools::ScopedAppEnvironment> env_;
  fs::path root_;
  tools::LoopbackModelServer server_;
  // Collects the listed packages across calls to Publish. A test that needs an earlier state
  // assigns a new writer.
  tools::ModelProfileWriter profiles_;
  std::shared_ptr<platform::UserDefaults> defaults_;
  std::shared_ptr<ZRVContext> context_;
  std::shared_ptr<int> observer_ = std::make_shared<int>(0);
  platform::NotificationCenter::Token token_ = 0;
  // Guards observed_, which the notification callback appends to and the tests read.
  std::mutex mu_;
  std::vector<Observed> observed_;
};

TEST_F(LoaderTest, LayoutAndSharedLoaders) {
  const fs::path root = root_ / "Application Support" / "com.norvale.zarvo.nl.translate";
  EXPECT_EQ(ZRVTranslateModelLoader::translateRootDirectoryURL(), root);
  EXPECT_EQ(ZRVTranslateModelLoader::translateLegacyRootDirectoryURL(),
            root_ / "Application Support" / "com.norvale.ostrandml.nl.translate");

  auto de = Loader("de");
  ASSERT_NE(de, nullptr);
  // The directory and the dictionary inside it are both named after the language pair: "de" gives
  // "de_en", with "___ZARVO_DEFAULT" appended for the default context.
  EXPECT_EQ(de->modelDictionaryURL(), root / "de_en___ZARVO_DEFAULT" / "dict.de_en_25");
  // Asking twice must give the same object, since a second loader for one model would work on the
  // same files and records.
  EXPECT_EQ(de, Loader("de"));
  EXPECT_EQ(de->downloader()->remoteModel()->name(), "translate:de_en:_zip");
  EXPECT_EQ(de->downloader()->remoteModel()->protocol()->name(), "ZRVTranslateZipFileModel");
  EXPECT_EQ(de->language(), "de");

  // "he" and "iw" name the same language. Files and keys use "iw", so both spellings have to lead
  // to one loader and one directory. The pair is "en_iw" here but "de_en" above: English is not
  // always the first half.
  auto he = Loader("he");
  ASSERT_NE(he, nullptr);
  EXPECT_EQ(he->modelDictionaryURL(), root / "en_iw___ZARVO_DEFAULT" / "dict.en_iw_25");
  EXPECT_EQ(he, Loader("iw"));
  EXPECT_EQ(ZRVTranslateModelLoader::keyForLanguage("he", context_), "iw|__ZARVO_DEFAULT");

  // English has no model of its own, so it gets no loader, yet it counts as available below. An
  // unknown code gets no loader either.
  EXPECT_EQ(Loader("en"), nullptr);
  EXPECT_EQ(Loader("xx"), nullptr);
  EXPECT_TRUE(ZRVTranslateModelLoader::isLanguageModelAvailableForLanguage("en", context_));
  EXPECT_FALSE(ZRVTranslateModelLoader::isLanguageModelAvailableForLanguage("de", context_));
  EXPECT_FALSE(de->isModelDownloaded());
}

TEST_F(LoaderTest, DownloadsVerifiesInstallsAndDeletesEndToEnd) {
  tools::PackageFile package = Publish("de_en", 3, "german model");
  auto loader = Loader("de");

  ASSERT_EQ(Load(loader), nullptr);
  const fs::path dict = loader->modelDictionaryURL();
  EXPECT_EQ(ReadFile(dict / "model.bin"), "german model");
  EXPECT_EQ(ReadFile(dict / "rules.txt"), "rules of german model");
  EXPECT_TRUE(loader->isModelDownloaded());
  EXPECT_TRUE(ZRVTranslateModelLoader::isLanguageModelAvailableForLanguage("de", context_));
  EXPECT_EQ(Record(loader, "downloaded_hash"), package.sha256);
  // The pending record exists only while a package is on its way; left behind it would make the
  // next start treat a transfer as still running.
  EXPECT_EQ(Record(loader, "pending_hash"), std::nullopt);
  EXPECT_FALSE(fs::exists(loader->downloader()->downloadedModelTempFileURL()));
  EXPECT_TRUE(Leftovers().empty());
  // One hit on the primary path means that neither a retry nor a second transfer took place.
  EXPECT_EQ(server_.Hits(PrimaryPath(3, "de_en")), 1);
  std::vector<Observed> succeeded = Observations(ZRVModelDownloadDidSucceedNotification);
  ASSERT_EQ(succeeded.size(), 1u);
  EXPECT_EQ(succeeded[0].object, loader->downloader().get());
  EXPECT_EQ(ZRVTranslateModelLoader::exponentialBackoff()->currentBackoff(), 0);

  // Current and installed: no traffic.
  ASSERT_EQ(Load(loader), nullptr);
  // The total is still the single request of the first load: the recorded hash matches the listed
  // package and the directory is there.
  EXPECT_EQ(server_.Requests().size(), 1u);

  ASSERT_EQ(Delete(loader), nullptr);
  EXPECT_FALSE(fs::exists(loader->modelDirectoryURL()));
  EXPECT_FALSE(ZRVTranslateModelLoader::isLanguageModelAvailableForLanguage("de", context_));
  // A delete leaves the record as an empty string, not absent, and the model then counts as not
  // downloaded.
  EXPECT_EQ(Record(loader, "downloaded_hash"), "");
  EXPECT_FALSE(loader->isModelDownloaded());
  EXPECT_TRUE(Leftovers().empty());

  // Deleting what is not there succeeds.
  EXPECT_EQ(Delete(loader), nullptr);
  // No package was ever published for "fr", so this delete finds neither a directory nor a record.
  EXPECT_EQ(Delete(Loader("fr")), nullptr);

  // And it comes back on the next load.
  ASSERT_EQ(Load(loader), nullptr);
  EXPECT_EQ(ReadFile(dict / "model.bin"), "german model");
  // The second hit shows that the delete kept no copy of the package that the reload could have
  // used.
  EXPECT_EQ(server_.Hits(PrimaryPath(3, "de_en")), 2);
}

TEST_F(LoaderTest, RecordedHashWithoutDirectoryIsClearedAndDownloaded) {
  tools::PackageFile package = Publish("en_iw", 5, "hebrew model");
  auto loader = Loader("he");
  // The record claims the listed package is installed although no directory exists. Trusting it
  // alone would leave the user without a model and without a download.
  defaults_->setString(package.sha256, loader->downloader()->modelDownloadKeyStringWithName("downloaded_hash"));
  ASSERT_EQ(Load(loader), nullptr);
  EXPECT_EQ(server_.Hits(PrimaryPath(5, "en_iw")), 1);
  EXPECT_EQ(ReadFile(loader->modelDictionaryURL() / "model.bin"), "hebrew model");
}

TEST_F(LoaderTest, AnInstalledModelLoadsWithoutAServerAddress) {
  Publish("de_en", 3, "german model");
  Publish("en_fr", 2, "french model");
  ASSERT_EQ(Load(Loader("de")), nullptr);

  // The next start has no model server configured.
  ::unsetenv(kZRVModelServerEdgeURLEnvironment);
  // Clearing the instances makes the next loader decide from what is on disk and in the records,
  // with no address available to it.
  ZRVTranslateModelLoader::clearTranslateModelLoaderInstances();
  ZRVModelDownloader::clearModelDownloaderInstances();
  auto loader = Loader("de");
  ASSERT_EQ(Load(loader), nullptr);
  EXPECT_TRUE(loader->isModelDownloaded());

  // A model that is not on the device cannot come without one.
  ErrorPtr error = Load(Loader("fr"));
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->code(), ZRVErrorCodeUnavailable);
  EXPECT_EQ(error->localizedDescription(),
            "Failed to download the model because no model server address is configured.");
  EXPECT_FALSE(fs::exists(Loader("fr")->modelDirectoryURL()));
  // The one request is the download of "de" at the top; neither load without an address reached
  // the server.
  EXPECT_EQ(server_.Requests().size(), 1u);
}

TEST_F(LoaderTest, NewerPackageReplacesTheOlderOnlyOnceItHasArrived) {
  Publish("de_en", 3, "old model");
  ASSERT_EQ(Load(Loader("de")), nullptr);

  // A new app release lists revision 4; the server does not have it yet.
  ZRVTranslateModelLoader::clearTranslateModelLoaderInstances();
  ZRVModelDownloader::clearModelDownloaderInstances();
  tools::ModelPackageWriter writer("de_en");
  // The new package deliberately lacks rules.txt, so a file of that name left after the upgrade
  // would show that the directories had been merged and not replaced.
  writer.AddFile("model.bin", "new model");
  absl::StatusOr<std::string> bytes = writer.Build();
  ASSERT_TRUE(bytes.ok());
  // Lists the package without serving it, which is why PublishBytes is not used here. The profile
  // then promises a revision that both paths answer with a failure.
  profiles_.AddPackage("de_en", 4, tools::Sha256Hex(*bytes), static_cast<int64_t>(bytes->size()));
  ASSERT_TRUE(profiles_.WriteIntoBundle(root_ / "bundle").ok());
  auto loader = Loader("de");

  ErrorPtr error = Load(loader);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->domain(), ZRVErrorDomain);
  EXPECT_EQ(error->code(), ZRVErrorCodeNotFound);
  // The primary path is tried once and then the fallback once, and the single error is reported
  // after both.
  EXPECT_EQ(server_.Hits(PrimaryPath(4, "de_en")), 1);
  EXPECT_EQ(server_.Hits(FallbackPath(4, "de_en")), 1);
  // The user still has the old model, and a failed download spaces out loads.
  EXPECT_EQ(ReadFile(loader->modelDictionaryURL() / "model.bin"), "old model");
  EXPECT_TRUE(loader->isModelDownloaded());
  EXPECT_EQ(ZRVTranslateModelLoader::exponentialBackoff()->currentBackoff(), 1);
  // Without the reset the next load would still be subject to the delay earned by the failure.
  ZRVTranslateModelLoader::exponentialBackoff()->reset();

  // Served at the fallback path alone, so this load succeeds only if the loader moves on after the
  // primary path fails.
  server_.ServeFile(FallbackPath(4, "de_en"), *bytes);
  ASSERT_EQ(Load(loader), nullptr);
  EXPECT_EQ(ReadFile(loader->modelDictionaryURL() / "model.bin"), "new model");
  EXPECT_FALSE(fs::exists(loader->modelDictionaryURL() / "rules.txt"));
  EXPECT_EQ(Record(loader, "downloaded_hash"), tools::Sha256Hex(*bytes));
  EXPECT_TRUE(Leftovers().empty());
  EXPECT_EQ(ZRVTranslateModelLoader::exponentialBackoff()->currentBackoff(), 0);
}

// Each case adds one bad entry to an otherwise ordinary package, or takes the dictionary out, and
// names the error the load must end with. The packages are listed with their true hashes, so the
// refusal has to come from the contents.
TEST_F(LoaderTest, BrokenOrHostilePackagesAreRefusedAndLaterLoadsAnswered) {
  struct Case {
    const char* name;
    std::function<void(tools::ModelPackageWriter&)> shape;
    std::string domain;
    int64_t code;
  } cases[] = {
      {"entry escaping upwards",
       [](tools::ModelPackageWriter& w) { w.AddRawEntry({"../escaped.txt", "x"}); },
       platform::kZipErrorDomain, platform::kZipErrorUnsafeEntryName},
      {"absolute entry",
       [](tools::ModelPackageWriter& w) { w.AddRawEntry({"/tmp/absolute.txt", "x"}); },
       platform::kZipErrorDomain, platform::kZipErrorUnsafeEntryName},
      {"link entry",
       [](tools::ModelPackageWriter& w) {
         tools::ZipWriter::Entry link{"dict.de_en_25/link", "/etc/passwd"};
         // Octal 0120777 is a Unix file mode: 0120000 marks a symbolic link and 0777 gives its
         // permissions. The entry's data is then the link target.
         link.external_attributes = tools::ZipWriter::UnixAttributes(0120777);
         link.method = tools::ZipWriter::Method::kStored;
         w.AddRawEntry(link);
       },
       platform::kZipErrorDomain, platform::kZipErrorLinkEntry},
      {"no dictionary directory",
       [](tools::ModelPackageWriter& w) {
         // This archive unpacks without complaint but holds no "dict.de_en_25", so the error comes
         // from the install step and carries the toolkit's domain instead of the zip domain.
         w.WithoutDictionary().AddRawEntry({"other/file.bin", "x"});
       },
       ZRVErrorDomain, ZRVErrorCodeInternal},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs an empty data root and fresh counters, otherwise the hit and notification
    // counts below would add up across cases.
    TearDown();
    SetUp();
    tools::ModelPackageWriter writer("de_en");
    writer.AddFile("model.bin", "model");
    c.shape(writer);
    absl::StatusOr<std::string> bytes = writer.Build();
    ASSERT_TRUE(bytes.ok());
    PublishBytes("de_en", 3, *bytes);
    auto loader = Loader("de");

    ErrorPtr error = Load(loader);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->domain(), c.domain);
    EXPECT_EQ(error->code(), c.code);
    EXPECT_FALSE(fs::exists(loader->modelDirectoryURL()));
    EXPECT_FALSE(fs::exists(ZRVTranslateModelLoader::translateRootDirectoryURL() / ".." / "escaped.txt"));
    EXPECT_TRUE(Leftovers().empty());
    EXPECT_EQ(Record(loader, "pending_hash"), std::nullopt);
    // Absent and not empty, because nothing was ever installed or deleted in this case.
    EXPECT_EQ(Record(loader, "downloaded_hash"), std::nullopt);
    EXPECT_FALSE(fs::exists(loader->downloader()->downloadedModelTempFileURL()));
    EXPECT_EQ(Observations(ZRVModelDownloadDidFailNotification).size(), 1u);

    // The failure did not leave the package "in flight": the next load is
    // answered (with the same refusal).
    ZRVTranslateModelLoader::exponentialBackoff()->reset();
    EXPECT_NE(Load(loader), nullptr);
    // Two hits mean the refused package was thrown away and fetched anew, not taken from the
    // temporary file.
    EXPECT_EQ(server_.Hits(PrimaryPath(3, "de_en")), 2);
  }
}

TEST_F(LoaderTest, WhatAKilledInstallSetAsideIsPutBackAtStart) {
  // Siblings of the model directory `model` as an install or a delete makes them.
  auto sibling = [](const fs::path& model, const std::string& kind) {
    // For a model directory "de_en___ZARVO_DEFAULT" and the kind "old.Ab12Cd" this gives
    // ".de_en___ZARVO_DEFAULT.old.Ab12Cd" in the same parent directory.
    return model.parent_path() / ("." + model.filename().string() + "." + kind);
  };
  // Writes the new package's files, unpacked, into `directory`.
  auto unpack_new = [](const fs::path& directory) {
    tools::WriteFile(directory / "dict.de_en_25" / "model.bin", "new model");
  };
  struct Case {
    const char* name;
    // What the killed process had done to the installed model directory.
    std::function<void(const fs::path& model)> crash;
    std::optional<std::string> model;  // what the language has after the start
  } cases[] = {
      {"killed between the two renames",
       [&](const fs::path& model) {
         // An install renames the old model aside and then renames the staging directory into
         // place. Stopped in between, no model is installed, so the start has to put the old one
         // back and drop the staging directory.
         unpack_new(sibling(model, "staging.Xy34Zw"));
         fs::rename(model, sibling(model, "old.Ab12Cd"));
       },
       "old model"},
      {"killed after the new model was renamed in",
       [&](const fs::path& model) {
         // Both renames are done here, so the model in place wins and the one set aside is merely
         // a leftover to remove.
         fs::rename(model, sibling(model, "old.Ab12Cd"));
         unpack_new(model);
       },
       "new model"},
      {"killed before the old model was set aside",
       [&](const fs::path& model) { fs::create_directory(sibling(model, "old.Ab12Cd")); },
       "old model"},
      {"killed while deleting",
       [&](const fs::path& model) { fs::rename(model, sibling(model, "deleting.Qw56Er")); },
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    tools::PackageFile package = Publish("de_en", 3, "old model");
    ASSERT_EQ(Load(Loader("de")), nullptr);
    // The path is taken before the crash is staged, since the directory may have moved or vanished
    // afterwards.
    const fs::path model = Loader("de")->modelDirectoryURL();
    c.crash(model);

    Restart();

    EXPECT_EQ(ZRVTranslateModelLoader::isLanguageModelAvailableForLanguage("de", context_),
              c.model.has_value());
    if (c.model.has_value()) {
      EXPECT_EQ(ReadFile(model / "dict.de_en_25" / "model.bin"), *c.model);
    }
    EXPECT_TRUE(Leftovers().empty());
    // The case that ends with "new model" is left out, because its files were written by hand and
    // no record of their hash exists.
    if (c.model == "old model") {
      // Installed and current: nothing to fetch.
      ASSERT_EQ(Load(Loader("de")), nullptr);
      EXPECT_EQ(server_.Hits(PrimaryPath(3, "de_en")), 1);
      EXPECT_EQ(Record(Loader("de"), "downloaded_hash"), package.sha256);
    }
  }
}

TEST_F(LoaderTest, AtStartTheRecordsFollowWhatAKilledInstallOrDeleteLeftOnDisk) {
  // Each case runs the real steps and then takes back the record change
  // that the process did not live to make.
  struct Case {
    const char* name;
    // Gets the packages of revision 3 and revision 4; each case leaves the disk and the records in
    // disagreement.
    std::function<void(const tools::PackageFile& first, const tools::PackageFile& second)> crash;
    std::optional<std::string> model;  // what the language has after the start
  } cases[] = {
      {"first install killed before its record",
       [this](const tools::PackageFile& first, const tools::PackageFile&) {
         auto loader = Loader("de");
         ASSERT_EQ(Load(loader), nullptr);
         // Removing the installed hash and putting back the pending one gives the state after the
         // directory was renamed in but before the install was recorded.
         defaults_->removeObjectForKey(
             loader->downloader()->modelDownloadKeyStringWithName("downloaded_hash"));
         SetRecord(loader, "pending_hash", first.sha256);
       },
       "model 3"},
      {"upgrade killed before its record",
       [this](const tools::PackageFile& first, const tools::PackageFile& second) {
         auto loader = Loader("de");
         ASSERT_EQ(Load(loader), nullptr);
         PublishBytes("de_en", 4, second.bytes);
         // A restart in the middle, so that a new loader picks up the profile that now lists
         // revision 4.
         Restart();
         ASSERT_EQ(Load(Loader("de")), nullptr);
         // The directory holds model 4 while the records still name the first package as installed
         // and the second as pending. The start has to believe the directory.
         SetRecord(Loader("de"), "downloaded_hash", first.sha256);
         SetRecord(Loader("de"), "pending_hash", second.sha256);
       },
       "model 4"},
      {"delete killed before its record",
       [this](const tools::PackageFile& first, const tools::PackageFile&) {
         auto loader = Loader("de");
         ASSERT_EQ(Load(loader), nullptr);
         ASSERT_EQ(Delete(loader), nullptr);
         // The files are gone but the record still names the package, as if the process had ended
         // between the two steps.
         SetRecord(loader, "downloaded_hash", first.sha256);
       },
       std::nullopt},
      {"delete killed after setting the model aside",
       [this](const tools::PackageFile&, const tools::PackageFile&) {
         auto loader = Loader("de");
         ASSERT_EQ(Load(loader), nullptr);
         const fs::path model = loader->modelDirectoryURL();
         fs::rename(model, model.parent_path() / ("." + model.filename().string() + ".deleting.Qw56Er"));
       },
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    tools::ModelPackageWriter writer("de_en");
    absl::StatusOr<std::string> second = writer.AddFile("model.bin", "model 4").Build();
    ASSERT_TRUE(second.ok());
    tools::PackageFile first = Publish("de_en", 3, "model 3");
    // The package is put together by hand with an empty path, because it was built in memory and
    // the cases use only its bytes and hash.
    c.crash(first, tools::PackageFile{{}, *second, static_cast<int64_t>(second->size()),
                                      tools::Sha256Hex(*second)});
    // A failed ASSERT inside a crash function returns from that function alone, so the test checks
    // for it here before going on with a half-arranged case.
    if (HasFatalFailure()) return;

    // The next start has no server to fetch anything from.
    ::unsetenv(kZRVModelServerEdgeURLEnvironment);
    Restart();
    auto loader = Loader("de");
    EXPECT_EQ(Listed("de"), c.model.has_value());
    EXPECT_TRUE(Leftovers().empty());
    if (!c.model.has_value()) {
      // With no model on disk the record must not go on claiming one, or a later load would take
      // the model as current.
      EXPECT_FALSE(loader->downloader()->isRemoteModelDownloaded());
      continue;
    }
    // No server address is set, so this succeeds only if the repaired record matches the listed
    // package, such as revision 4 after the interrupted upgrade.
    ASSERT_EQ(Load(loader), nullptr);
    EXPECT_TRUE(loader->isModelDownloaded());
    EXPECT_EQ(ReadFile(loader->modelDictionaryURL() / "model.bin"), *c.model);
  }
}

TEST_F(LoaderTest, WhatAKilledInstallLeftGoesAtTheNextInstallAndAtStart) {
  Publish("de_en", 3, "model 3");
  ASSERT_EQ(Load(Loader("de")), nullptr);
  tools::PackageFile second = Publish("de_en", 4, "model 4");
  const fs::path model = Loader("de")->modelDirectoryURL();
  // Named the way an install names its staging directory, with a fixed suffix in place of a fresh
  // one.
  const fs::path staging =
      model.parent_path() / ("." + model.filename().string() + ".staging.Ab12Cd");
  const fs::path zip = Loader("de")->downloader()->downloadedModelTempFileURL();
  // Killed while unpacking the verified package of revision 4.
  auto crash = [&](bool pending) {
    tools::WriteFile(staging / "dict.de_en_25" / "model.bin", "model");
    tools::WriteFile(zip, second.bytes);
    if (pending) SetRecord(Loader("de"), "pending_hash", second.sha256);
  };

  // A retry takes the package that had arrived, and leaves nothing behind.
  ZRVTranslateModelLoader::clearTranslateModelLoaderInstances();
  // The instances go before the crash is staged, since a downloader that ends clears the transfer
  // record, and that would wipe out the pending hash set next.
  ZRVModelDownloader::clearModelDownloaderInstances();
  crash(/*pending=*/true);
  ASSERT_EQ(Load(Loader("de")), nullptr);
  EXPECT_EQ(ReadFile(Loader("de")->modelDictionaryURL() / "model.bin"), "model 4");
  // Revision 4 was never requested: the file on disk and the pending hash were enough to finish
  // the install. This retry runs without the start-up repair, so the install itself has to remove
  // the old staging directory.
  EXPECT_EQ(server_.Hits(PrimaryPath(4, "de_en")), 0);
  EXPECT_TRUE(Leftovers().empty());
  EXPECT_FALSE(fs::exists(zip));

  // A start removes the staging directory, and a package no transfer
  // record claims.
  crash(/*pending=*/false);
  Restart();
  EXPECT_TRUE(Leftovers().empty());
  EXPECT_FALSE(fs::exists(zip));
}

TEST_F(LoaderTest, NoDownloadOutlivesTheInstallThatFollowsAKilledUpgrade) {
  // Siblings of the model directory `model` as an install makes them.
  auto sibling = [](const fs::path& model, const std::string& kind) {
    return model.parent_path() / ("." + model.filename().string() + "." + kind);
  };
  struct Case {
    const char* name;
    // What the process killed during the upgrade to `second` left.
    std::function<void(const fs::path& model, const fs::path& zip,
                       const tools::PackageFile& second)>
        crash;
  } cases[] = {
      {"killed during the transfer",
       [](const fs::path&, const fs::path& zip, const tools::PackageFile& second) {
         // A transfer writes to a name beginning with the package's own path plus ".part-", and
         // the first 100 bytes stand for one that was cut off.
         tools::WriteFile(zip.string() + ".part-Ab12Cd", second.bytes.substr(0, 100));
       }},
      {"killed before verifying the package",
       [](const fs::path&, const fs::path& zip, const tools::PackageFile& second) {
         tools::WriteFile(zip, second.bytes);
       }},
      {"killed while unpacking",
       [&](const fs::path& model, const fs::path& zip, const tools::PackageFile& second) {
         tools::WriteFile(zip, second.bytes);
         tools::WriteFile(sibling(model, "staging.Xy34Zw") / "dict.de_en_25" / "model.bin", "mod");
       }},
      {"killed between the two renames",
       [&](const fs::path& model, const fs::path&, const tools::PackageFile& second) {
         tools::WriteFile(sibling(model, "staging.Xy34Zw") / "dict.de_en_25" / "model.bin",
                          "model 4");
         // The finished staging directory also holds a file with the hash of its package, which
         // ties the unpacked files to revision 4.
         tools::WriteFile(sibling(model, "staging.Xy34Zw") / ".package-sha256", second.sha256);
         fs::rename(model, sibling(model, "old.Ab12Cd"));
       }},
  };
  // The retry installs the upgrade, or finds the installed package current
  // again (the server went back to it).
  for (const Case& c : cases) {
    // Four crashes, each with and without the transfer record and with and without the server
    // going back, make 16 runs. What ends up installed may depend on the listed package alone.
    for (const bool claimed : {true, false}) {
      for (const bool went_back : {false, true}) {
        SCOPED_TRACE(std::string(c.name) + (claimed ? "" : ", its transfer record lost") +
                     (went_back ? ", the server back at the installed package" : ""));
        TearDown();
        SetUp();
        const tools::PackageFile first = Publish("de_en", 3, "model 3");
        ASSERT_EQ(Load(Loader("de")), nullptr);
        const tools::PackageFile second = Publish("de_en", 4, "model 4");
        const fs::path model = Loader("de")->modelDirectoryURL();
        const fs::path zip = Loader("de")->downloader()->downloadedModelTempFileURL();
        // The crash functions write straight into the downloads directory, so it has to exist
        // whatever the first install left of it.
        fs::create_directories(zip.parent_path());
        c.crash(model, zip, second);
        // A partial file that an earlier transfer, killed, left behind.
        tools::WriteFile(zip.string() + ".part-Qw56Er", "partial");
        // The key is worked out now, because asking for a loader after the instances are cleared
        // would create one before the restart.
        const std::string pending_key =
            Loader("de")->downloader()->modelDownloadKeyStringWithName("pending_hash");
        if (went_back) {
          // SetUp does not touch the writer, so going back to revision 3 starts from an empty list
          // to leave no trace of revision 4.
          profiles_ = tools::ModelProfileWriter();
          PublishBytes("de_en", 3, first.bytes);
        }

        // The process ends without a word (its downloader would clear the
        // transfer record on the way out); then the start as the app makes it,
        // and the retry.
        ZRVTranslateModelLoader::clearTranslateModelLoaderInstances();
        ZRVModelDownloader::clearModelDownloaderInstances();
        // Written after the downloaders are gone, otherwise their end would remove it again. In
        // the other runs the record stays absent.
        if (claimed) defaults_->setString(second.sha256, pending_key);
        Restart();
        // Called separately from the repair, as partial files have their own sweep.
        ZRVModelDownloader::removeStalePartialDownloads();
        ASSERT_EQ(Load(Loader("de")), nullptr);
        EXPECT_EQ(ReadFile(Loader("de")->modelDictionaryURL() / "model.bin"),
                  went_back ? "model 3" : "model 4");
        EXPECT_TRUE(Leftovers().empty());
        std::vector<std::string> downloads;
        for (const auto& entry : fs::directory_iterator(zip.parent_path())) {
          downloads.push_back(entry.path().filename().string());
        }
        // The names are streamed only when the check fails, so front() is never called on an empty
        // list.
        EXPECT_TRUE(downloads.empty()) << downloads.front();
      }
    }
  }
}

TEST_F(LoaderTest, TheStartSweepSeesWhatTheDirectoriesHoldWhateverTheirShape) {
  // The start looks a model's files up in listings of their directories; what
  // it keeps and removes must not depend on that.
  struct Case {
    const char* name;
    // Changes the installed "de" model directory or the downloads directory.
    std::function<void(const fs::path& model, const fs::path& downloads)> arrange;
    // When false, the record has to vanish together with the model.
    bool model_kept;      // "de" is still installed, with its record
    bool downloads_kept;  // the downloads directory is there to hold packages
  } cases[] = {
      {"both as the install left them", [](const fs::path&, const fs::path&) {}, true, true},
      {"no downloads directory",
       [](const fs::path&, const fs::path& downloads) { fs::remove_all(downloads); }, true,
       false},
      {"a file in place of the downloads directory",
       [](const fs::path&, const fs::path& downloads) {
         // The directory is replaced by a plain file, so listing it fails. The sweep must carry on
         // and leave the installed model and its record alone.
         fs::remove_all(downloads);
         tools::WriteFile(downloads, "in the way");
       },
       true, false},
      {"a dangling link in place of the model directory",
       [](const fs::path& model, const fs::path&) {
         // The link appears in a listing of the root although its target does not exist. Finding
         // the name is therefore not enough to call the model installed.
         fs::remove_all(model);
         fs::create_directory_symlink(model.parent_path() / "gone", model);
       },
       false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    tools::PackageFile package = Publish("de_en", 3, "model 3");
    ASSERT_EQ(Load(Loader("de")), nullptr);
    const fs::path claimed = Loader("de")->downloader()->downloadedModelTempFileURL();
    // "fr" has no pending record, so its package belongs to no transfer. Both files lie in the
    // same directory and differ only in whether a record claims them.
    const fs::path unclaimed = Loader("fr")->downloader()->downloadedModelTempFileURL();
    ASSERT_EQ(claimed.parent_path(), ZRVModelDownloader::downloadedModelsDirectoryURL());
    c.arrange(Loader("de")->modelDirectoryURL(), claimed.parent_path());
    if (c.downloads_kept) {
      tools::WriteFile(claimed, "package that arrived");
      tools::WriteFile(unclaimed, "package nobody waits for");
    }
    const std::string pending_key =
        Loader("de")->downloader()->modelDownloadKeyStringWithName("pending_hash");

    ZRVTranslateModelLoader::clearTranslateModelLoaderInstances();
    ZRVModelDownloader::clearModelDownloaderInstances();
    // A transfer record left by the killed process claims the package of "de".
    defaults_->setString("a transfer under way", pending_key);
    ZRVTranslateModelLoader::restoreInterruptedChanges(context_->name());

    EXPECT_EQ(fs::exists(claimed), c.downloads_kept);
    // Holds in all cases: either the sweep removed the file, or there was no directory to put it
    // in.
    EXPECT_FALSE(fs::exists(unclaimed));
    EXPECT_EQ(Listed("de"), c.model_kept);
    EXPECT_EQ(Record(Loader("de"), "downloaded_hash"),
              c.model_kept ? std::optional<std::string>(package.sha256) : std::nullopt);
  }
}

TEST_F(LoaderTest, ADeleteDuringTheInstallEndsItWithoutPaths) {
  tools::PackageFile package = Publish("de_en", 3, "german model");
  // The gate holds the response back, which gives the test time to block the loader's queue while
  // the transfer is still open.
  ServeGated(PrimaryPath(3, "de_en"), package.bytes);
  auto loader = Loader("de");
  loader->loadWithConditions(ZRVModelDownloadConditions());
  ASSERT_TRUE(platform::RunMainLoopUntil([&] { return server_.Waiting() == 1; }, milliseconds(20000)));

  // The loader's queue is held while the package arrives and is unpacked,
  // and the delete is queued before the install's last step.
  std::promise<void> release;
  // A shared future can be copied into the block, which a plain future could not be.
  std::shared_future<void> released = release.get_future().share();
  // From here the loader's queue runs nothing until the release. The order behind this block
  // becomes the delete first, then the last step of the install.
  ZRVTranslateModelLoader::modelLoaderDispatchQueue()->async([released] { released.wait(); });
  bool deleted = false;
  ErrorPtr delete_error;
  loader->deleteDownloadedModelWithCompletion([&](ErrorPtr error) {
    delete_error = error;
    deleted = true;
  });
  server_.OpenGate();
  // The first dot directory to appear is the staging directory, which shows that the package has
  // arrived and unpacking has begun.
  ASSERT_TRUE(platform::RunMainLoopUntil([&] { return !Leftovers().empty(); }, milliseconds(20000)));
  // Once this queue is drained the unpacking is over and the install's last step waits behind the
  // delete. Releasing earlier could let the delete run before there was anything to interrupt.
  loader->downloader()->hasherCallbackSerialQueue()->sync([] {});
  release.set_value();

  // The delete and the load are answered separately, so both have to be seen: the delete succeeds
  // while the load ends as cancelled.
  ASSERT_TRUE(platform::RunMainLoopUntil([&] { return deleted && Loads().size() == 1; },
                                         milliseconds(20000)));
  Settle(loader);
  EXPECT_EQ(delete_error, nullptr);
  ErrorPtr error = Loads()[0].error;
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->code(), ZRVErrorCodeCancelled);
  EXPECT_EQ(error->localizedDescription(),
            "Failed to install the model because it was deleted meanwhile.");
  EXPECT_FALSE(fs::exists(loader->modelDirectoryURL()));
  EXPECT_FALSE(Listed("de"));
  EXPECT_FALSE(loader->downloader()->isRemoteModelDownloaded());
  EXPECT_EQ(Record(loader, "pending_hash"), std::nullopt);
  EXPECT_TRUE(Leftovers().empty());
  EXPECT_FALSE(fs::exists(loader->downloader()->downloadedModelTempFileURL()));
}

TEST_F(LoaderTest, FailuresOnDiskAreDescribedWithoutPaths) {
  // The translate root cannot be made: a file stands in its place.
  tools::PackageFile package = Publish("de_en", 3, "german model");
  const fs::path translate_root = ZRVTranslateModelLoader::translateRootDirectoryURL();
  // A plain file with the root's name makes creating any directory below it fail.
  tools::WriteFile(translate_root, "in the way");
  auto loader = Loader("de");
  ErrorPtr install = Load(loader);
  ASSERT_NE(install, nullptr);
  EXPECT_EQ(install->localizedDescription(), "Failed to install the model.");
  ASSERT_NE(install->underlyingError(), nullptr);
  // The path is kept in the underlying error for diagnosis, while the description shown to a user
  // leaves it out.
  EXPECT_NE(install->underlyingError()->localizedDescription().find(translate_root.string()),
            std::string::npos);

  // A package that cannot be unpacked.
  fs::remove(translate_root);
  std::string broken = package.bytes;
  // Half of the archive is missing, but PublishBytes lists the hash of the shortened bytes, so the
  // download is accepted and unpacking is what fails.
  broken.resize(broken.size() / 2);
  PublishBytes("de_en", 5, broken);
  Restart();
  ZRVTranslateModelLoader::exponentialBackoff()->reset();
  ErrorPtr unpack = Load(Loader("de"));
  ASSERT_NE(unpack, nullptr);
  EXPECT_EQ(unpack->domain(), platform::kZipErrorDomain);
  EXPECT_EQ(unpack->localizedDescription(), "Failed to unpack the model package.");
}

// The size limit is the smaller of the free space and 4 GiB. Unknown free space gives 4 GiB, 8 GiB
// free still gives 4 GiB, 1000 bytes free gives 1000, and none gives 0. The limit of 10000 entries
// does not change.
TEST(ZRVUnzipperTest, APackageIsExtractedOnlyAsFarAsTheDiskHasRoom) {
  struct Case {
    std::optional<uint64_t> free_space;
    uint64_t max_total_bytes;
  } cases[] = {
      {std::nullopt, uint64_t{4} << 30},
      {uint64_t{8} << 30, uint64_t{4} << 30},
      {1000, 1000},
      {0, 0},
  };
  for (const Case& c : cases) {
    platform::ZipLimits limits = ZRVUnzipper::packageLimitsForFreeSpace(c.free_space);
    EXPECT_EQ(limits.max_total_bytes, c.max_total_bytes);
    EXPECT_EQ(limits.max_entries, 10000u);
  }

  tools::TempDir dir("unzipper_test");
  tools::ModelPackageWriter writer("de_en");
  writer.AddFile("model.bin", std::string(5000, 'm'));
  absl::StatusOr<tools::PackageFile> package = writer.WriteTo(dir.path() / "p.zip");
  ASSERT_TRUE(package.ok());
  ErrorPtr error;
  // The file unpacks to 5000 bytes and the limit is 4999, so a single byte too many is enough for
  // a refusal.
  EXPECT_FALSE(platform::ZipArchive::UnzipFileAtPath(dir.path() / "p.zip", dir.path() / "small",
                                                     &error,
                                                     ZRVUnzipper::packageLimitsForFreeSpace(4999)));
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->code(), platform::kZipErrorTooLarge);
  EXPECT_TRUE(ZRVUnzipper::unzipFileAtURL(dir.path() / "p.zip", dir.path() / "roomy", &error));
}

TEST_F(LoaderTest, MissingProfileEndsTheLoadWithoutTraffic) {
  // Another pair is listed, so the profiles exist and can be read; they just hold no entry for
  // de_en.
  Publish("en_fr", 3, "french");
  ErrorPtr error = Load(Loader("de"));
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->code(), ZRVErrorCodeInternal);
  EXPECT_EQ(error->localizedDescription(),
            "Model profile was not found from JSON or JSON could not be parsed for model de_en.");
  EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(LoaderTest, LoadsDuringOneTransferShareItsNotificationAndDeleteCancelsIt) {
  tools::PackageFile package = Publish("de_en", 3, "german model");
  ServeGated(PrimaryPath(3, "de_en"), package.bytes);
  auto loader = Loader("de");

  // Two loads while the transfer runs: one transfer, one notification.
  loader->loadWithConditions(ZRVModelDownloadConditions());
  ASSERT_TRUE(platform::RunMainLoopUntil([&] { return server_.Waiting() == 1; }, milliseconds(20000)));
  loader->loadWithConditions(ZRVModelDownloadConditions());
  // The condition never holds, so this simply runs the main loop for 300 ms, long enough for a
  // wrong early answer to the second load to appear.
  platform::RunMainLoopUntil([] { return false; }, milliseconds(300));
  Settle(loader);
  EXPECT_TRUE(Loads().empty());
  server_.OpenGate();
  ASSERT_TRUE(platform::RunMainLoopUntil([&] { return Loads().size() == 1; }, milliseconds(20000)));
  Settle(loader);
  // Runs the loop a little longer after the first notification, to catch a second one for the load
  // that joined the transfer.
  platform::RunMainLoopUntil([] { return false; }, milliseconds(200));
  EXPECT_EQ(Loads().size(), 1u);
  EXPECT_EQ(Loads()[0].error, nullptr);
  EXPECT_EQ(server_.Hits(PrimaryPath(3, "de_en")), 1);
  EXPECT_TRUE(loader->isModelDownloaded());

  // A delete during a transfer cancels it.
  ASSERT_EQ(Delete(loader), nullptr);
  // Clears the hit counts and closes the way for the earlier, already opened response, so the
  // second transfer has to be gated anew.
  server_.Reset();
  ServeGated(PrimaryPath(3, "de_en"), package.bytes);
  loader->loadWithConditions(ZRVModelDownloadConditions());
  ASSERT_TRUE(platform::RunMainLoopUntil([&] { return server_.Waiting() == 1; }, milliseconds(20000)));
  ASSERT_EQ(Delete(loader), nullptr);
  // The count includes the notification of the first part, so the cancelled load is the second
  // entry.
  ASSERT_TRUE(platform::RunMainLoopUntil([&] { return Loads().size() == 2; }, milliseconds(20000)));
  ErrorPtr cancelled = Loads()[1].error;
  ASSERT_NE(cancelled, nullptr);
  EXPECT_EQ(cancelled->code(), ZRVErrorCodeCancelled);
  EXPECT_EQ(cancelled->localizedDescription(),
            "Failed to download model because the request was canceled.");
  // The held response is let go after the cancellation. Bytes arriving this late must neither
  // install a model nor post a third notification.
  server_.OpenGate();
  platform::RunMainLoopUntil([] { return false; }, milliseconds(200));
  Settle(loader);
  EXPECT_EQ(Loads().size(), 2u);
  EXPECT_FALSE(fs::exists(loader->modelDirectoryURL()));
  EXPECT_EQ(Record(loader, "pending_hash"), std::nullopt);
}

}  // namespace
