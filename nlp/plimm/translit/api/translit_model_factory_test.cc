/*
 * Runs the factory and ModelBuilder against fake engines, so the tests cover resolution, hand-over
 * and errors without real models. FakeEngines registers the fakes for the length of a test. Each
 * fake records its constructor arguments in the global `last` and answers with its own name around
 * the piece it was given, which shows both which engine ran and how the text was cut. A test that
 * wants a load to fail sets FakeEngine::load_status before it builds. Tests that check that no
 * engine was made, or that count handle references, must clear `last` themselves first.
 */
#include "nlp/plimm/translit/api/translit_model_factory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "absl/strings/str_cat.h"
#include "nlp/plimm/translit/api/translit_model_interface.h"
#include "nlp/plimm/translit/api/translit_rapid_response.pb.h"
#include "nlp/plimm/translit/api/uniform_model.h"
#include "tools/testing/log_capture.h"

namespace translit {
namespace api {
namespace {

using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using tolvane::device::mt::embedded::FileHandle;
using tolvane::device::mt::embedded::ResourceMap;

constexpr char kService[] = "translate_ondevice";

// Owns its bytes, so the pointer from data() stays valid as long as the handle does. The tests
// look at the handle's identity and reference count, not at its contents.
class StringHandle : public FileHandle {
 public:
  explicit StringHandle(std::string bytes) : bytes_(std::move(bytes)) {}
  const char* data() const override { return bytes_.data(); }
  size_t length() const override { return bytes_.size(); }

 private:
  std::string bytes_;
};

// What the last fake engine was made with.
struct Received {
  std::string engine;
  std::string language;
  TranslitModelConfig config;
  std::string rapid_response;
  int top_k = 0;
  std::string service;
};
// Overwritten by each FakeEngine constructor and not reset between tests. Its config is a full
// copy, file handles included, so it keeps those handles alive until it is overwritten or cleared.
Received last;

// Answers "<engine name:piece>"; its load fails with `load_status`.
class FakeEngine : public TranslitModelInterface {
 public:
  // The final `true` says the engine accepts whole texts, so without rules GetTransliteration
  // makes a single ApplyModel call.
  FakeEngine(std::string name, absl::string_view language, const TranslitModelConfig& config,
             absl::string_view rapid_response, int top_k, absl::string_view service)
      : TranslitModelInterface(language, config, rapid_response, top_k, service, true),
        name_(std::move(name)) {
    // Recorded on construction rather than in Load, so the arguments are known even when the load
    // fails afterwards.
    last = {name_, std::string(language), config, std::string(rapid_response), top_k,
            std::string(service)};
  }
  absl::Status Load() override {
    // The base comes first, as in a real engine: it parses the rules, and an error in them wins
    // over `load_status`.
    if (absl::Status status = TranslitModelInterface::Load(); !status.ok()) return status;
    return load_status;
  }
  std::string ApplyModel(absl::string_view piece) const override {
    return absl::StrCat("<", name_, ":", piece, ">");
  }

  // Static because a test has no engine to configure beforehand: the engine is made and loaded
  // inside one Build call.
  static absl::Status load_status;

 private:
  const std::string name_;
};
absl::Status FakeEngine::load_status;

TranslitModelInterfaceRegisterer::Creator FakeCreator(const std::string& name) {
  // The name is captured by value, since the creator outlives the argument it was made from.
  return [name](absl::string_view language, const TranslitModelConfig& config,
                absl::string_view rapid_response, int top_k, absl::string_view service) {
    return std::make_unique<FakeEngine>(name, language, config, rapid_response, top_k, service);
  };
}

// Fake engines under the four engine names while it lives.
class FakeEngines {
 public:
  // The status is reset at both ends, so a failure set by one test cannot reach the next, nor can
  // a leftover value reach this one.
  FakeEngines() { FakeEngine::load_status = absl::OkStatus(); }
  ~FakeEngines() { FakeEngine::load_status = absl::OkStatus(); }

