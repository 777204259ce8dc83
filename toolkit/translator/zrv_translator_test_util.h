// Shared fixture of the translator tests: a private data root and bundle, a
// loopback model server, fresh user defaults and loader tables, a recorder
// of notifications, and a scripted engine that stands in for the package
// dictionaries where a test needs to see what the translator hands over.
#ifndef TOOLKIT_TRANSLATOR_ZRV_TRANSLATOR_TEST_UTIL_H_
#define TOOLKIT_TRANSLATOR_ZRV_TRANSLATOR_TEST_UTIL_H_

#include <stdlib.h>

#include <chrono>
#include <thread>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dispatch/dispatch.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/user_defaults.h"
#include "toolkit/download/zrv_model_downloader.h"
#include "toolkit/loader/zrv_model_server_settings.h"
#include "toolkit/loader/zrv_translate_model_loader.h"
#include "toolkit/model/zrv_model_manager.h"
#include "toolkit/rapid_response/zrv_translate_rapid_response.h"
#include "translating/native_app/dictionary/between_batches.h"
#include "toolkit/remote_config/zrv_remote_config.h"
#include "toolkit/translator/zrv_translator.h"
#include "tools/model_package/loopback_model_server.h"
#include "tools/model_package/model_package_writer.h"
#include "tools/model_package/model_profile_writer.h"
#include "tools/testing/app_environment.h"
#include "translating/native_app/dictionary/merged_dictionary.h"

namespace zrv_test {

namespace fs = std::filesystem;
using platform::ErrorPtr;
using std::chrono::milliseconds;
using translating::offline::service::DictSpec;
using translating::offline::service::TranslateRequest;
using translating::offline::service::TranslateResponse;

// What the scripted engine was asked and how it answers.
struct FakeEngine {
  // Guards the fields below, because dictionaries may be built, loaded and run on other threads
  // while a test looks on. Tests read the logs through the accessors.
  std::mutex mu;
  // Every spec a dictionary was built from, in order.
  std::vector<DictSpec> built;
  // Appended when a translation ends, after its "end:" event, so one that is still running is not
  // listed yet.
  std::vector<TranslateRequest> requests;
  // Load code by "<source>_<target>"; 0 when not listed.
  std::map<std::string, int> load_codes;
  // The answer to every translation; the translation is the text with a
  // prefix per leg unless `response` is set.
  std::optional<TranslateResponse> response;
  // Dictionaries built and not destroyed yet.
  int live = 0;
  // The DictSpec of every rule reload, in order.
  std::vector<DictSpec> rule_reloads;
  // "start:<text>" and "end:<text>" of every translation, in order. A text
  // that starts with "batches:" is translated as three batches, with the
  // work between batches run after the first two, as the engine's driver
  // does.
  std::vector<std::string> events;
  // How long the work between batches took, each time it ran.
  std::vector<std::chrono::steady_clock::duration> pauses;

  // Returns a copy made under the lock, so the caller can walk it while dictionaries keep
  // appending to the original.
  std::vector<DictSpec> Built() {
    std::lock_guard<std::mutex> lock(mu);
    return built;
  }
  int Live() {
    std::lock_guard<std::mutex> lock(mu);
    return live;
  }
  std::vector<TranslateRequest> Requests() {
    std::lock_guard<std::mutex> lock(mu);
    return requests;
  }
};

// Dictionary that does no real translating: it logs what it is asked into the shared engine and
// answers from the script there. Dictionaries given the same engine write into one log, which is
// how a test sees the order of events across several of them.
class FakeDictionary : public translating::native_app::mergeddict::MergedDictionaryInterface {
 public:
  FakeDictionary(std::shared_ptr<FakeEngine> engine, const DictSpec& spec)
      : engine_(std::move(engine)), spec_(spec) {
    std::lock_guard<std::mutex> lock(engine_->mu);
    engine_->built.push_back(spec);
    ++engine_->live;
  }
  ~FakeDictionary() override {
    std::lock_guard<std::mutex> lock(engine_->mu);
    // Pairs with the increment in the constructor. Unload leaves the count alone, so an unloaded
    // dictionary still counts as live until it is destroyed.
    --engine_->live;
  }

