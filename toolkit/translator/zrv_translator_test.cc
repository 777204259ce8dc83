/*
 * Exercises the translator from the caller's side: how translators are shared, how requests are
 * checked, how packages are downloaded, and how the engine underneath is loaded, kept, dropped and
 * reloaded. A request is started on the main thread, the main loop is run until its completion
 * arrives, and the test then compares the outcome with what the fake engine, the test server or
 * the log recorded. Methods that belong to the engine's serial queue are called inside a sync
 * block on that queue. An empty sync block serves as a barrier, because everything queued before
 * it has run once it returns. The engine table and the translator cache are shared by the whole
 * process, so a test that loops over engine scenarios starts each round with a new fake or a fresh
 * SetUp.
 */
#include "toolkit/translator/zrv_translator.h"

#include <array>
#include <future>

#include <gtest/gtest.h>

#include "platform/uikit/uikit.h"
#include "toolkit/common/zrv_errors.h"
#include "toolkit/common/zrv_exception.h"
#include "toolkit/translator/zrv_translator_test_util.h"
#include "tools/testing/files.h"
#include "tools/testing/log_capture.h"

namespace zrv_test {
namespace {

// The three files a merged-dictionary package of `pair` (e.g. "de_en") read
// from `source` needs, with contents the engine cannot initialise from.
std::map<std::string, std::string> EngineFiles(const std::string& pair, const std::string& source) {
  // For "de_en" read from "de" the names are merged_dict_de_en_25_both.bin,
  // merged_dict_de_en_25_from_de.bin and merged_dict_de_en_25_update.bin. The 25 is the same
  // version that the dictionary specs carry. With the right names and useless contents, a load
  // gets past the search for files and fails while initialising, which is a different error from
  // missing files.
  return {{"merged_dict_" + pair + "_25_both.bin", "not a dictionary"},
          {"merged_dict_" + pair + "_25_from_" + source + ".bin", "not a dictionary"},
          {"merged_dict_" + pair + "_25_update.bin", "not a dictionary"}};
}

// Adds to the shared fixture the one step the kept-engine tests depend on: a translation after
// which no translator is left, so that whatever survives is held by the engine table alone.
class TranslatorTest : public TranslatorTestBase {
 protected:
  // Translates `text` from German to English through a translator that is
  // then let go, as the app's calls do.
  TranslateOutcome TranslateAndLetGo(const std::string& text) {
    std::shared_ptr<ZRVTranslator> translator = Translator("de", "en");
    // The weak pointer watches the translator without prolonging its life, so its expiry shows
    // that the last strong reference is gone.
    std::weak_ptr<ZRVTranslator> weak = translator;
    TranslateOutcome outcome = Translate(translator, text);
    translator.reset();
    // The answer can arrive while a block still holds the translator, so the main loop runs until
    // that reference is dropped too. Without the wait, the next request for the pair could get the
    // same translator back from the cache, and the test would not show that the engine outlives
    // it. EXPECT is used because ASSERT cannot return from a function that has a result.
    EXPECT_TRUE(platform::RunMainLoopUntil([&] { return weak.expired(); }, milliseconds(20000)));
    return outcome;
  }
};

TEST_F(TranslatorTest, TranslatorsAreSharedWhileHeld) {
  // The key joins the context's name and the description of the options with a bar. Both languages
  // and their order are part of it, so fr to de and de to fr are separate entries.
  EXPECT_EQ(ZRVTranslator::keyForContext(context_, *Options("fr", "de")),
            "__ZARVO_DEFAULT|sourceLanguage: fr, targetLanguage: de");

  std::shared_ptr<ZRVTranslator> first = Translator("fr", "de");
  EXPECT_EQ(Translator("fr", "de"), first);
  EXPECT_EQ(ZRVTranslator::translatorWithOptions(Options("fr", "de")), first);
  // Alias tags normalize to the same options.
  EXPECT_EQ(Translator("iw", "en"), Translator("he", "en"));
  EXPECT_NE(Translator("de", "fr"), first);

  std::weak_ptr<ZRVTranslator> weak = first;
  // No request was started on this translator, so nothing else holds it and it must expire at
  // once, without running the main loop.
  first.reset();
  EXPECT_TRUE(weak.expired());  // the cache does not keep it alive
  // The key was used before and its translator has died; asking again must build a new one and not
  // hand back the dead entry.
  EXPECT_NE(Translator("fr", "de"), nullptr);

  // A missing options object is a programming error and is thrown to the caller, unlike
  // unsupported languages, which are reported through the completion. ADD_FAILURE does not throw,
  // so reaching it records the failure and the catch block is skipped.
  try {
    ZRVTranslator::translatorWithOptions(nullptr);
    ADD_FAILURE() << "no exception";
  } catch (const ZRVException& e) {
    EXPECT_EQ(e.name(), "ZRVInvalidOptions");
    EXPECT_EQ(e.reason(), "Options must not be nil.");
  }
}

// Packages pair one language with English, so English itself needs no loader: fr to de needs two,
// en to ja one, and equal languages none. An unsupported tag such as "xx" is left out of the list
// without an error here; the request made later is what fails.
TEST_F(TranslatorTest, ModelLoadersAndDictionaryPathsFollowTheLanguagesOtherThanEnglish) {
  struct Case {
    const char* source;
    const char* target;
    std::vector<std::string> languages;
  } cases[] = {
      {"fr", "de", {"fr", "de"}}, {"en", "ja", {"ja"}}, {"de", "en", {"de"}},
      {"he", "en", {"he"}},       {"fr", "fr", {}},     {"en", "en", {}},
      {"xx", "de", {"de"}},       {"xx", "en", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.source) + "->" + c.target);
    std::shared_ptr<ZRVTranslator> translator = Translator(c.source, c.target);
    // The sizes are asserted before the loop because it indexes both lists by the expected
    // languages. A shorter list would otherwise be read past its end.
    ASSERT_EQ(translator->modelLoaders().size(), c.languages.size());
    ASSERT_EQ(translator->dictionaryPaths().size(), c.languages.size());
    for (size_t i = 0; i < c.languages.size(); ++i) {
      EXPECT_EQ(translator->modelLoaders()[i]->language(), c.languages[i]);
      EXPECT_EQ(translator->dictionaryPaths()[i], DictionaryDir(c.languages[i]).string());
    }
  }
  // The loader reports Hebrew as "he", but the directories use the older tag "iw". The three
  // underscores come from joining "en_iw", a separating underscore and the context name
  // "__ZARVO_DEFAULT".
  EXPECT_EQ(Translator("he", "en")->dictionaryPaths()[0],
            (ZRVTranslator::translateRootDirectoryURL() / "en_iw___ZARVO_DEFAULT" / "dict.en_iw_25")
                .string());
}

TEST_F(TranslatorTest, EqualLanguagesTranslateToTheTextItselfWithoutModels) {
  UseFakeEngine();
  std::shared_ptr<ZRVTranslator> translator = Translator("fr", "fr");
  EXPECT_TRUE(translator->modelLoaders().empty());

  TranslateOutcome outcome = Translate(translator, "Bonjour le monde");
  EXPECT_EQ(outcome.text, "Bonjour le monde");
  EXPECT_EQ(outcome.error, nullptr);
  EXPECT_TRUE(outcome.on_main);
  EXPECT_EQ(Translate(translator, "").text, "");

  // Already on the main thread: the request completes before it returns.
  std::shared_ptr<DownloadOutcome> download = StartDownload(translator);
  EXPECT_EQ(download->calls, 1);
  EXPECT_EQ(download->error, nullptr);

  // isDictionaryLoaded and translationForText are called on the translator's serial queue, hence
  // the sync block. With equal languages there is nothing to load, so the translator counts as
  // loaded from the start.
  translator->translatorSerialQueue()->sync([&] {
    EXPECT_TRUE(translator->isDictionaryLoaded());
    ErrorPtr error;
    // Starting from -1 makes the later check for 0 meaningful: it shows that the call wrote the
    // code, even though it failed before reaching the engine.
    int code = -1;
    EXPECT_EQ(translator->translationForText(std::nullopt, &error, &code), std::nullopt);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code(), ZRVErrorCodeInvalidArgument);
    EXPECT_EQ(error->localizedDescription(), "Input text must not be nil.");
    EXPECT_EQ(code, 0);
  });
  EXPECT_TRUE(engine_->Built().empty());
  EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(TranslatorTest, InvalidRequestsFailOnTheMainThreadBeforeAnyWork) {
  UseFakeEngine();
  tools::LogCapture log;
  // One pair has the bad tag as its source and the other as its target, so both sides are checked.
  // A regional tag such as "pt-BR" is refused as well, not cut down to its base language.
  for (auto [source, target] : {std::pair{"xx", "en"}, std::pair{"en", "pt-BR"}}) {
    std::shared_ptr<ZRVTranslator> translator = Translator(source, target);
    TranslateOutcome outcome = Translate(translator, "text");
    EXPECT_EQ(outcome.text, std::nullopt);
    ASSERT_NE(outcome.error, nullptr);
    EXPECT_EQ(outcome.error->domain(), "com.norvale.zarvo");
    EXPECT_EQ(outcome.error->code(), 3);
    EXPECT_EQ(outcome.error->localizedDescription(), "Asked to translate an unsupported language.");
    EXPECT_TRUE(outcome.on_main);

    std::shared_ptr<DownloadOutcome> download = StartDownload(translator);
    ASSERT_TRUE(WaitFor(download));
    ASSERT_NE(download->error, nullptr);
    EXPECT_EQ(download->error->code(), 3);
    EXPECT_EQ(download->error->localizedDescription(), "Asked to download an unsupported language.");
  }
  // Two pairs, each with one refused translation and one refused download, make four log lines.
  EXPECT_EQ(log.LinesContaining("I-ZRV021001").size(), 4u);

  std::shared_ptr<ZRVTranslator> translator = Translator("de", "en");
  auto outcome = std::make_shared<DownloadOutcome>();
  // The languages are valid here, so only the missing conditions can cause the error. The outcome
  // is shared with the completion because the completion may run after this statement has
  // returned.
  translator->downloadModelIfNeededWithConditions(nullptr, [outcome](ErrorPtr e) {
    outcome->error = e;
    ++outcome->calls;
  });
  ASSERT_TRUE(WaitFor(outcome));
  ASSERT_NE(outcome->error, nullptr);
  EXPECT_EQ(outcome->error->code(), 3);
  EXPECT_EQ(outcome->error->localizedDescription(), "Downloading conditions was nil");
  EXPECT_EQ(log.LinesContaining("I-ZRV021003").size(), 1u);

  // Absent completions are only logged.
  translator->translateText("text", nullptr);
  translator->downloadModelIfNeededWithConditions(std::make_shared<ZRVModelDownloadConditions>(),
                                                  nullptr);
  EXPECT_EQ(log.LinesContaining("I-ZRV021000").size(), 2u);
  // Had one of the refused calls queued work, it would be ahead of this empty block on the serial
  // queue. Once sync returns, that work would have run and would show up in the two checks below.
  translator->translatorSerialQueue()->sync([] {});
  EXPECT_TRUE(engine_->Built().empty());
  EXPECT_TRUE(server_.Requests().empty());
}

// A pair that includes English is one leg, and any other pair is two legs joined at English. The
// fake puts the leg's target tag in front of the text, so the result shows the path taken: fr to
// ja turns "Hallo" into "en:Hallo" and then "ja:en:Hallo".
TEST_F(TranslatorTest, DescribesThePairToTheEngineDirectOrBridgedThroughEnglish) {
  UseFakeEngine();
  struct Case {
    const char* source;
    const char* target;
    // source, target, dictionary language of each spec built.
    std::vector<std::array<std::string, 3>> specs;
    const char* translation;
    const char* next_translation;
  } cases[] = {
      {"de", "en", {{"de", "en", "de"}}, "en:Hallo", "en:Welt"},
      {"en", "he", {{"en", "iw", "he"}}, "iw:Hallo", "iw:Welt"},
      {"fr", "ja", {{"fr", "en", "fr"}, {"en", "ja", "ja"}}, "ja:en:Hallo", "ja:en:Welt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.source) + "->" + c.target);
    // A new fake for each case starts with empty records, so the counts below belong to this case
    // alone. UseFakeEngine has to be called again for the new object to be the one in use.
    engine_ = std::make_shared<FakeEngine>();
    UseFakeEngine();
    std::shared_ptr<ZRVTranslator> translator = Translator(c.source, c.target);
    TranslateOutcome outcome = Translate(translator, "Hallo");
    EXPECT_EQ(outcome.error, nullptr);
    EXPECT_EQ(outcome.text, c.translation);

    std::vector<DictSpec> built = engine_->Built();
    ASSERT_EQ(built.size(), c.specs.size());
    for (size_t i = 0; i < built.size(); ++i) {
      // The specs are compared in leg order, source leg first. For Hebrew the engine is given
      // "iw", while the directory is found through the language "he".
      EXPECT_EQ(built[i].source_language(), c.specs[i][0]);
      EXPECT_EQ(built[i].target_language(), c.specs[i][1]);
      EXPECT_TRUE(built[i].has_version());
      EXPECT_EQ(built[i].version(), "25");
      EXPECT_EQ(built[i].dictionary_dir(), DictionaryDir(c.specs[i][2]).string());
      EXPECT_FALSE(built[i].has_packages());
      EXPECT_TRUE(built[i].file_checksums().empty());
      EXPECT_FALSE(built[i].has_nmt_rapid_response_file());
    }
    std::vector<TranslateRequest> requests = engine_->Requests();
    ASSERT_FALSE(requests.empty());
    const TranslateRequest& first = requests.front();
    EXPECT_EQ(first.text(), "Hallo");
    // Checking has_ together with the value tells an explicit false from a field that was never
    // set. The request must state these choices and not lean on the engine's defaults.
    EXPECT_TRUE(first.has_with_transliteration() && !first.with_transliteration());
    EXPECT_TRUE(first.has_with_lexicon() && !first.with_lexicon());
    EXPECT_TRUE(first.has_split_sentences() && first.split_sentences());
    EXPECT_FALSE(first.has_option_flag_2());

    // Loaded once: the next translation goes straight to the engine.
    EXPECT_EQ(Translate(translator, "Welt").text, c.next_translation);
    EXPECT_EQ(engine_->Built().size(), c.specs.size());
  }
}

TEST_F(TranslatorTest, RuleFilesOfInstalledModelsAreNamedInTheirLeg) {
  UseFakeEngine();
  // Rule files are written into the directory of an installed model, so both directories must
  // exist before the translation. The directory for "de" is deliberately not created.
  fs::create_directories(DictionaryDir("fr"));
  fs::create_directories(DictionaryDir("ja"));
  ZRVTranslateRapidResponse fr_to_en("fr", true, context_);
  fr_to_en.setConfigDefaultBase64ValuesWithNmt("AAEC", "", "AwQ=");
  // A value that is not base64 fails the refresh of that direction.
  ZRVTranslateRapidResponse en_to_ja("ja", false, context_);
  en_to_ja.setConfigDefaultBase64ValuesWithNmt("not base64!", "", "");
  // Rule values for a language whose model is absent write nothing.
  ZRVTranslateRapidResponse de_to_en("de", true, context_);
  de_to_en.setConfigDefaultBase64ValuesWithNmt("AAEC", "", "");

  // The bad value for en to ja must not fail the translation. It only leaves that leg without rule
  // files, while the fr to en leg names both of its own.
  ASSERT_EQ(Translate(Translator("fr", "ja"), "x").error, nullptr);
  std::vector<DictSpec> built = engine_->Built();
  ASSERT_EQ(built.size(), 2u);
  EXPECT_EQ(built[0].nmt_rapid_response_file(),
            (DictionaryDir("fr") / "nmt_rapid_response_fr_en.pb.bin").string());
  EXPECT_EQ(built[0].stt_rapid_response_file(),
            (DictionaryDir("fr") / "stt_rapid_response_fr_en.pb.bin").string());
  EXPECT_FALSE(built[0].has_fallback_to_pb_file());
  EXPECT_FALSE(built[1].has_nmt_rapid_response_file());
  EXPECT_FALSE(built[1].has_fallback_to_pb_file());
  EXPECT_FALSE(built[1].has_stt_rapid_response_file());

  ASSERT_EQ(Translate(Translator("de", "en"), "x").error, nullptr);
  // The refresh must not create the directory of a model that is not installed, since the
  // existence of that directory is part of how an installed model is recognised.
  EXPECT_FALSE(fs::exists(DictionaryDir("de")));
  EXPECT_FALSE(engine_->Built().back().has_nmt_rapid_response_file());
}

// The engine's load codes fall into two messages: 1 and 8 say that files are missing, 2 and 7 that
// the model failed internally. Callers see error code 13 in both cases, so only the message tells
// them apart.
TEST_F(TranslatorTest, LoadFailuresAreReportedAndRetriedOnTheNextTranslation) {
  UseFakeEngine();
  struct Case {
    int code;
    const char* message;
  } cases[] = {
      {1, "Translation model files not found. Make sure to call downloadModelIfNeeded and if that "
          "fails, delete the models and retry."},
      {8, "Translation model files not found. Make sure to call downloadModelIfNeeded and if that "
          "fails, delete the models and retry."},
      {2, "Translator internal model error."},
      {7, "Translator internal model error."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    engine_ = std::make_shared<FakeEngine>();
    UseFakeEngine();
    // The key names a leg by source and target. Only the second leg of fr to ja fails, so the
    // first one, fr to en, loads normally.
    engine_->load_codes["en_ja"] = c.code;
    std::shared_ptr<ZRVTranslator> translator = Translator("fr", "ja");
    for (int attempt = 1; attempt <= 2; ++attempt) {
      TranslateOutcome outcome = Translate(translator, "x");
      EXPECT_EQ(outcome.text, std::nullopt);
      ASSERT_NE(outcome.error, nullptr);
      EXPECT_EQ(outcome.error->domain(), "com.norvale.zarvo");
      EXPECT_EQ(outcome.error->code(), 13);
      EXPECT_EQ(outcome.error->localizedDescription(), c.message);
    }
    // The leg that loaded stays; only the failed one is built again.
    std::vector<DictSpec> built = engine_->Built();
    // The first attempt builds fr to en and en to ja, and the second builds only en to ja again,
    // which makes three. The entry at index 2 is therefore the repeated leg.
    ASSERT_EQ(built.size(), 3u);
    EXPECT_EQ(built[2].target_language(), "ja");

    // A direct call gives access to both results of a failed load: the engine's own code through
    // the out parameter, and the error that callers are shown.
    translator->translatorSerialQueue()->sync([&] {
      ErrorPtr error;
      int code = -1;
      EXPECT_FALSE(translator->loadDictionaryWithError(&error, &code));
      EXPECT_EQ(code, c.code);
      ASSERT_NE(error, nullptr);
      EXPECT_EQ(error->localizedDescription(), c.message);
      EXPECT_FALSE(translator->isDictionaryLoaded());
    });

    // The same translator recovers once the cause is gone. A failed load is not remembered, so
    // neither a new translator nor a restart is needed.
    engine_->load_codes.clear();
    EXPECT_EQ(Translate(translator, "x").text, "ja:en:x");
  }
}

// A status of 0 does not mean success: a default result and text that is not valid UTF-8 both end
// with status 0 and an error. Whether there is a text decides, and an empty string is a valid one,
// as the second case shows.
TEST_F(TranslatorTest, OnlySuccessfulWellFormedResponsesGiveText) {
  UseFakeEngine();
  struct Case {
    int result;
    std::string translation;
    std::optional<std::string> text;
    int status;
  } cases[] = {
      {1, "Hello", "Hello", 0},
      {1, "", "", 0},
      {5, "ignored", std::nullopt, 5},
      {2, "", std::nullopt, 2},
      // Neither a default result nor broken UTF-8 passes as a translation.
      {0, "Hello", std::nullopt, 0},
      {1, "bad \xff\xfe bytes", std::nullopt, 0},
      {1, "\xed\xa0\x80", std::nullopt, 0},
  };
  std::shared_ptr<ZRVTranslator> translator = Translator("de", "en");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    TranslateResponse response;
    response.set_result(static_cast<translating::offline::service::Result>(c.result));
    response.set_translation(c.translation);
    {
      // The response is set on the test's thread and used by the translation on the queue, so it
      // is replaced under the fake's mutex.
      std::lock_guard<std::mutex> lock(engine_->mu);
      engine_->response = response;
    }
    translator->translatorSerialQueue()->sync([&] {
      ErrorPtr error;
      int status = -1;
      std::optional<std::string> text = translator->translationForText("Hallo", &error, &status);
      EXPECT_EQ(text, c.text);
      EXPECT_EQ(status, c.status);
      if (c.text.has_value()) {
        EXPECT_EQ(error, nullptr);
      } else {
        // ASSERT leaves only the lambda, not the test, so the remaining cases still run after a
        // failure here.
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->code(), 13);
        EXPECT_EQ(error->localizedDescription(), "Translator internal model error.");
      }
    });
  }
  // The first translationForText call loaded the dictionary itself, as nothing had been translated
  // before. Later bad responses count as failed translations, not as a broken engine, so nothing
  // was loaded again.
  EXPECT_EQ(engine_->Built().size(), 1u);
}

TEST_F(TranslatorTest, DeletedOrReplacedModelsAreLoadedAfresh) {
  UseFakeEngine();
  fs::create_directories(DictionaryDir("de"));
  std::shared_ptr<ZRVTranslator> translator = Translator("de", "en");
  ASSERT_EQ(Translate(translator, "x").error, nullptr);
  ASSERT_EQ(Translate(translator, "y").error, nullptr);
  EXPECT_EQ(engine_->Built().size(), 1u);

  // A new package was installed.
  const std::string key = translator->modelLoaders()[0]->downloader()->modelDownloadKeyStringWithName(
      ZRVModelDownloader::kDownloadedHashRecord);
  // The engine compares the installed state it loaded, directory present and package hash, with
  // the current one. Changing the recorded hash is enough to make them differ, though no file was
  // touched, so the next translation builds a second time.
  defaults_->setString(std::string(64, 'a'), key);
  ASSERT_EQ(Translate(translator, "x").error, nullptr);
  EXPECT_EQ(engine_->Built().size(), 2u);

  // The model was deleted: the engine is asked again and reports it.
  fs::remove_all(DictionaryDir("de").parent_path());
  // The fake does not look at the disk, so it is told to report missing files for this leg. The
  // failed attempt still counts as a build, which brings the total to three.
  engine_->load_codes["de_en"] = 1;
  TranslateOutcome outcome = Translate(translator, "x");
  ASSERT_NE(outcome.error, nullptr);
  EXPECT_EQ(outcome.error->localizedDescription(),
            "Translation model files not found. Make sure to call downloadModelIfNeeded and if "
            "that fails, delete the models and retry.");
  EXPECT_EQ(engine_->Built().size(), 3u);
}

TEST_F(TranslatorTest, SequentialTranslatorsShareOneLoadedEngineAndWorker) {
  UseFakeEngine();
  fs::create_directories(DictionaryDir("de"));
  std::weak_ptr<platform::DispatchQueue> first_queue;
  for (const std::string text : {"a", "b", "c"}) {
    SCOPED_TRACE(text);
    std::shared_ptr<ZRVTranslator> translator = Translator("de", "en");
    // An engine enters the table only after it has loaded. The translator of the first round is
    // let go before it translates, so its queue can be gone by the second round, and the pointer
    // is then set to the kept engine's queue. It is weak so that the test itself does not keep the
    // queue alive. The build count after the loop is what proves the sharing.
    if (first_queue.expired()) first_queue = translator->translatorSerialQueue();
    EXPECT_EQ(translator->translatorSerialQueue(), first_queue.lock());
    translator.reset();
    EXPECT_EQ(TranslateAndLetGo(text).text, "en:" + text);
  }
  EXPECT_EQ(engine_->Built().size(), 1u);
  EXPECT_EQ(engine_->Live(), 1);

  // Another pair has an engine of its own.
  fs::create_directories(DictionaryDir("fr"));
  EXPECT_EQ(Translate(Translator("fr", "en"), "d").text, "en:d");
  EXPECT_EQ(engine_->Built().size(), 2u);
  EXPECT_NE(Translator("fr", "en")->translatorSerialQueue(), first_queue.lock());
}

// A translation of one batch queued behind a longer one of the same engine
// runs between the longer one's batches and is answered first, when the
// engine is loaded and current; a text longer than one batch waits for its
// turn in queue order. A translation leads to no more work, so the longer
// one goes on as soon as those waiting have run, without waiting for more.
TEST_F(TranslatorTest, ATextOfOneBatchRunsBetweenTheBatchesOfALongerTranslation) {
  UseFakeEngine();
  fs::create_directories(DictionaryDir("de"));
  std::shared_ptr<ZRVTranslator> translator = Translator("de", "en");
  // A block run between batches must not load the engine, so short texts can only move ahead when
  // it is already loaded. This translation sees to that.
  ASSERT_EQ(Translate(translator, "loads").error, nullptr);

  const size_t batch = translating::native_app::mergeddict::TranslationBatchBytes();
  // A whole batch of filler after the prefix makes each of these texts longer than one batch, so
  // it has a gap between batches in which other work can run.
  const std::string first = "batches:first" + std::string(batch, 'a');
  const std::string second = "batches:second" + std::string(batch, 'b');
  std::vector<std::string> answered;  // on the main thread
  auto translate = [&](const std::string& text) {
    // Sixteen characters are enough to tell the long texts apart: "batches:firstaaa" and
    // "batches:secondbb". The short texts are kept whole.
    translator->translateText(text, [&answered, name = text.substr(0, 16)](
                                        std::optional<std::string> t, ErrorPtr e) {
      EXPECT_EQ(e, nullptr);
      EXPECT_TRUE(t.has_value());
      answered.push_back(name);
    });
  };
  // The queue is held until all of them are queued.
  std::promise<void> go;
  std::shared_future<void> held = go.get_future().share();
  // This block occupies the worker until the promise is set. Otherwise the first long text could
  // pass its gap before the short ones were queued, and the order would depend on timing.
  translator->translatorSerialQueue()->async([held] { held.wait(); });
  translate(first);
  translate("short");
  translate(second);
  translate("another");
  go.set_value();
  ASSERT_TRUE(platform::RunMainLoopUntil([&] { return answered.size() == 4; }, milliseconds(20000)));

  std::vector<std::string> events;
  std::vector<std::chrono::steady_clock::duration> pauses;
  {
    std::lock_guard<std::mutex> lock(engine_->mu);
    events = engine_->events;
    pauses = engine_->pauses;
  }
  // The first pause ran the two short texts (the fake's translations cost
  // nothing); a wait for more work after them would be a fifth of a second.
  ASSERT_EQ(pauses.size(), 4u);
  EXPECT_LT(pauses[0], milliseconds(150))
      << std::chrono::duration_cast<milliseconds>(pauses[0]).count() << " ms";
  const std::string f = first.substr(0, 16), s = second.substr(0, 16);
  // Both short texts run inside the first long one, in the order they were queued, although
  // "another" was queued after the second long text. That second text cannot use the gap and
  // starts only when the first has ended.
  EXPECT_EQ(events, (std::vector<std::string>{"start:loads", "end:loads", "start:" + f,
                                              "start:short", "end:short", "start:another",
                                              "end:another", "end:" + f, "start:" + s,
                                              "end:" + s}));
  EXPECT_EQ(answered, (std::vector<std::string>{"short", "another", f, s}));
}

TEST_F(TranslatorTest, AKeptEngineReadsItsRuleFilesAgainWhenTheRuleValuesChange) {
  UseFakeEngine();
  fs::create_directories(DictionaryDir("de"));
  // Two translations with unchanged values give the baseline: a kept engine does not read its rule
  // files again merely because a new translator uses it.
  EXPECT_EQ(TranslateAndLetGo("a").text, "en:a");
  EXPECT_EQ(TranslateAndLetGo("b").text, "en:b");
  EXPECT_TRUE(engine_->rule_reloads.empty());

  // New values (as an activation of fetched ones brings them): the next
  // translation writes the files and the kept engine reads them, once.
  ZRVTranslateRapidResponse de_to_en("de", true, context_);
  de_to_en.setConfigDefaultBase64ValuesWithNmt("AAEC", "", "AwQ=");
  EXPECT_EQ(TranslateAndLetGo("c").text, "en:c");
  ASSERT_EQ(engine_->rule_reloads.size(), 1u);
  const DictSpec& reload = engine_->rule_reloads[0];
  EXPECT_EQ(reload.source_language(), "de");
  EXPECT_EQ(reload.dictionary_dir(), DictionaryDir("de").string());
  EXPECT_EQ(reload.nmt_rapid_response_file(),
            (DictionaryDir("de") / "nmt_rapid_response_de_en.pb.bin").string());
  EXPECT_EQ(tools::ReadFile(DictionaryDir("de") / "nmt_rapid_response_de_en.pb.bin"),
            std::string("\x00\x01\x02", 3));
  EXPECT_EQ(reload.stt_rapid_response_file(),
            (DictionaryDir("de") / "stt_rapid_response_de_en.pb.bin").string());
  EXPECT_FALSE(reload.has_fallback_to_pb_file());

  // The same values again change nothing; nothing is loaded again.
  de_to_en.setConfigDefaultBase64ValuesWithNmt("AAEC", "", "AwQ=");
  EXPECT_EQ(TranslateAndLetGo("d").text, "en:d");
  EXPECT_EQ(engine_->rule_reloads.size(), 1u);
  // One build over four translations shows that new rule values reach the loaded engine without
  // its package being loaded again.
  EXPECT_EQ(engine_->Built().size(), 1u);
}

TEST_F(TranslatorTest, AKeptEngineIsDroppedWhenItsModelsChangeOrMemoryRunsShort) {
  // Declared before the cases because their lambdas capture it by reference. Each round assigns a
  // new loader, and the event then uses that one.
  std::shared_ptr<ZRVTranslateModelLoader> loader;
  auto post_load_end = [&] {
    platform::NotificationCenter::defaultCenter().post(
        ZRVTranslateModelLoadingDidCompleteNotification, loader);
  };
  struct Case {
    const char* name;
    std::function<void()> event;
    bool drops;
  } cases[] = {
      {"memory warning",
       [] {
         platform::NotificationCenter::defaultCenter().post(
             platform::UIApplicationDidReceiveMemoryWarningNotification);
       },
       true},
      {"a load installed a new package",
       [&] {
         // The hash has to change before the end of the load is announced. The notification only
         // prompts a comparison with the loaded state, and without a difference the engine stays,
         // as the last case shows.
         defaults_->setString(std::string(64, 'b'),
                              loader->downloader()->modelDownloadKeyStringWithName(
                                  ZRVModelDownloader::kDownloadedHashRecord));
         post_load_end();
       },
       true},
      {"the model was deleted",
       [&] {
         auto done = std::make_shared<bool>(false);
         ZRVModelManager::modelManager()->deleteDownloadedModel(
             ZRVTranslateRemoteModel::translateRemoteModelWithLanguage("de"),
             [done](ErrorPtr error) {
               EXPECT_EQ(error, nullptr);
               *done = true;
             });
         ASSERT_TRUE(platform::RunMainLoopUntil([&] { return *done; }, milliseconds(20000)));
       },
       true},
      {"a load that changed nothing", post_load_end, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs an empty table, fresh defaults and no installed models, so the fixture is
    // rebuilt by hand. The fake engine and the model directory have to be set up again after it.
    TearDown();
    SetUp();
    UseFakeEngine();
    fs::create_directories(DictionaryDir("de"));
    loader = ZRVTranslateModelLoader::translateModelLoaderForTranslateModel(
        ZRVTranslateRemoteModel::translateRemoteModelWithLanguage("de"), context_, nullptr);
    ASSERT_EQ(TranslateAndLetGo("x").text, "en:x");
    // The translator is already gone at this point, so the one live dictionary is held by the
    // engine table. This makes the later drop to zero the table's doing.
    ASSERT_EQ(engine_->Live(), 1);

    c.event();
    if (c.drops) {
      // No translator is left to notice: the table unloads the engine.
      EXPECT_TRUE(platform::RunMainLoopUntil([&] { return engine_->Live() == 0; },
                                             milliseconds(20000)));
    } else {
      // That nothing happens cannot be waited for, so the main loop runs for a fixed 50 ms to give
      // a wrong drop the chance to show.
      platform::RunMainLoopUntil([] { return false; }, milliseconds(50));
      EXPECT_EQ(engine_->Live(), 1);
    }

    // The next translation (of the model installed again where it was
    // deleted) loads again where the engine was dropped.
    fs::create_directories(DictionaryDir("de"));
    EXPECT_EQ(TranslateAndLetGo("y").text, "en:y");
    EXPECT_EQ(engine_->Built().size(), c.drops ? 2u : 1u);
    EXPECT_EQ(engine_->Live(), 1);
  }
}

TEST_F(TranslatorTest, DownloadWaitsForEveryLoaderAndEndsAtTheFirstError) {
  Publish("en_fr", {{"model.bin", "french"}});
  // Holding back the second package creates a lasting state in which one loader has finished and
  // the other has not. Both requests must stay open in it.
  Publish("de_en", {{"model.bin", "german"}}, /*gated=*/true);
  std::shared_ptr<ZRVTranslator> translator = Translator("fr", "de");
  std::shared_ptr<DownloadOutcome> first = StartDownload(translator);
  std::shared_ptr<DownloadOutcome> second = StartDownload(translator);

  // "fr" arrives while "de" is held back: nobody completes yet.
  ASSERT_TRUE(platform::RunMainLoopUntil(
      [&] {
        return !Observations(ZRVTranslateModelLoadingDidCompleteNotification).empty() &&
               server_.Waiting() == 1;
      },
      milliseconds(20000)));
  EXPECT_EQ(Observations(ZRVTranslateModelLoadingDidCompleteNotification)[0].object,
            translator->modelLoaders()[0].get());
  // A completion that came too early would pass through the serial queue and then the main loop.
  // Both are given time to run before the counts are checked.
  translator->translatorSerialQueue()->sync([] {});
  platform::RunMainLoopUntil([] { return false; }, milliseconds(100));
  EXPECT_EQ(first->calls, 0);
  EXPECT_EQ(second->calls, 0);

  server_.OpenGate();
  ASSERT_TRUE(WaitFor(first));
  ASSERT_TRUE(WaitFor(second));
  EXPECT_EQ(first->error, nullptr);
  EXPECT_EQ(second->error, nullptr);
  EXPECT_TRUE(first->on_main);
  EXPECT_TRUE(fs::exists(DictionaryDir("de")));

  // Both on the device: a new request completes after both loaders report
  // that nothing needs fetching.
  std::shared_ptr<DownloadOutcome> again = StartDownload(translator);
  ASSERT_TRUE(WaitFor(again));
  EXPECT_EQ(again->error, nullptr);
  // The extra time lets a repeated completion show itself. Each of the three requests must have
  // been answered exactly once.
  platform::RunMainLoopUntil([] { return false; }, milliseconds(50));
  EXPECT_EQ(first->calls, 1);
  EXPECT_EQ(second->calls, 1);
  EXPECT_EQ(again->calls, 1);
}

TEST_F(TranslatorTest, ALoaderErrorEndsEveryPendingRequest) {
  Publish("en_fr", {{"model.bin", "french"}}, /*gated=*/true);
  // No profile for "ja": its loader fails at once.
  std::shared_ptr<ZRVTranslator> translator = Translator("fr", "ja");
  // The "fr" download is held back, so the request can only end through the failure for "ja". It
  // must not wait for the other loader once one has failed.
  std::shared_ptr<DownloadOutcome> outcome = StartDownload(translator);
  ASSERT_TRUE(WaitFor(outcome));
  ASSERT_NE(outcome->error, nullptr);
  EXPECT_EQ(outcome->error->code(), ZRVErrorCodeInternal);
  EXPECT_EQ(outcome->error->localizedDescription(),
            "Model profile was not found from JSON or JSON could not be parsed for model en_ja.");
  // The "fr" load now finishes after the request has already ended. The count below checks that
  // this late success does not call the completion a second time.
  server_.OpenGate();
  ASSERT_TRUE(platform::RunMainLoopUntil([&] { return fs::exists(DictionaryDir("fr")); },
                                         milliseconds(20000)));
  translator->translatorSerialQueue()->sync([] {});
  platform::RunMainLoopUntil([] { return false; }, milliseconds(50));
  EXPECT_EQ(outcome->calls, 1);
}

TEST_F(TranslatorTest, RequestsThatCannotBeAnsweredByTheirLoadersStillComplete) {
  Publish("de_en", {{"model.bin", "german"}}, /*gated=*/true);

  // The loader does not report in time.
  ZRVTranslator::setModelLoadTimeout(milliseconds(200));
  std::shared_ptr<ZRVTranslator> translator = Translator("de", "en");
  std::shared_ptr<DownloadOutcome> timed_out = StartDownload(translator);
  ASSERT_TRUE(WaitFor(timed_out));
  ASSERT_NE(timed_out->error, nullptr);
  EXPECT_EQ(timed_out->error->domain(), "com.norvale.zarvo.download");
  EXPECT_EQ(timed_out->error->code(), 0);
  EXPECT_EQ(timed_out->error->localizedDescription(),
            "Failed to download model. The model loaders did not report in time.");
  // The limit is raised so far that the next request cannot end by time-out, which leaves the
  // translator's release as the only possible cause.
  ZRVTranslator::setModelLoadTimeout(std::chrono::hours(1));

  // The translator goes away while a request waits.
  std::shared_ptr<DownloadOutcome> orphaned = StartDownload(translator);
  // Makes sure the request has gone through the queue and is waiting for its loader before the
  // last reference is dropped.
  translator->translatorSerialQueue()->sync([] {});
  translator.reset();
  ASSERT_TRUE(WaitFor(orphaned));
  ASSERT_NE(orphaned->error, nullptr);
  EXPECT_EQ(orphaned->error->domain(), "com.norvale.zarvo.download");
  EXPECT_EQ(orphaned->error->localizedDescription(),
            "Failed to download model. Translator was deallocated because it was not held by any "
            "strong references.");

  // The held-back package arrives after both requests have ended, one by time-out and one by
  // release. Neither may be answered again.
  server_.OpenGate();
  ASSERT_TRUE(platform::RunMainLoopUntil([&] { return fs::exists(DictionaryDir("de")); },
                                         milliseconds(20000)));
  platform::RunMainLoopUntil([] { return false; }, milliseconds(50));
  EXPECT_EQ(timed_out->calls, 1);
  EXPECT_EQ(orphaned->calls, 1);
}

// Every request arms its load time-out. A request that settles, however it
// settles, calls its time-out off: an app that translates all day (each
// "translate" call asks for the models first) holds no timer per call.
TEST_F(TranslatorTest, SettledRequestsLeaveNoTimeOutArmed) {
  Publish("de_en", {{"model.bin", "german"}});
  std::shared_ptr<ZRVTranslator> translator = Translator("de", "en");
  ASSERT_TRUE(WaitFor(StartDownload(translator)));
  // Counted after a finished download, so it covers delayed blocks that have nothing to do with an
  // open request. The 43 requests that follow must not add to it.
  const size_t armed = platform::WaitingDelayedBlockCount();

  // The loaders report that the model is on the device.
  for (int i = 0; i < 20; ++i) {
    std::shared_ptr<DownloadOutcome> outcome = StartDownload(translator);
    ASSERT_TRUE(WaitFor(outcome));
    EXPECT_EQ(outcome->error, nullptr);
  }
  // A loader fails (no profile for "ja").
  std::shared_ptr<ZRVTranslator> failing = Translator("de", "ja");
  for (int i = 0; i < 20; ++i) {
    std::shared_ptr<DownloadOutcome> outcome = StartDownload(failing);
    ASSERT_TRUE(WaitFor(outcome));
    EXPECT_NE(outcome->error, nullptr);
  }
  // The translator goes away while its request waits for a held-back load.
  Publish("en_fr", {{"model.bin", "french"}}, /*gated=*/true);
  for (int i = 0; i < 3; ++i) {
    std::shared_ptr<ZRVTranslator> orphan = Translator("fr", "en");
    std::shared_ptr<DownloadOutcome> outcome = StartDownload(orphan);
    orphan->translatorSerialQueue()->sync([] {});
    orphan.reset();
    ASSERT_TRUE(WaitFor(outcome));
    EXPECT_NE(outcome->error, nullptr);
  }
  // The check allows fewer than the baseline because blocks counted there may have run out in the
  // meantime. Only growth would mean that a settled request left its time-out armed.
  EXPECT_LE(platform::WaitingDelayedBlockCount(), armed);
  server_.OpenGate();
}

// UseFakeEngine is not called here, so the downloaded files go to the real dictionary code. The
// two packages fail at different stages: with the expected names it gets as far as initialising,
// with other names it finds no files.
TEST_F(TranslatorTest, DownloadedPackageReachesTheEngine) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> files;
    const char* message;
  } cases[] = {
      // The engine cannot initialise from these bytes yet.
      {"engine files", EngineFiles("de_en", "de"), "Translator internal model error."},
      {"other files", {{"model.bin", "german"}},
       "Translation model files not found. Make sure to call downloadModelIfNeeded and if that "
       "fails, delete the models and retry."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    Publish("de_en", c.files);
    std::shared_ptr<ZRVTranslator> translator =
        ZRVTranslator::translatorWithOptions(Options("de", "en"));
    std::shared_ptr<DownloadOutcome> download = StartDownload(translator);
    ASSERT_TRUE(WaitFor(download));
    // The download succeeds in both cases: an unusable package is noticed only when the engine
    // loads it, and the error then comes from the translation.
    ASSERT_EQ(download->error, nullptr);
    for (const auto& [name, data] : c.files) {
      EXPECT_TRUE(fs::exists(DictionaryDir("de") / name)) << name;
    }

    TranslateOutcome outcome = Translate(translator, "Hallo Welt");
    EXPECT_EQ(outcome.text, std::nullopt);
    ASSERT_NE(outcome.error, nullptr);
    EXPECT_EQ(outcome.error->domain(), "com.norvale.zarvo");
    EXPECT_EQ(outcome.error->code(), 13);
    EXPECT_EQ(outcome.error->localizedDescription(), c.message);
  }
}

}  // namespace
}  // namespace zrv_test