 private:
  using Scoped = TranslitModelInterfaceRegisterer::ScopedRegistrationForTesting;
  // There is no fake for DelegateTranslitModel or CacheTranslitModel. Languages that resolve to
  // the first therefore stay unsupported, and a test that needs the second registers it itself.
  Scoped fst_{"FSTTranslitModel", FakeCreator("FSTTranslitModel")};
  Scoped icu_{"ICUTranslitModel", FakeCreator("ICUTranslitModel")};
  Scoped hmm_{"HMMTranslitModel", FakeCreator("HMMTranslitModel")};
  Scoped ikuro_{"IkuroTranslitModel", FakeCreator("IkuroTranslitModel")};
};

std::string Message(const absl::Status& status) { return std::string(status.message()); }

// Makes no FakeEngines, so it holds only while the test program links no real engine under these
// names.
TEST(TranslitModelFactoryTest, WithoutEnginesNoLanguageHasARomanizer) {
  const struct {
    const char* language;
    const char* error;
  } cases[] = {
      {"hi", "Transliteration model: 'FSTTranslitModel' is not supported. Check if the library "
             "is linked in."},
      {"ru", "Transliteration model: 'ICUTranslitModel' is not supported. Check if the library "
             "is linked in."},
      {"ko", "Transliteration model: 'HMMTranslitModel' is not supported. Check if the library "
             "is linked in."},
      {"ja", "Transliteration model: 'IkuroTranslitModel' is not supported. Check if the "
             "library is linked in."},
      {"km", "Transliteration model: 'DelegateTranslitModel' is not supported. Check if the "
             "library is linked in."},
      {"en", "Translit tag 'en' is not configured."},
  };
  // The message tells two failures apart. "hi" has a configuration whose engine is absent, while
  // "en" has no configuration, so no engine name comes up. The two queries answer false in both
  // cases, and building gives InvalidArgument.
  for (const auto& c : cases) {
    EXPECT_FALSE(TranslitModelFactory::IsRomanizerSupported(c.language, kService)) << c.language;
    EXPECT_FALSE(TranslitModelFactory::RomanizerNeedsModelFiles(c.language, kService))
        << c.language;
    const auto model = TranslitModelFactory::CompactRomanizer(c.language, kService, "", "", {});
    EXPECT_EQ(model.status().code(), absl::StatusCode::kInvalidArgument) << c.language;
    EXPECT_EQ(Message(model.status()), c.error);
  }
}

TEST(TranslitModelFactoryTest, WhatEachLanguageResolvesToOnTheDevice) {
  FakeEngines engines;
  // Each row is one expected outcome for a group of languages. The form of the tag matters: "zh"
  // has an engine, while "zh_TW" is delegated and has none.
  const struct {
    const char* engine;  // empty: no romanizer
    bool needs_files;
    std::vector<std::string> languages;
  } rows[] = {
      {"FSTTranslitModel", true, {"ar", "as", "awa", "bho", "bn", "doi", "el", "fa", "gu", "hi",
                                  "iw", "kn", "kok", "mai", "ml", "mr", "mwr", "or", "pa", "ps",
                                  "sa", "sat", "sd", "ta", "tcy", "te", "th", "ur"}},
      {"HMMTranslitModel", true, {"ko", "zh"}},
      {"IkuroTranslitModel", true, {"ja"}},
      {"ICUTranslitModel", false, {"ne", "si", "yue"}},
      {"ICUTranslitModel", false, {"ab", "aii", "am", "av", "az", "ba", "bal", "be", "ber", "bg",
                                   "bo", "bua", "ce", "crh", "cv", "dv", "hy", "ka", "kk", "kv",
                                   "ky", "mhr", "mk", "mn", "mni", "mrj", "new", "os", "ru",
                                   "sah", "sr", "tg", "tk", "tt", "tyv", "udm", "ug", "uk", "uz",
                                   "und", "xx"}},
      {"", false, {"km", "lo", "my", "yi", "zh_TW"}},  // delegated: no engine
      {"", false, {"bm", "de", "en", "es", "fr", "pt"}},
  };
  for (const auto& row : rows) {
    for (const std::string& language : row.languages) {
      SCOPED_TRACE(language);
      // An empty engine name in the row stands for no romanizer, so its first character decides
      // what is expected.
      const bool supported = *row.engine != '\0';
      EXPECT_EQ(TranslitModelFactory::IsRomanizerSupported(language, kService), supported);
      EXPECT_EQ(TranslitModelFactory::RomanizerNeedsModelFiles(language, kService),
                row.needs_files);
      // Cleared for each language. Otherwise an unsupported language, for which no engine is made,
      // would still show the engine of the language before it and fail the comparison with "".
      last = {};
      const auto model = TranslitModelFactory::CompactRomanizer(language, kService, "", "", {});
      EXPECT_EQ(model.ok(), supported) << model.status();
      EXPECT_EQ(last.engine, row.engine);
    }
  }
  // Only the service's own file makes ja Japanese; the base delegates it.
  EXPECT_TRUE(TranslitModelFactory::IsRomanizerSupported("ja", kService));
  // Neither another service nor an empty one picks up the entry that the on-device service has for
  // ja.
  EXPECT_FALSE(TranslitModelFactory::IsRomanizerSupported("ja", "default"));
  EXPECT_FALSE(TranslitModelFactory::IsRomanizerSupported("ja", ""));
  // The service can change the need for files too: th reads model files under the on-device
  // service but none under this one.
  EXPECT_TRUE(TranslitModelFactory::IsRomanizerSupported("th", "translate_server"));
  EXPECT_FALSE(TranslitModelFactory::RomanizerNeedsModelFiles("th", "translate_server"));
}

TEST(TranslitModelFactoryTest, CompactRomanizerHandsTheEngineItsFiles) {
  FakeEngines engines;
  const auto handle = std::make_shared<StringHandle>("fst bytes");
  // `engine_path` is what the engine receives and `info` what the model reports, and they differ
  // when a path is derived. For "hi" with neither directory nor map, the engine gets the built-in
  // store's path while Info still shows the empty path the caller gave. With a map and no
  // directory both stay empty, and with both given the directory is used but the map is passed
  // along as well. "zh-Hant" is split into language and script, and its directory is the
  // lower-case "zh_hant".
  const struct {
    const char* language;
    const char* model_dir;
    bool with_map;
    const char* engine_path;
    const char* info;
  } cases[] = {
      {"hi", "/pkg/translit_hi", true, "/pkg/translit_hi",
       "method='METHOD_UNSPECIFIED' lang='hi' src_script='' tgt_script='' "
       "service='translate_ondevice' model_path='/pkg/translit_hi'"},
      {"hi", "", true, "",
       "method='METHOD_UNSPECIFIED' lang='hi' src_script='' tgt_script='' "
       "service='translate_ondevice' model_path=''"},
      {"hi", "", false, "/memfile/translit/nlp/plimm/translit/api/models/compact/hi",
       "method='METHOD_UNSPECIFIED' lang='hi' src_script='' tgt_script='' "
       "service='translate_ondevice' model_path=''"},
      {"ru", "", false, "/memfile/translit/nlp/plimm/translit/api/models/compact/ru",
       "method='METHOD_UNSPECIFIED' lang='ru' src_script='' tgt_script='' "
       "service='translate_ondevice' model_path=''"},
      {"zh-Hant", "", false, "/memfile/translit/nlp/plimm/translit/api/models/compact/zh_hant",
       "method='METHOD_UNSPECIFIED' lang='zh' src_script='Hant' tgt_script='' "
       "service='translate_ondevice' model_path=''"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.language) + " " + c.model_dir);
    ResourceMap map;
    if (c.with_map) map["model.fst"] = handle;
    const auto model =
        TranslitModelFactory::CompactRomanizer(c.language, kService, "", c.model_dir, map);
    ASSERT_TRUE(model.ok()) << model.status();
    EXPECT_EQ(last.config.model_path, c.engine_path);
    // The maps compare equal only if they hold the same handle objects, so this also shows that
    // the handles are shared and not replaced by copies.
    EXPECT_EQ(last.config.resource_to_file_handle_map, map);
    // CompactRomanizer sets no top_k, so this is the builder's default.
    EXPECT_EQ(last.top_k, 1);
    EXPECT_EQ(last.service, kService);
    EXPECT_EQ((*model)->Info(), c.info);
  }
  // The engine holds the handles it was given for as long as it lives.
  ResourceMap map{{"model.fst", handle}};
  // The counts below depend on this order. The handle is referred to by the local variable, by
  // `map`, by the copy in `last` and by the engine. Clearing `map` and `last` leaves the engine as
  // the only other owner, hence a count above 1. Destroying the model must then bring it down to
  // exactly 1, the local variable.
  auto model = TranslitModelFactory::CompactRomanizer("hi", kService, "", "", map);
  ASSERT_TRUE(model.ok());
  map.clear();
  last = {};
  EXPECT_GT(handle.use_count(), 1);
  model->reset();
  EXPECT_EQ(handle.use_count(), 1);
}

TEST(TranslitModelFactoryTest, TransliterationsComeFromTheEngineAndItsRules) {
  FakeEngines engines;
  TransliterateRapidResponseRules rules;
  auto* rule = rules.add_rule();
  rule->set_source("नमस्ते");
  rule->set_target("namaste");
  const auto model = TranslitModelFactory::CompactRomanizer("hi", kService,
                                                            rules.SerializeAsString(), "/d", {});
  // Build has loaded the engine by now, so the rules are parsed and in force for the calls below.
  ASSERT_TRUE(model.ok()) << model.status();
  EXPECT_EQ(last.rapid_response, rules.SerializeAsString());
  // Loaded rules make the base cut at the space. The first piece matches the rule's source and
  // becomes "namaste", the space is kept, and the second piece has no rule and goes to the engine.
  EXPECT_EQ((*model)->GetTransliteration("नमस्ते दुनिया"), "namaste <FSTTranslitModel:दुनिया>");
  EXPECT_THAT((*model)->GetTopKTransliterations("नमस्ते"),
              ElementsAre(std::make_pair(std::string("namaste"), 0.0f)));

  // Without rules the whole text goes to an engine that takes whole texts.
  const auto plain = TranslitModelFactory::CompactRomanizer("ru", kService, "", "", {});
  ASSERT_TRUE(plain.ok());
  // One pair of brackets around both words shows that the engine was called once, with the space
  // inside its text.
  EXPECT_EQ((*plain)->GetTransliteration("мир да"), "<ICUTranslitModel:мир да>");
}

// Shows how the parts of the path come about. With no store named, the on-device service gives
// "compact" and the empty service "full", yet the und_x_xsampa target gives "compact" even there.
// A source script is joined to the language, as in "hi_latn", while a target script becomes a
// subdirectory, as in "sd/deva". A version adds a last level: "3" gives "version_3".
TEST(TranslitModelFactoryTest, ResolvedPaths) {
  FakeEngines engines;
  const struct {
    const char* language;
    const char* src;
    const char* tgt;
    int method;
    const char* store;
    const char* version;
    const char* service;
    const char* path;
  } cases[] = {
      {"hi", "", "", METHOD_UNSPECIFIED, "", "", kService,
       "/memfile/translit/nlp/plimm/translit/api/models/compact/hi"},
      {"hi", "", "", METHOD_UNSPECIFIED, "compact", "3", kService,
       "/memfile/translit/nlp/plimm/translit/api/models/compact/hi/version_3"},
      {"hi", "", "", METHOD_UNSPECIFIED, "", "", "",
       "/memfile/translit/nlp/plimm/translit/api/models/full/hi"},
      {"hi", "", "und_x_xsampa", METHOD_UNSPECIFIED, "", "", "",
       "/memfile/translit/nlp/plimm/translit/api/models/compact/hi/und_x_xsampa"},
      {"hi", "Latn", "", METHOD_UNSPECIFIED, "", "", kService,
       "/memfile/translit/nlp/plimm/translit/api/models/compact/hi_latn"},
      {"sd", "", "deva", METHOD_UNSPECIFIED, "", "", kService,
       "/memfile/translit/nlp/plimm/translit/api/models/compact/sd/deva"},
      // Only an explicit ICU method (or delegate) leaves the path empty.
      {"ru", "", "", METHOD_UNSPECIFIED, "", "", kService,
       "/memfile/translit/nlp/plimm/translit/api/models/compact/ru"},
      {"ru", "", "", METHOD_ICU, "", "", kService, ""},
      {"hi", "", "", METHOD_DELEGATE, "", "", kService, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.language) + " " + c.src + " " + c.tgt + " " + c.service);
    ModelBuilder builder;
    builder.SetLanguage(c.language)
        ->SetSrcScript(c.src)
        ->SetTgtScript(c.tgt)
        ->SetMethodType(static_cast<MethodType>(c.method))
        ->SetModelStore(c.store)
        ->SetVersion(c.version)
        ->SetService(c.service);
    // Asks the instance for its path directly, without going through Build, so no engine's load
    // result plays a part.
    EXPECT_EQ(builder.Instance()->GetModelPath().value(), c.path);
  }
}

// FstModel gives no language, so Info shows an empty one, and the search for a default script
// finds no entry for '' and says so in the log. The build succeeds all the same.
TEST(TranslitModelFactoryTest, FstModelReadsItsPath) {
  FakeEngines engines;
  tools::LogCapture log;
  const auto model = TranslitModelFactory::FstModel("/models/test.fst");
  ASSERT_TRUE(model.ok()) << model.status();
  EXPECT_EQ(last.engine, "FSTTranslitModel");
  EXPECT_EQ(last.config.model_path, "/models/test.fst");
  EXPECT_EQ((*model)->Info(),
            "method='METHOD_FST' lang='' src_script='' tgt_script='' service='' "
            "model_path='/models/test.fst'");
  EXPECT_TRUE(log.Contains(google::GLOG_INFO,
                           "Consider adding a default script entry for '' in "
                           "//nlp/plimm/translit/api/locale_tag."));
}

TEST(TranslitModelFactoryTest, Failures) {
  FakeEngines engines;
  // The name is registered but its creator returns null. This gets past the check for a registered
  // engine and reaches the later failure, where creation itself yields nothing.
  TranslitModelInterfaceRegisterer::ScopedRegistrationForTesting nothing(
      "CacheTranslitModel",
      [](absl::string_view, const TranslitModelConfig&, absl::string_view, int,
         absl::string_view) { return std::unique_ptr<TranslitModelInterface>(); });
  // Two rules with the same source are refused when the base parses them, even though their
  // targets do not differ.
  TransliterateRapidResponseRules twice;
  for (int i = 0; i < 2; ++i) twice.add_rule()->set_source("x");

  // A failed load keeps the engine's status code, and its message is followed by "; " and the
  // language, source script and target script. With an empty engine message the "; " goes too. The
  // method is an int so that a row can hold 9, which has no engine name.
  const struct {
    const char* what;
    const char* language;
    int method;
    absl::Status engine_load;
    std::string rules;
    absl::StatusCode code;
    ::testing::Matcher<std::string> message;
  } cases[] = {
      {"the engine's load fails", "hi", METHOD_UNSPECIFIED, absl::NotFoundError("no model.fst"),
       "", absl::StatusCode::kNotFound, "no model.fst; Load() failed for <hi, , >."},
      {"without a message", "hi", METHOD_UNSPECIFIED, absl::DataLossError(""), "",
       absl::StatusCode::kDataLoss, "Load() failed for <hi, , >."},
      {"rules given twice", "zh-Hant", METHOD_UNSPECIFIED, absl::OkStatus(),
       twice.SerializeAsString(), absl::StatusCode::kInternal,
       EndsWith("Duplication of source: x; Load() failed for <zh, Hant, >.")},
      {"a method without an engine name", "hi", 9, absl::OkStatus(), "",
       absl::StatusCode::kInvalidArgument, "Engine name not found for: 9"},
      {"a creator that makes nothing", "hi", METHOD_CACHE, absl::OkStatus(), "",
       absl::StatusCode::kInternal,
       AllOf(StartsWith("RET_CHECK failure ("), HasSubstr("uniform_model.cc:"),
             EndsWith(") engine CreateByNameOrDie(hi, , , 1, translate_ondevice) failed."))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Set before Build, which loads the engine, and set in every row, so that one row's failure
    // does not carry over to the next.
    FakeEngine::load_status = c.engine_load;
    ModelBuilder builder;
    builder.SetLanguage(c.language)
        ->SetTgtScript("Latn")
        ->SetMethodType(static_cast<MethodType>(c.method))
        ->SetModelPath("/d")
        ->SetService(kService)
        ->SetRapidResponse(c.rules);
    // Goes through ModelBuilder because CompactRomanizer has no parameter for the method. Latin is
    // passed as the target, yet the messages show an empty target script.
    const auto model = builder.Build();
    EXPECT_EQ(model.status().code(), c.code);
    EXPECT_THAT(Message(model.status()), c.message);
  }
}

// The list is exact and in order: request, the default configuration, the service's configuration,
// then the resolved method and path. An added or reordered INFO line on this route fails the test.
// Of the rules only their size is logged, since they can hold text that does not belong in a log.
TEST(TranslitModelFactoryTest, LogsTraceTheResolutionWithoutTheRuleBytes) {
  FakeEngines engines;
  TransliterateRapidResponseRules rules;
  auto* rule = rules.add_rule();
  rule->set_source("secret");
  rule->set_target("text");
  const std::string bytes = rules.SerializeAsString();
  // Starts after the rules are serialized and before the build, so it captures the lines of this
  // one call.
  tools::LogCapture log;
  ASSERT_TRUE(TranslitModelFactory::CompactRomanizer("hi", kService, bytes, "/d", {}).ok());
  EXPECT_THAT(
      log.Texts(google::GLOG_INFO),
      ElementsAre(
          absl::StrCat("Instantiating UniformModel for language=hi src_script= tgt_script= "
                       "top_k=1 model_store=compact version=, method_type=METHOD_UNSPECIFIED "
                       "service=translate_ondevice model_path=/d "
                       "resource_to_file_handle_map.size=0 rapid_response.size=",
                       bytes.size()),
          "Read the config for 88 input language-scripts from: "
          "/memfile/nlp/plimm/translit/api/config/default.binarypb",
          "Read the config for 4 input language-scripts from: "
          "/memfile/nlp/plimm/translit/api/config/translate_ondevice.binarypb",
          "Resolved Method Type: METHOD_FST", "Resolved Model Path: /d"));
  // The exact list covers INFO texts; this goes over the captured lines for the rule's source
  // text.
  for (const auto& line : log.Lines()) EXPECT_THAT(line.text, Not(HasSubstr("secret")));
}

TEST(TranslitModelFactoryTest, PipelineModelsAreNotAvailable) {
  // Only the codes are compared, so the wording of the message may change. Romanizer and
  // Deromanizer are called as well because each reaches the error through CompositeModel.
  EXPECT_EQ(TranslitModelFactory::CompositeModel("hi", 1, kService, "", "Latn").status().code(),
            absl::StatusCode::kUnimplemented);
  EXPECT_EQ(TranslitModelFactory::Romanizer("hi", 1, kService).status().code(),
            absl::StatusCode::kUnimplemented);
  EXPECT_EQ(TranslitModelFactory::Deromanizer("hi", 1, kService).status().code(),
            absl::StatusCode::kUnimplemented);
}

}  // namespace
}  // namespace api
}  // namespace translit