  const DictSpec& spec() const override { return spec_; }
  int Load() override {
    std::lock_guard<std::mutex> lock(engine_->mu);
    // A spec from "de" to "en" looks up "de_en". If that key maps to 5, Load returns 5 and the
    // dictionary stays unloaded; with no such key it returns 0 and counts as loaded.
    auto it = engine_->load_codes.find(spec_.source_language() + "_" + spec_.target_language());
    const int code = it == engine_->load_codes.end() ? 0 : it->second;
    loaded_ = code == 0;
    return code;
  }
  int Unload() override {
    loaded_ = false;
    return 0;
  }
  bool ReloadRapidResponseRules(const DictSpec& spec) override {
    std::lock_guard<std::mutex> lock(engine_->mu);
    // The reload is logged even when the dictionary is not loaded and false is returned. The spec
    // given at construction stays in force.
    engine_->rule_reloads.push_back(spec);
    return loaded_;
  }
  bool IsFullyLoaded() const override { return loaded_; }
  bool IsFullyLoaded(absl::string_view, absl::string_view) const override { return loaded_; }
  TranslateResponse DoTranslate(const TranslateRequest& request) const override {
    // Events carry at most the first 16 bytes of the text. "batches:" takes 8 of them, so batched
    // texts need to differ within the next 8 to be told apart in the log.
    const std::string name = request.text().substr(0, 16);
    {
      // The inner scope drops the lock before the batches run. Holding it would keep other
      // translations from logging their start meanwhile, and would deadlock if the work between
      // batches used a dictionary of this engine on the same thread, as the mutex is not
      // recursive.
      std::lock_guard<std::mutex> lock(engine_->mu);
      engine_->events.push_back("start:" + name);
    }
    if (request.text().rfind("batches:", 0) == 0) {
      // Three batches have two gaps, hence two rounds. Each sleep plays the part of a batch, so
      // such a translation takes at least 40 ms; the last batch has no sleep of its own.
      for (int batch = 0; batch < 2; ++batch) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Started after the sleep and read before the lock is taken, so a pause covers neither the
        // batch itself nor waiting for the mutex.
        const auto start = std::chrono::steady_clock::now();
        translating::native_app::mergeddict::RunWorkBetweenBatches();
        const auto took = std::chrono::steady_clock::now() - start;
        std::lock_guard<std::mutex> lock(engine_->mu);
        engine_->pauses.push_back(took);
      }
    }
    std::lock_guard<std::mutex> lock(engine_->mu);
    engine_->events.push_back("end:" + name);
    engine_->requests.push_back(request);
    // A scripted response replaces the whole answer, result code included, but the request and
    // both events have been logged by then.
    if (engine_->response.has_value()) return *engine_->response;
    TranslateResponse response;
    // With target "en", "Hallo" becomes "en:Hallo". If that output is fed to a dictionary with
    // target "fr", the result is "fr:en:Hallo", which shows the legs and their order.
    response.set_translation(spec_.target_language() + ":" + request.text());
    response.set_result(translating::offline::service::RESULT_SUCCESS);
    return response;
  }
  bool DoTranslate(const std::vector<absl::string_view>& inputs,
                   const translating::native_app::mergeddict::DecoderWorkerOption&,
                   std::vector<std::string>* outputs) const override {
    // Returns before clearing, so the caller's outputs stay as they were on failure. This overload
    // logs nothing in the engine.
    if (!loaded_) return false;
    outputs->clear();
    for (absl::string_view input : inputs) {
      outputs->push_back(spec_.target_language() + ":" + std::string(input));
    }
    return true;
  }

 private:
  // Shared ownership keeps the engine alive for the destructor, which still locks its mutex, even
  // if the fixture has moved on to a new engine.
  const std::shared_ptr<FakeEngine> engine_;
  const DictSpec spec_;
  bool loaded_ = false;
};

// One notification as the observer saw it. The model and error stay null when the notification
// carries none.
struct Observed {
  std::string name;
  // Kept for comparing identity only: it does not keep the object alive, so it must not be
  // dereferenced.
  const void* object = nullptr;
  std::shared_ptr<ZRVRemoteModel> model;
  ErrorPtr error;
  bool on_main = false;
};

class TranslatorTestBase : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fresh directory each time: some tests start over within one test.
    env_.emplace("translator_test", tools::ScopedAppEnvironment::DataRoot::kRoot);
    root_ = env_->root();
    defaults_ = env_->defaults();
    env_->SetEnvironmentVariable(kZRVModelServerEdgeURLEnvironment, server_.BaseURL());
    fs::create_directories(env_->bundle() / kZRVTranslateResourceBundleName);
    ZRVTranslateRapidResponse::setRapidResponseFetchingEnabled(false);
    ZRVRemoteConfig::deleteRemoteConfig();
    // These instances are reached through static calls and outlive a single fixture, so leftovers
    // from an earlier test, or from an earlier start within this one, are dropped before the
    // context is used.
    ZRVTranslateModelLoader::clearTranslateModelLoaderInstances();
    ZRVModelDownloader::clearModelDownloaderInstances();
    ZRVModelDownloader::clearInvalidRemoteModels();
    ZRVModelManager::clearModelManagerInstances();
    ZRVTranslateModelLoader::exponentialBackoff()->reset();
    context_ = ZRVContext::defaultContext();
    engine_ = std::make_shared<FakeEngine>();
    token_ = platform::NotificationCenter::defaultCenter().addObserver(
        observer_, "", nullptr, [this](const platform::Notification& n) {
          Observed o;
          o.name = n.name;
          o.object = n.object.get();
          // Sampled inside the callback, since only there does it tell which thread the
          // notification was delivered on.
          o.on_main = platform::IsMainThread();
          if (auto* model = n.userInfoValue<std::shared_ptr<ZRVRemoteModel>>(
                  ZRVModelDownloadUserInfoKeyRemoteModel)) {
            o.model = *model;
          }
          // The completion of a model load keeps its error under the loader's key; every other
          // notification is looked up under the download key.
          const char* error_key = n.name == ZRVTranslateModelLoadingDidCompleteNotification
                                      ? ZRVTranslateModelLoaderUserInfoErrorKey
                                      : ZRVModelDownloadUserInfoKeyError;
          if (auto* error = n.userInfoValue<ErrorPtr>(error_key)) o.error = *error;
          std::lock_guard<std::mutex> lock(mu_);
          observed_.push_back(o);
        });
  }

  void TearDown() override {
    // Goes first because the callback captures this fixture. Notifications posted during the rest
    // of the teardown are therefore not recorded.
    platform::NotificationCenter::defaultCenter().removeObserver(token_);
    // Releases gated responses a test left waiting, so that their downloads do not stay held
    // during the drain below.
    server_.OpenGate();
    ZRVTranslator::setDictionaryFactory(nullptr);
    ZRVTranslator::setModelLoadTimeout(std::chrono::hours(1));
    // Let work still queued for this test's loaders finish before the files go.
    for (int i = 0; i < 3; ++i) {
      // The empty block waits for its turn on the loader queue, then the main loop runs for the
      // full 20 ms because its condition is never true. Repeating this lets work that hops between
      // the two finish.
      ZRVTranslateModelLoader::modelLoaderDispatchQueue()->sync([] {});
      platform::RunMainLoopUntil([] { return false; }, milliseconds(20));
    }
    ZRVTranslateModelLoader::clearTranslateModelLoaderInstances();
    ZRVModelDownloader::clearModelDownloaderInstances();
    ZRVModelManager::clearModelManagerInstances();
    ZRVRemoteConfig::deleteRemoteConfig();
    env_.reset();
  }

  // Translators created from now on use the scripted engine.
  void UseFakeEngine() {
    // Copied to a local so that the factory captures the engine and not the fixture. The factory
    // is a static setting, and it keeps this engine until it is replaced.
    std::shared_ptr<FakeEngine> engine = engine_;
    ZRVTranslator::setDictionaryFactory([engine](const DictSpec& spec) {
      return std::make_shared<FakeDictionary>(engine, spec);
    });
  }

  static std::string PrimaryPath(int revision, const std::string& model) {
    // Revision 3 of "de_en" gives "/modeldl/translate/offline/v5/high/r3/de_en.zip".
    return "/modeldl/translate/offline/v5/high/r" + std::to_string(revision) + "/" + model + ".zip";
  }

  // Serves a package for `model` (e.g. "de_en") with `files` in its
  // dictionary directory and lists it in the profiles.
  void Publish(const std::string& model, const std::map<std::string, std::string>& files,
               bool gated = false) {
    tools::ModelPackageWriter writer(model);
    for (const auto& [name, data] : files) writer.AddFile(name, data);
    absl::StatusOr<std::string> bytes = writer.Build();
    // A failed assertion here leaves only this helper, not the test that called it.
    ASSERT_TRUE(bytes.ok());
    // The revision must match the one passed to PrimaryPath below, and the hash and size must
    // describe the very bytes being served.
    profiles_.AddPackage(model, 3, tools::Sha256Hex(*bytes), static_cast<int64_t>(bytes->size()));
    ASSERT_TRUE(profiles_.WriteIntoBundle(root_ / "bundle").ok());
    tools::LoopbackModelServer::Response response;
    response.body = *bytes;
    response.gated = gated;
    server_.Serve(PrimaryPath(3, model), response);
  }

  static std::shared_ptr<ZRVTranslatorOptions> Options(const std::string& source,
                                                       const std::string& target) {
    return std::make_shared<ZRVTranslatorOptions>(source, target);
  }

  std::shared_ptr<ZRVTranslator> Translator(const std::string& source, const std::string& target) {
    return ZRVTranslator::translatorForContext(context_, Options(source, target), nullptr);
  }

  struct TranslateOutcome {
    std::optional<std::string> text;
    ErrorPtr error;
    bool on_main = false;
    int calls = 0;
  };

  TranslateOutcome Translate(const std::shared_ptr<ZRVTranslator>& translator,
                             const std::string& text) {
    // Shared with the callback, which may still run after the wait has timed out and this method
    // has returned.
    auto outcome = std::make_shared<TranslateOutcome>();
    translator->translateText(text, [outcome](std::optional<std::string> t, ErrorPtr e) {
      outcome->text = std::move(t);
      outcome->error = std::move(e);
      outcome->on_main = platform::IsMainThread();
      ++outcome->calls;
    });
    // Runs the main loop instead of blocking, so that a completion delivered on the main thread
    // can arrive. After 20 seconds the expectation fails, but the method still returns, with zero
    // calls.
    EXPECT_TRUE(platform::RunMainLoopUntil([&] { return outcome->calls > 0; }, milliseconds(20000)));
    // Leaves time for a wrong second call to show up before the count is checked.
    platform::RunMainLoopUntil([] { return false; }, milliseconds(20));
    EXPECT_EQ(outcome->calls, 1);
    return *outcome;
  }

  // A download request's outcome, filled on completion.
  struct DownloadOutcome {
    ErrorPtr error;
    bool on_main = false;
    int calls = 0;
  };

  // Returns without waiting, so a test can look at the state while the download is held by the
  // gate, then open it and call WaitFor.
  std::shared_ptr<DownloadOutcome> StartDownload(const std::shared_ptr<ZRVTranslator>& translator) {
    auto outcome = std::make_shared<DownloadOutcome>();
    translator->downloadModelIfNeededWithConditions(
        std::make_shared<ZRVModelDownloadConditions>(), [outcome](ErrorPtr e) {
          outcome->error = std::move(e);
          outcome->on_main = platform::IsMainThread();
          ++outcome->calls;
        });
    return outcome;
  }

  static bool WaitFor(const std::shared_ptr<DownloadOutcome>& outcome) {
    return platform::RunMainLoopUntil([&] { return outcome->calls > 0; }, milliseconds(20000));
  }

  // Copies the matching entries in order of arrival, under the lock because notifications can come
  // in on other threads.
  std::vector<Observed> Observations(const std::string& name) {
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<Observed> out;
    for (const Observed& o : observed_) {
      if (o.name == name) out.push_back(o);
    }
    return out;
  }

  fs::path DictionaryDir(const std::string& language) {
    return ZRVTranslateModelLoader::modelDictionaryURLForLanguage(language, context_);
  }

  // Optional so that SetUp can replace the environment and TearDown can end it at a chosen point,
  // after the instances using it are cleared.
  std::optional<tools::ScopedAppEnvironment> env_;
  fs::path root_;
  tools::LoopbackModelServer server_;
  tools::ModelProfileWriter profiles_;
  std::shared_ptr<platform::UserDefaults> defaults_;
  std::shared_ptr<ZRVContext> context_;
  std::shared_ptr<FakeEngine> engine_;
  // Serves only as the object to register the observer with; nothing here reads its value.
  std::shared_ptr<int> observer_ = std::make_shared<int>(0);
  platform::NotificationCenter::Token token_ = 0;
  std::mutex mu_;
  std::vector<Observed> observed_;
};

}  // namespace zrv_test

#endif  // TOOLKIT_TRANSLATOR_ZRV_TRANSLATOR_TEST_UTIL_H_
