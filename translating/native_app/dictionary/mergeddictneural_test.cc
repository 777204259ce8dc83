// The neural paths end to end: packages written by the project's writers,
// carrying a first-generation model with known output, loaded and asked
// through the dictionary manager; and the second-generation path over a
// stand-in translator.
#include "translating/native_app/dictionary/mergeddictneural.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "absl/strings/ascii.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "absl/strings/str_replace.h"
#include "absl/strings/str_split.h"
#include "absl/strings/strip.h"
#include "tools/decoder_options/decoder_options_writer.h"
#include "tools/lm_image/lm_image_writer.h"
#include "tools/merged_dict/merged_dict_writer.h"
#include "tools/nmt_model/first_generation_model.h"
#include "tools/nmt_model/word_piece_model_writer.h"
#include "tools/testing/files.h"
#include "tools/testing/log_capture.h"
#include "tools/testing/temp_dir.h"
#include "tools/neural_package/neural_test_package.h"
#include "tools/tflite/nmt_test_models.h"
#include "tools/pipeline/nmt_test_pipelines.h"
#include "translating/native_app/dictionary/dictionary_manager.h"
#include "translating/native_app/dictionary/merged_dictionary.h"
#include "translating/native_app/dictionary/offline_translator_factory.h"
#include "translating/native_app/dictionary/offline_translator_module.h"
#include "translating/native_app/dictionary/testing/engine_fakes.h"
#include "translating/offline/rapid_response/fallback_to_pb.pb.h"
#include "translating/offline/rapid_response/nmt_rapid_response.pb.h"
#include "translating/offline/rapid_response/stt_rapid_response.pb.h"
#include "util/logging/user_text.h"

namespace translating {
namespace native_app {
namespace mergeddict {
namespace {

using ::i18n::languages::ENGLISH;
using ::i18n::languages::GERMAN;
using offline::service::DictSpec;
using offline::service::Source;
using offline::service::TranslateRequest;
using offline::service::TranslateResponse;
using offline::translator::base::DecodeOutcome;
using offline::translator::base::TranslateInstance;
using offline::translator::base::TranslationResult;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

constexpr char kBow[] = "\xE2\x96\x81";
constexpr char kModelTimestamp[] = "20240301-1200";

// The tests' pre- and postprocessing. Preprocessing lower-cases and puts a
// space before "."; with a to-do naming "wpm" every word then becomes one
// word piece marked as a word start, as the package's WordPiece model would
// make of words it knows whole. Postprocessing takes the space before "."
// away again.
class WordPieceMarking : public DecoderTextProcessing {
 public:
  absl::StatusOr<std::string> Preprocess(const nlp::ExtendedPreprocessor*,
                                         i18n::languages::Language, absl::string_view todo,
                                         absl::string_view text) const override {
    const std::string lower = absl::StrReplaceAll(absl::AsciiStrToLower(text), {{".", " ."}});
    if (!absl::StrContains(todo, "wpm")) return lower;
    std::vector<std::string> pieces;
    for (absl::string_view word : absl::StrSplit(lower, ' ', absl::SkipEmpty())) {
      pieces.push_back(absl::StrCat(kBow, word));
    }
    return absl::StrJoin(pieces, " ");
  }
  absl::StatusOr<std::string> Postprocess(i18n::languages::Language, absl::string_view,
                                          absl::string_view translation) const override {
    return absl::StrReplaceAll(translation, {{" .", "."}});
  }
};

// A first-generation model whose target words are "▁house" and "▁home",
// with even attention, predicting the words `next` gives after each word
// (mapped from "<s>" first, "</s>" after a word it does not map).
constexpr int32_t kUnk = 0;
constexpr int32_t kStart = 1;
constexpr int32_t kHouse = 3;
constexpr int32_t kHome = 4;
tools::FirstGenerationModel Model(const std::map<int32_t, int32_t>& next) {
  tools::FirstGenerationModel model =
      tools::MakeFirstGenerationModel(8, {absl::StrCat(kBow, "das"), absl::StrCat(kBow, "haus")},
                                      {absl::StrCat(kBow, "house"), absl::StrCat(kBow, "home")}, 5);
  model.PredictNext(next);
  model.AttendEvenly();
  model.options.set_preproc_language(GERMAN);
  model.options.set_preproc_todo("upp:wpm");
  model.options.set_model_timestamp(kModelTimestamp);
  return model;
}
// "house home", then the end.
tools::FirstGenerationModel HouseHomeModel() { return Model({{kStart, kHouse}, {kHouse, kHome}}); }
constexpr char kHouseHome[] = "house home";
// "house" at every step: the decode never ends.
tools::FirstGenerationModel EndlessModel() { return Model({{kStart, kHouse}, {kHouse, kHouse}}); }

std::string WordPieceModelBytes() {
  tools::WordPieceModelWriter writer;
  *writer.mutable_pb() = tools::SampleWordPieceModel();
  return writer.Serialize();
}

// A German-English package: the words and translations of "haus" and
// "hund", with the phrase-based path (decoder options and a language
// model) when asked for, with the first-generation model's segments when
// one is given, and further segments of the from-file.
struct PackageSpec {
  bool phrase_based = false;
  std::optional<tools::FirstGenerationModel> model;
  std::function<void(tools::MergedDictWriter&)> more_from;
};

struct PackageFiles {
  std::string both;
  std::string from;
  std::string update;
};

PackageFiles Build(const PackageSpec& spec) {
  using tools::PackedValue;
  tools::MergedDictWriter both("de", "en");
  tools::MergedDictWriter from("de", "en");
  tools::MergedDictWriter update("de", "en");
  both.AddEncoding({});
  const auto de = both.AddWords(tools::kSharedWordsLangA, {"haus", "hund"});
  const auto en = both.AddWords(tools::kSharedWordsLangB, {"house", "dog"});
  from.AddTranslates(tools::kTranslatesLangA, 2, both.Ref(de).nextnum,
                     {{both.WordNumber(de, "haus"), PackedValue(both.WordNumber(en, "house"), 16)},
                      {both.WordNumber(de, "hund"), PackedValue(both.WordNumber(en, "dog"), 16)}},
                     {both.Ref(de), both.Ref(en)});
  if (spec.phrase_based) {
    const std::vector<tools::lm_image::Ngram> ngrams = {
        {{"<s>"}, -99.0f, -0.5f},       {{"</s>"}, -1.0f, 0.0f},
        {{"the"}, -1.0f, -0.3f},        {{"dog"}, -2.0f, -0.2f},
        {{"house"}, -2.0f, 0.0f},       {{"the", "dog"}, -0.5f, -0.1f},
        {{"<s>", "the"}, -0.4f, -0.1f}, {{"<s>", "the", "dog"}, -0.3f, 0.0f},
    };
    both.AddPayload(
        tools::kTargetLangModelLangB, 257,
        tools::lm_image::WriteLmImage(ngrams, tools::lm_image::LmImageOptions()).value());
    tavik::DecoderOptions options = tools::TextModeDecoderOptions(GERMAN, ENGLISH);
    tavik::DecoderModeOptions* text = options.mutable_mode_options(0);
    for (int i = 0; i < 3; ++i) text->add_lm_weight(1.0f);
    text->set_preproc_todo("upp:b2a");
    text->set_beamsize_cardinality(5);
    from.AddPayload(tools::kDecoderOptionsLangA, 256, tools::DecoderOptionsText(options));
  }
  if (spec.model.has_value()) {
    const tools::FirstGenerationModel& model = *spec.model;
    from.AddPayload(38, 256, WordPieceModelBytes());
    from.AddPayload(40, 256, model.src_vocab);
    from.AddPayload(42, 256, model.trg_vocab);
    from.AddPayload(44, 256, model.options.SerializeAsString());
    from.AddPayload(46, 256, model.GraphData());
  }
  if (spec.more_from) spec.more_from(from);
  return {both.Build().value(), from.Build().value(), update.Build().value()};
}

std::string NeuralRules(const std::vector<std::vector<std::string>>& rules) {
  offline::NMTRapidResponseRules file;
  for (const std::vector<std::string>& r : rules) {
    auto* rule = file.add_rules();
    rule->set_source(r[0]);
    rule->set_bad_target(r[1]);
    rule->set_good_target(r[2]);
  }
  return file.SerializeAsString();
}

class NeuralPathTest : public ::testing::Test {
 protected:
  DictSpec Spec() const {
    DictSpec spec;
    spec.set_source_language("de");
    spec.set_target_language("en");
    spec.set_version("25");
    spec.set_dictionary_dir(dir_.path().string());
    return spec;
  }
  void Install(const PackageFiles& files) {
    tools::WriteFile(dir_.path() / "merged_dict_de_en_25_both.bin", files.both);
    tools::WriteFile(dir_.path() / "merged_dict_de_en_25_from_de.bin", files.from);
    tools::WriteFile(dir_.path() / "merged_dict_de_en_25_update.bin", files.update);
  }
  std::filesystem::path Path(const std::string& name) const { return dir_.path() / name; }
  // "hallo" is answered "hello"; one-word sentences go to the phrase-based
  // path.
  void InstallSttAndFallbackRules() {
    offline::STTRapidResponseRules stt;
    auto* answer = stt.add_rules();
    answer->set_source("hallo");
    answer->set_target("hello");
    tools::WriteFile(Path("stt_rapid_response_de_en.pb.bin"), stt.SerializeAsString());
    offline::FallbackToPBRules fallback;
    fallback.add_rules()->set_max_src_words(1);
    tools::WriteFile(Path("fallback_to_pb_de_en.pb.bin"), fallback.SerializeAsString());
  }
  // The neural model package in the dictionary directory.
  void InstallNeuralModel(const tools::NeuralPackageFiles& files) {
    for (const auto& [name, bytes] : files) tools::WriteFile(Path("translate_deen") / name, bytes);
  }

  TranslateResponse Translate(DictionaryManager& manager, const std::string& text) {
    TranslateRequest request;
    request.set_text(text);
    request.set_split_sentences(true);
    return manager.DoTranslate(request);
  }

  tools::TempDir dir_{"neural_path"};
  // The engine's factory linked in (programs load it as a module, which
  // the host's tests cover).
  fakes::ScopedOfflineTranslatorFactory translator_factory_{
      std::make_shared<NeuralModelTranslatorFactory>()};
  fakes::ScopedPhraseBasedBackend backend_{
      std::make_shared<fakes::FakePhraseBasedBackend>(std::make_shared<WordPieceMarking>())};
};

// ------------------------------------------------------------ first generation

TEST_F(NeuralPathTest, FirstGenerationModelTranslatesThroughTheManager) {
  // Two source pieces and the end marker: trunc(1.5 x 3) = 4 steps, raised
  // to the decoder's least 10, give at most nine words. "<unk>" with even
  // attention copies the last source piece. A decode that never ends, or
  // ends before any word, is no translation: without a phrase-based path
  // the request fails rather than answer with the source.
  struct Case {
    const char* what;
    std::map<int32_t, int32_t> next;
    const char* translation;  // null: the request fails
  };
  const Case cases[] = {
      {"target words", {{kStart, kHouse}, {kHouse, kHome}}, kHouseHome},
      {"an unknown word", {{kStart, kUnk}, {kUnk, kHouse}}, "haus house"},
      {"no end", {{kStart, kHouse}, {kHouse, kHouse}}, nullptr},
      {"nothing", {}, nullptr},
  };
  for (const Case& c : cases) {
    PackageSpec spec;
    spec.model = Model(c.next);
    Install(Build(spec));
    DictionaryManager manager;
    ASSERT_EQ(manager.LoadDictionary(Spec()), 0) << c.what;
    const TranslateResponse response = Translate(manager, "Das Haus");
    if (c.translation == nullptr) {
      EXPECT_EQ(response.result(), offline::service::RESULT_ERROR_CORRUPTED) << c.what;
      EXPECT_EQ(response.translation(), "") << c.what;
      continue;
    }
    EXPECT_EQ(response.result(), offline::service::RESULT_SUCCESS) << c.what;
    EXPECT_EQ(response.translation(), c.translation) << c.what;
    EXPECT_EQ(response.execution_info().source(), offline::service::SOURCE_MIRRAN) << c.what;
  }

  // The probe answers with the model's timestamp.
  PackageSpec spec;
  spec.model = HouseHomeModel();
  Install(Build(spec));
  DictionaryManager manager;
  ASSERT_EQ(manager.LoadDictionary(Spec()), 0);
  EXPECT_EQ(Translate(manager, "zarvobuilddate").translation(),
            absl::StrCat(kModelTimestamp, "_N"));

  // The decoder reads its graph in the package bytes: unloading drops it
  // with them, and loading again builds it anew.
  MergedDictionary dict(Spec());
  ASSERT_EQ(dict.Load(), 0);
  ASSERT_NE(dict.state().nmt_v1_decoder, nullptr);
  ASSERT_EQ(dict.Unload(), 0);
  EXPECT_EQ(dict.state().nmt_v1_decoder, nullptr);
  ASSERT_EQ(dict.Load(), 0);
  TranslateRequest request;
  request.set_text("Das Haus");
  EXPECT_EQ(dict.DoTranslate(request).translation(), kHouseHome);
}

TEST_F(NeuralPathTest, RapidResponseRulesRewriteTheFirstGenerationOutput) {
  PackageSpec spec;
  spec.model = HouseHomeModel();
  Install(Build(spec));
  // In the neural model package's directory; a file that does not parse
  // leaves the path without rules.
  const std::filesystem::path rules = Path("translate_deen/nmt_rapid_response_de_en.pb.bin");
  tools::WriteFile(rules, NeuralRules({{"haus", "house home", "home"}}));
  DictionaryManager manager;
  ASSERT_EQ(manager.LoadDictionary(Spec()), 0);
  // "house home" becomes "home" where the source has "haus".
  EXPECT_EQ(Translate(manager, "Das Haus").translation(), "home");
  EXPECT_EQ(Translate(manager, "Der Hund").translation(), kHouseHome);

  tools::WriteFile(rules, std::string("\x0a\x05\x0a\x03\xff\xfe\xfd", 7));
  tools::LogCapture log;
  DictionaryManager reloaded;
  ASSERT_EQ(reloaded.LoadDictionary(Spec()), 0);
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "Neural rapid-response rules not used: "), 1);
  EXPECT_EQ(Translate(reloaded, "Das Haus").translation(), kHouseHome);

  // An explicit rule file that cannot be read fails the load.
  DictSpec explicit_rules = Spec();
  explicit_rules.set_nmt_rapid_response_file(Path("missing.pb.bin").string());
  log.Clear();
  EXPECT_EQ(DictionaryManager().LoadDictionary(explicit_rules), 2);
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "Failed to initialize NMT rapid response: "), 1);
}

TEST_F(NeuralPathTest, PackageWithBothPathsSendsEachSentenceItsWay) {
  PackageSpec spec;
  spec.phrase_based = true;
  spec.model = HouseHomeModel();
  Install(Build(spec));
  InstallSttAndFallbackRules();
  DictionaryManager manager;
  ASSERT_EQ(manager.LoadDictionary(Spec()), 0);

  struct Case {
    const char* text;
    std::string translation;
    Source source;
  };
  const Case cases[] = {
      {"hallo", "hello", offline::service::SOURCE_STT},
      {"Hund", "dog", offline::service::SOURCE_PBMT_FALLBACK},
      {"Der Hund", kHouseHome, offline::service::SOURCE_MIRRAN},
      {"Hund. Der Hund", absl::StrCat("dog. ", kHouseHome),
       offline::service::SOURCE_MULTIPLE_SENTENCES},
  };
  for (const Case& c : cases) {
    const TranslateResponse response = Translate(manager, c.text);
    EXPECT_EQ(response.result(), offline::service::RESULT_SUCCESS) << c.text;
    EXPECT_EQ(response.translation(), c.translation) << c.text;
    EXPECT_EQ(response.execution_info().source(), c.source) << c.text;
  }
}

// A decode that never ends, or ends before any word, is a failure of that
// sentence: it takes the phrase-based path, as a failing model's would,
// instead of coming back as its own text.
TEST_F(NeuralPathTest, FirstGenerationDecodesThatAreNoTranslationFallBack) {
  for (const tools::FirstGenerationModel& model : {EndlessModel(), Model({})}) {
    PackageSpec spec;
    spec.phrase_based = true;
    spec.model = model;
    Install(Build(spec));
    DictionaryManager manager;
    ASSERT_EQ(manager.LoadDictionary(Spec()), 0);
    const TranslateResponse response = Translate(manager, "Der Hund");
    EXPECT_EQ(response.result(), offline::service::RESULT_SUCCESS);
    EXPECT_EQ(response.translation(), "der dog");
    EXPECT_EQ(response.execution_info().source(), offline::service::SOURCE_PBMT_FALLBACK);
  }
}

TEST_F(NeuralPathTest, DamagedFirstGenerationModelsFailTheLoadWithTwo) {
  struct Case {
    const char* what;
    std::function<void(tools::FirstGenerationModel*)> change;
    const char* line;
  };
  const Case cases[] = {
      {"a vocabulary without its reserved words",
       [](tools::FirstGenerationModel* m) { m->src_vocab = "a\nb\n"; },
       "FAIL NMT decoder not created: "},
      {"a vocabulary larger than the model",
       [](tools::FirstGenerationModel* m) { m->trg_vocab += "x\ny\nz\n"; },
       "FAIL NMT decoder not created: "},
      {"a graph cut short", [](tools::FirstGenerationModel* m) { m->blocks.back().data.resize(3); },
       "FAIL NMT decoder not created: "},
      {"options out of range",
       [](tools::FirstGenerationModel* m) { m->options.set_num_buckets(0); },
       "FAIL NMT decoder not created: "},
      {"an unknown preprocessing language",
       [](tools::FirstGenerationModel* m) { m->options.set_preproc_language(-7); },
       "FAIL NMT decoder options: unknown preprocessing language -7."},
      {"a to-do naming a component the preprocessor lacks",
       [](tools::FirstGenerationModel* m) { m->options.set_preproc_todo("upp:nosuch"); },
       "FAIL NMT decoder options: "},
  };
  for (const Case& c : cases) {
    PackageSpec spec;
    spec.model = HouseHomeModel();
    c.change(&*spec.model);
    Install(Build(spec));
    tools::LogCapture log;
    EXPECT_EQ(DictionaryManager().LoadDictionary(Spec()), 2) << c.what;
    EXPECT_EQ(log.Count(google::GLOG_ERROR, c.line), 1) << c.what;
  }

  // Decoder options that do not parse.
  PackageSpec spec;
  spec.more_from = [](tools::MergedDictWriter& w) {
    const tools::FirstGenerationModel model = HouseHomeModel();
    w.AddPayload(38, 256, WordPieceModelBytes());
    w.AddPayload(40, 256, model.src_vocab);
    w.AddPayload(42, 256, model.trg_vocab);
    w.AddPayload(44, 256, "\xff\xff\xff");
    w.AddPayload(46, 256, model.GraphData());
  };
  Install(Build(spec));
  tools::LogCapture log;
  EXPECT_EQ(DictionaryManager().LoadDictionary(Spec()), 2);
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "FAIL to parse NMT decoder options."), 1);
}

// The driver on its own: both lists, at the listed indices only; the
// sentences it gives no translation listed as failed, their entries left
// alone.
TEST(TranslateSentencesTNMTV1Test, FillsBothListsAtTheListedIndices) {
  const std::vector<absl::string_view> sentences = {"Das Haus.", "skip", "Der Hund."};
  struct Case {
    const char* what;
    tools::FirstGenerationModel model;
    bool rules;
    std::vector<std::string> before;
    std::vector<std::string> after;
    std::vector<int> failed;
  };
  const Case cases[] = {
      {"translated", HouseHomeModel(), false, {kHouseHome, "kept", kHouseHome},
       {kHouseHome, "kept", kHouseHome}, {}},
      // Rules change both lists, only where "haus" is in the source.
      {"rules", HouseHomeModel(), true, {"home", "kept", kHouseHome}, {"home", "kept", kHouseHome},
       {}},
      {"no end", EndlessModel(), false, {"kept", "kept", "kept"}, {"kept", "kept", "kept"},
       {0, 2}},
      {"empty", Model({}), false, {"kept", "kept", "kept"}, {"kept", "kept", "kept"}, {0, 2}},
  };
  for (const Case& c : cases) {
    const std::string graph = c.model.GraphData();
    auto decoder = vesk_nmt::CreateOfflineBatchDecoder(c.model.options, graph, c.model.src_vocab,
                                                       c.model.trg_vocab);
    ASSERT_TRUE(decoder.ok()) << decoder.status();
    MergedDictState state;
    state.nmt_decoder_options = c.model.options;
    state.text_processing = std::make_shared<WordPieceMarking>();
    if (c.rules) {
      state.nmt_rapid_response =
          offline::NMTRapidResponse::Create(NeuralRules({{"haus", "house home", "home"}}),
                                            /*skip_spaces=*/true)
              .value();
    }
    std::vector<std::string> before(3, "kept");
    std::vector<std::string> after(3, "kept");
    std::vector<int> failed;
    ASSERT_TRUE(TranslateSentencesTNMTV1(state, **decoder, nullptr, sentences, {0, 2}, &before,
                                         &after, &failed)
                    .ok())
        << c.what;
    EXPECT_EQ(before, c.before) << c.what;
    EXPECT_EQ(after, c.after) << c.what;
    EXPECT_EQ(failed, c.failed) << c.what;
  }
}

// ------------------------------------------------------------ second generation

// Splits each text at spaces into sub-sentences translated to upper case;
// the full translation names the codes it was asked with.
class FakeTranslator : public OfflineTranslator {
 public:
  bool IsLanguagePairSupported(absl::string_view source, absl::string_view target) const override {
    return source == "de" && target == "en";
  }
  absl::StatusOr<std::vector<TranslationResult>> Translate(
      const std::vector<std::string>& texts, absl::string_view source,
      absl::string_view target) const override {
    if (!failure.ok()) return failure;
    std::vector<TranslationResult> results;
    for (const std::string& text : texts) {
      TranslationResult result;
      for (absl::string_view word : absl::StrSplit(text, ' ', absl::SkipEmpty())) {
        TranslateInstance instance;
        instance.postprocessor_input = absl::AsciiStrToUpper(word);
        const auto outcome = outcome_of.find(std::string(word));
        instance.decode_outcome =
            outcome == outcome_of.end() ? DecodeOutcome::kTranslated : outcome->second;
        result.instances.push_back(std::move(instance));
      }
      result.full_translation = absl::StrCat(source, ">", target, ":", text);
      results.push_back(std::move(result));
    }
    if (drop_one) results.pop_back();
    return results;
  }
  absl::Status failure;
  bool drop_one = false;
  // The decode outcome of the sub-sentences of these words (translated for
  // the others).
  std::map<std::string, DecodeOutcome> outcome_of;
};

class FakeTranslatorFactory : public OfflineTranslatorFactory {
 public:
  absl::StatusOr<std::unique_ptr<OfflineTranslator>> Create(
      const OfflineTranslatorFiles& files) const override {
    created.push_back(files);
    if (!failure.ok()) return failure;
    return std::make_unique<FakeTranslator>();
  }
  mutable std::vector<OfflineTranslatorFiles> created;
  absl::Status failure;
};

using ScopedTranslatorFactory = fakes::ScopedOfflineTranslatorFactory;

TEST_F(NeuralPathTest, SecondGenerationPackageLoadsThroughTheFactory) {
  auto factory = std::make_shared<FakeTranslatorFactory>();
  ScopedTranslatorFactory installed(factory);
  PackageSpec spec;
  spec.phrase_based = true;
  Install(Build(spec));
  tools::WriteFile(Path("translate_deen/translation_model.pb"), "model");
  tools::WriteFile(Path("translate_deen/processor_spec.pb"), "spec");
  tools::WriteFile(Path("translate_deen/nmt_rapid_response_de_en.pb.bin"), "rules");

  DictionaryManager manager;
  ASSERT_EQ(manager.LoadDictionary(Spec()), 0);
  ASSERT_EQ(factory->created.size(), 1u);
  const OfflineTranslatorFiles& files = factory->created[0];
  EXPECT_EQ(files.model_dir, Path("translate_deen").string());
  EXPECT_EQ(std::string(files.model_spec->data(), files.model_spec->length()), "model");
  EXPECT_EQ(std::string(files.processor_spec->data(), files.processor_spec->length()), "spec");
  EXPECT_EQ(files.rapid_response_rules, "rules");
  EXPECT_TRUE(files.resources.empty());
  EXPECT_EQ(files.num_workers, 1);
  const TranslateResponse response = Translate(manager, "Das Haus");
  EXPECT_EQ(response.translation(), "de>en:Das Haus");
  EXPECT_EQ(response.execution_info().source(), offline::service::SOURCE_TOSKAVEL);

  // A model the factory refuses, or a package that lacks a file, leaves the
  // pair without its neural path: it loads all the same, with one error in
  // the log, and the phrase-based path translates.
  for (const bool lacks_a_file : {false, true}) {
    factory->failure = lacks_a_file ? absl::OkStatus() : absl::InvalidArgumentError("bad model");
    if (lacks_a_file) std::filesystem::remove(Path("translate_deen/processor_spec.pb"));
    tools::LogCapture log;
    DictionaryManager without;
    EXPECT_EQ(without.LoadDictionary(Spec()), 0) << lacks_a_file;
    EXPECT_EQ(log.Count(google::GLOG_ERROR, "Failed to initialize V2 translator: "), 1);
    const TranslateResponse pb = Translate(without, "Das Haus");
    EXPECT_EQ(pb.result(), offline::service::RESULT_SUCCESS);
    EXPECT_EQ(pb.execution_info().source(), offline::service::SOURCE_PBMT_PRIMARY);
  }
}

TEST_F(NeuralPathTest, SecondGenerationFileMapNamesOnlyPlainFiles) {
  auto factory = std::make_shared<FakeTranslatorFactory>();
  ScopedTranslatorFactory installed(factory);
  PackageSpec spec;
  spec.phrase_based = true;
  Install(Build(spec));
  tools::WriteFile(Path("nmt/translation_model.pb"), "model");
  tools::WriteFile(Path("nmt/processor_spec.pb"), "spec");
  tools::WriteFile(Path("nmt/vocab.txt"), "vocab");
  auto load = [&](const std::string& vocab_name) {
    DictSpec dict = Spec();
    dict.clear_dictionary_dir();
    dict.mutable_packages()->mutable_package_1()->set_file_path(dir_.path().string());
    auto* uris = dict.mutable_packages()
                     ->mutable_package_2()
                     ->mutable_vaultra_file_uri_map()
                     ->mutable_file_uris();
    (*uris)["translation_model.pb"] = Path("nmt/translation_model.pb").string();
    (*uris)["processor_spec.pb"] = Path("nmt/processor_spec.pb").string();
    (*uris)[vocab_name] = Path("nmt/vocab.txt").string();
    return DictionaryManager().LoadDictionary(dict);
  };
  ASSERT_EQ(load("vocab.txt"), 0);
  ASSERT_EQ(factory->created.size(), 1u);
  EXPECT_TRUE(factory->created[0].model_dir.empty());
  ASSERT_EQ(factory->created[0].resources.size(), 1u);
  EXPECT_EQ(factory->created[0].resources.count("vocab.txt"), 1u);

  // A name that could reach outside the package refuses the neural model;
  // the pair loads without it.
  for (const char* name : {"../vocab.txt", "sub/vocab.txt", "..", ""}) {
    tools::LogCapture log;
    EXPECT_EQ(load(name), 0) << name;
    EXPECT_EQ(log.Count(google::GLOG_ERROR, "that is not a plain file name"), 1) << name;
    EXPECT_EQ(factory->created.size(), 1u) << name;
  }
}

// ------------------------------------------------ the engine's own translator

// "das", "haus", "der" and "hund" known (any case), attended with 0.2,
// 0.6, 0.1 and 0.1; every sentence decodes to "<unk> house", the unknown
// word taking the best-attended source word.
tools::WordPieceTestPackage GermanEnglishModel() {
  tools::WordPieceTestPackage p;
  p.source_language = "de";
  p.target_language = "en";
  p.source_words = {{"das", 0.2f}, {"haus", 0.6f}, {"der", 0.1f}, {"hund", 0.1f}};
  p.output = {"<unk>", absl::StrCat(kBow, "house")};
  return p;
}

TEST_F(NeuralPathTest, NeuralModelPackageTranslatesBesideThePhraseBasedPath) {
  PackageSpec spec;
  spec.phrase_based = true;
  Install(Build(spec));
  InstallSttAndFallbackRules();
  InstallNeuralModel(GermanEnglishModel().Files());
  tools::WriteFile(Path("translate_deen/nmt_rapid_response_de_en.pb.bin"),
                   NeuralRules({{"hund", "house", "dog house"}}));
  DictionaryManager manager;
  ASSERT_EQ(manager.LoadDictionary(Spec()), 0);

  struct Case {
    const char* text;
    std::string translation;
    Source source;
  };
  const Case cases[] = {
      {"hallo", "hello", offline::service::SOURCE_STT},
      {"Hund", "dog", offline::service::SOURCE_PBMT_FALLBACK},
      {"Das Haus", "Haus house", offline::service::SOURCE_TOSKAVEL},
      // The rule turns "house", attended from "hund", into "dog house"; the
      // unknown word takes "Der", the first of two equal weights.
      {"Der Hund", "Der dog house", offline::service::SOURCE_TOSKAVEL},
      {"Hund. Das Haus", "dog. Haus house", offline::service::SOURCE_MULTIPLE_SENTENCES},
  };
  for (const Case& c : cases) {
    const TranslateResponse response = Translate(manager, c.text);
    EXPECT_EQ(response.result(), offline::service::RESULT_SUCCESS) << c.text;
    EXPECT_EQ(response.translation(), c.translation) << c.text;
    EXPECT_EQ(response.execution_info().source(), c.source) << c.text;
  }

  // The same package as a file map.
  DictSpec mapped = Spec();
  auto* uris = mapped.mutable_packages()
                   ->mutable_package_2()
                   ->mutable_vaultra_file_uri_map()
                   ->mutable_file_uris();
  for (const auto& [name, bytes] : GermanEnglishModel().Files()) {
    (*uris)[name] = Path("translate_deen/" + name).string();
  }
  mapped.mutable_packages()->mutable_package_1()->set_file_path(dir_.path().string());
  mapped.clear_dictionary_dir();
  DictionaryManager from_map;
  ASSERT_EQ(from_map.LoadDictionary(mapped), 0);
  EXPECT_EQ(Translate(from_map, "Das Haus").translation(), "Haus house");
}

// New rule files reach a loaded pair without a reload of its package: the
// STT, fallback and neural rules all change at once.
TEST_F(NeuralPathTest, RuleFilesAreReadAgainIntoTheLoadedPair) {
  PackageSpec spec;
  spec.phrase_based = true;
  Install(Build(spec));
  InstallSttAndFallbackRules();
  InstallNeuralModel(GermanEnglishModel().Files());
  DictionaryManager manager;
  ASSERT_EQ(manager.LoadDictionary(Spec()), 0);
  EXPECT_EQ(Translate(manager, "hallo").translation(), "hello");
  EXPECT_EQ(Translate(manager, "Hund").execution_info().source(),
            offline::service::SOURCE_PBMT_FALLBACK);
  EXPECT_EQ(Translate(manager, "Das Haus").translation(), "Haus house");

  // Rule files elsewhere, named in the DictSpec as the translator names them.
  offline::STTRapidResponseRules stt;
  auto* answer = stt.add_rules();
  answer->set_source("hallo");
  answer->set_target("servus");
  tools::WriteFile(Path("rules/stt.pb.bin"), stt.SerializeAsString());
  tools::WriteFile(Path("rules/fallback.pb.bin"), "");
  tools::WriteFile(Path("rules/nmt.pb.bin"), NeuralRules({{"haus", "house", "home"}}));
  DictSpec with_rules = Spec();
  with_rules.set_stt_rapid_response_file(Path("rules/stt.pb.bin").string());
  with_rules.set_fallback_to_pb_file(Path("rules/fallback.pb.bin").string());
  with_rules.set_nmt_rapid_response_file(Path("rules/nmt.pb.bin").string());
  tools::LogCapture log;
  ASSERT_TRUE(manager.ReloadRapidResponseRules(with_rules));
  EXPECT_EQ(Translate(manager, "hallo").translation(), "servus");
  EXPECT_EQ(Translate(manager, "Hund").execution_info().source(),
            offline::service::SOURCE_TOSKAVEL);
  EXPECT_EQ(Translate(manager, "Das Haus").translation(), "Haus home");

  // A rule file that cannot be read leaves its rules out; the others apply.
  with_rules.set_stt_rapid_response_file(Path("rules/missing.pb.bin").string());
  EXPECT_FALSE(manager.ReloadRapidResponseRules(with_rules));
  EXPECT_EQ(log.Count(google::GLOG_WARNING, "Rapid-response rules left out: "), 1);
  EXPECT_EQ(Translate(manager, "hallo").execution_info().source(),
            offline::service::SOURCE_TOSKAVEL);
  EXPECT_EQ(Translate(manager, "Das Haus").translation(), "Haus home");
}

// A runtime-based model (the inference runtime's worked example: every
// sentence decodes to word 1) runs once the engine has registered the
// runtime's TensorFlow Lite driver.
TEST_F(NeuralPathTest, RuntimeBasedNeuralModelTranslatesThroughTheManager) {
  Install(Build(PackageSpec()));
  tools::RuntimeTestModel runtime;
  runtime.bigram = tools::WorkedExampleBigram();
  runtime.source_weights = {1.0f, 0.25f, 0.5f, 0.75f};
  tools::WordPieceTestPackage words = GermanEnglishModel();
  words.source_words = {{"haus", 0.5f}};
  auto spec = runtime.Spec();
  spec.set_source_languages(0, "de");
  spec.set_target_languages(0, "en");
  *spec.mutable_model_params()->mutable_source_wpm_params() =
      words.ModelSpec().hybrid_model_params().source_wpm_params();
  *spec.mutable_model_params()->mutable_target_wpm_params() =
      words.ModelSpec().hybrid_model_params().target_wpm_params();
  tools::NeuralPackageFiles files = words.ModelFiles();
  files["target.vocab"] = absl::StrCat("</s>\n", kBow, "house\n", kBow, "dog\n<s>\n<unk>\n");
  for (const auto& [name, bytes] : runtime.Files()) {
    files[name] = std::string(bytes.begin(), bytes.end());
  }
  files["translation_model.pb"] = spec.SerializeAsString();
  files["processor_spec.pb"] = words.ProcessorSpec().SerializeAsString();
  InstallNeuralModel(files);
  DictionaryManager manager;
  ASSERT_EQ(manager.LoadDictionary(Spec()), 0);
  // Sequences of at most four ids: "haus" is one piece (an upper-case
  // letter would be pieces of its own, and the text would be split).
  const TranslateResponse response = Translate(manager, "haus");
  EXPECT_EQ(response.result(), offline::service::RESULT_SUCCESS);
  EXPECT_EQ(response.translation(), "house");
  EXPECT_EQ(response.execution_info().source(), offline::service::SOURCE_TOSKAVEL);
}

TEST_F(NeuralPathTest, NeuralModelFailuresAreErrorsOrGoToThePhraseBasedPath) {
  // An encoder whose table ends before "haus" (id 4): the runner fails on
  // every sentence holding it.
  tools::HybridTestModel small;
  small.source_weights = {0.05f, 0.0f, 0.0f, 0.2f};
  small.bigram = tools::WorkedExampleBigram();
  const std::vector<uint8_t> encoder = small.Encoder();
  for (bool phrase_based : {true, false}) {
    SCOPED_TRACE(phrase_based ? "with a phrase-based path" : "neural only");
    PackageSpec spec;
    spec.phrase_based = phrase_based;
    Install(Build(spec));
    InstallNeuralModel(GermanEnglishModel().Files());
    tools::WriteFile(Path("translate_deen/encoder.tflite"),
                     std::string(encoder.begin(), encoder.end()));
    DictionaryManager manager;
    ASSERT_EQ(manager.LoadDictionary(Spec()), 0);
    EXPECT_EQ(Translate(manager, "das").translation(), "das house");
    const TranslateResponse response = Translate(manager, "Das Haus");
    if (phrase_based) {
      EXPECT_EQ(response.result(), offline::service::RESULT_SUCCESS);
      EXPECT_EQ(response.execution_info().source(), offline::service::SOURCE_PBMT_FALLBACK);
    } else {
      EXPECT_EQ(response.result(), offline::service::RESULT_ERROR_CORRUPTED);
      EXPECT_EQ(response.translation(), "");
    }
    std::filesystem::remove_all(Path("translate_deen"));
  }
}

// Decodes that are no translation fail their sentence: with a phrase-based
// path it answers, without one the request fails. Never the source text as
// a neural answer.
TEST_F(NeuralPathTest, NeuralDecodesThatAreNoTranslationFallBackOrFail) {
  const std::vector<std::string> house_home = {absl::StrCat(kBow, "house"),
                                                absl::StrCat(kBow, "home")};
  struct Case {
    const char* what;
    std::vector<std::string> output;
    std::optional<float> loop_end;
  };
  const Case cases[] = {
      // Beyond the search's end margin: no hypothesis ever ends.
      {"no end", house_home, -100.0f},
      {"nothing before the end", {}, std::nullopt},
      // The longest hypothesis ends best: "house home" four times.
      {"a repetition loop", house_home, -2.0f},
  };
  for (const Case& c : cases) {
    tools::WordPieceTestPackage model = GermanEnglishModel();
    model.output = c.output;
    if (c.loop_end.has_value()) model.bigram = model.LoopingBigram(*c.loop_end);
    for (bool phrase_based : {true, false}) {
      SCOPED_TRACE(absl::StrCat(c.what, phrase_based ? ", with a phrase-based path" : ""));
      PackageSpec spec;
      spec.phrase_based = phrase_based;
      Install(Build(spec));
      std::filesystem::remove_all(Path("translate_deen"));
      InstallNeuralModel(model.Files());
      DictionaryManager manager;
      ASSERT_EQ(manager.LoadDictionary(Spec()), 0);
      const TranslateResponse response = Translate(manager, "Der Hund");
      if (phrase_based) {
        EXPECT_EQ(response.result(), offline::service::RESULT_SUCCESS);
        EXPECT_EQ(response.translation(), "der dog");
        EXPECT_EQ(response.execution_info().source(), offline::service::SOURCE_PBMT_FALLBACK);
      } else {
        EXPECT_EQ(response.result(), offline::service::RESULT_ERROR_CORRUPTED);
        EXPECT_EQ(response.translation(), "");
      }
    }
  }
}

// Below the dump level the neural paths log what happens without the
// user's text: sentences translated by both generations, on WordPiece and
// SentencePiece models, and sentences that fall back, log verbose lines
// at levels 1 to 4, none with a word of the text or of its translation.
TEST_F(NeuralPathTest, LogsNoUserTextBelowTheDumpLevel) {
  const char* const kText = "Das Haus. Der Hund zebra.";
  const std::vector<std::string> kWords = {"Haus", "haus", "Hund", "hund", "zebra",
                                           "house", "home", "dog"};
  std::vector<std::function<void()>> installs = {
      [&] {
        PackageSpec spec;
        spec.phrase_based = true;
        spec.model = HouseHomeModel();
        Install(Build(spec));
      },
      [&] {
        PackageSpec spec;
        spec.phrase_based = true;
        spec.model = EndlessModel();
        Install(Build(spec));
      },
      [&] {
        PackageSpec spec;
        spec.phrase_based = true;
        Install(Build(spec));
        InstallNeuralModel(GermanEnglishModel().Files());
      },
      [&] {
        PackageSpec spec;
        spec.phrase_based = true;
        Install(Build(spec));
        tools::WordPieceTestPackage loop = GermanEnglishModel();
        loop.output = {absl::StrCat(kBow, "house"), absl::StrCat(kBow, "home")};
        loop.bigram = loop.LoopingBigram(-2.0f);
        InstallNeuralModel(loop.Files());
      },
      [&] {
        PackageSpec spec;
        spec.phrase_based = true;
        Install(Build(spec));
        tools::SentencePieceTestPackage pieces;
        pieces.source_language = "de";
        pieces.target_language = "en";
        pieces.output_text = "home";
        InstallNeuralModel(pieces.Files());
      },
  };
  for (size_t k = 0; k < installs.size(); ++k) {
    SCOPED_TRACE(k);
    std::filesystem::remove_all(Path("translate_deen"));
    installs[k]();
    DictionaryManager manager;
    ASSERT_EQ(manager.LoadDictionary(Spec()), 0);
    tools::LogCapture log;
    TranslateResponse response;
    {
      tools::ScopedVerbosity verbose(util_logging::kUserTextVerbosity - 1);
      response = Translate(manager, kText);
    }
    EXPECT_EQ(response.result(), offline::service::RESULT_SUCCESS);
    EXPECT_FALSE(log.Lines().empty());
    for (const std::string& word : kWords) {
      for (const tools::LogCapture::Line& line : log.LinesContaining(word)) {
        ADD_FAILURE() << "\"" << word << "\" logged: " << line.text;
      }
    }
  }
}

TEST_F(NeuralPathTest, DamagedNeuralModelPackagesLoadWithoutTheNeuralPath) {
  struct Case {
    const char* what;
    std::function<void(tools::NeuralPackageFiles*)> damage;
    const char* message;
  };
  using ModelSpec = tolvane::device::mt::embedded::TranslationModelSpec;
  auto set_model = [](const std::function<void(ModelSpec*)>& change) {
    return [change](tools::NeuralPackageFiles* files) {
      auto spec = GermanEnglishModel().ModelSpec();
      change(&spec);
      (*files)["translation_model.pb"] = spec.SerializeAsString();
    };
  };
  const Case cases[] = {
      {"model settings that do not parse",
       [](tools::NeuralPackageFiles* f) { (*f)["translation_model.pb"] = "\xff\xff"; },
       "Failed to parse pb: translation_model.pb"},
      {"processor settings that do not parse",
       [](tools::NeuralPackageFiles* f) { (*f)["processor_spec.pb"] = "\xff\xff"; },
       "Failed to parse pb: processor_spec.pb"},
      {"a vocabulary without its end marker",
       [](tools::NeuralPackageFiles* f) { (*f)["target.vocab"] = "<s>\n<unk>\n"; },
       "-1 != eos_id_"},
      {"a model file outside the package",
       set_model([](auto* spec) {
         (*spec->mutable_hybrid_model_params()->mutable_method_files())["encoder_0"] =
             "../merged_dict_de_en_25_both.bin";
       }),
       "not a plain file name"},
      {"a batch size of 0", set_model([](auto* spec) {
         spec->mutable_hybrid_model_params()->mutable_inference_params()->set_batch_size(0);
       }),
       "must be positive"},
      {"a missing source tokenizer", [](tools::NeuralPackageFiles* f) { f->erase("source.wpm"); },
       "source.wpm"},
  };
  // The pair loads once, with the refusal in the log once, and its other
  // paths translate; a package with no other path to translate on does not
  // load.
  for (const bool phrase_based : {true, false}) {
    PackageSpec spec;
    spec.phrase_based = phrase_based;
    Install(Build(spec));
    for (const Case& c : cases) {
      SCOPED_TRACE(phrase_based ? c.what : std::string(c.what) + ", neural only");
      tools::NeuralPackageFiles files = GermanEnglishModel().Files();
      c.damage(&files);
      std::filesystem::remove_all(Path("translate_deen"));
      InstallNeuralModel(files);
      tools::LogCapture log;
      DictionaryManager manager;
      EXPECT_EQ(manager.LoadDictionary(Spec()), phrase_based ? 0 : 2);
      EXPECT_EQ(log.Count(google::GLOG_ERROR, "Failed to initialize V2 translator: "), 1);
      EXPECT_EQ(log.Count(google::GLOG_ERROR, c.message), 1);
      for (int call = 0; call < 2; ++call) {
        const TranslateResponse response = Translate(manager, "Das Haus");
        if (phrase_based) {
          EXPECT_EQ(response.result(), offline::service::RESULT_SUCCESS);
          EXPECT_EQ(response.execution_info().source(), offline::service::SOURCE_PBMT_PRIMARY);
        } else {
          EXPECT_EQ(response.result(), offline::service::RESULT_ERROR_NOT_READY);
        }
      }
      EXPECT_EQ(log.Count(google::GLOG_ERROR, "Failed to initialize V2 translator: "), 1);
    }
  }

  // Rules that do not parse are left out: the model translates without them.
  std::filesystem::remove_all(Path("translate_deen"));
  InstallNeuralModel(GermanEnglishModel().Files());
  tools::WriteFile(Path("translate_deen/nmt_rapid_response_de_en.pb.bin"),
                   std::string("\x0a\x05\x0a\x03\xff\xfe\xfd", 7));
  tools::LogCapture log;
  DictionaryManager manager;
  ASSERT_EQ(manager.LoadDictionary(Spec()), 0);
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "Neural rapid-response rules not used: "), 1);
  EXPECT_EQ(Translate(manager, "Das Haus").translation(), "Haus house");
}

TEST(TranslateSentencesTNMTV2Test, CodesJoinedInstancesAndErrors) {
  MergedDictState state;
  state.src_lang = "de";
  state.trg_lang = "zh-Hant";
  FakeTranslator translator;
  const std::vector<absl::string_view> sentences = {"skip", "ein haus", "zwei kleine hunde"};
  std::vector<std::string> before(3, "kept");
  std::vector<std::string> after(3, "kept");
  std::vector<int> failed;
  ASSERT_TRUE(
      TranslateSentencesTNMTV2(state, translator, sentences, {1, 2}, &before, &after, &failed)
          .ok());
  // The translator lacks de>zh-Hant: it is asked for "zh".
  EXPECT_THAT(after, ElementsAre("kept", "de>zh:ein haus", "de>zh:zwei kleine hunde"));
  EXPECT_THAT(before, ElementsAre("kept", "EIN HAUS", "ZWEI KLEINE HUNDE"));
  EXPECT_THAT(failed, IsEmpty());

  // A sentence with a sub-sentence whose decode failed is listed, its
  // entries left alone; the others are translated.
  for (const DecodeOutcome outcome :
       {DecodeOutcome::kUnfinished, DecodeOutcome::kEmpty, DecodeOutcome::kRepetitionLoop}) {
    translator.outcome_of = {{"kleine", outcome}};
    before.assign(3, "kept");
    after.assign(3, "kept");
    failed.clear();
    ASSERT_TRUE(
        TranslateSentencesTNMTV2(state, translator, sentences, {1, 2}, &before, &after, &failed)
            .ok());
    EXPECT_THAT(failed, ElementsAre(2)) << DecodeOutcomeName(outcome);
    EXPECT_THAT(before, ElementsAre("kept", "EIN HAUS", "kept"));
    EXPECT_THAT(after, ElementsAre("kept", "de>zh:ein haus", "kept"));
  }
  translator.outcome_of.clear();

  translator.failure = absl::UnavailableError("no runner");
  EXPECT_EQ(TranslateSentencesTNMTV2(state, translator, sentences, {1}, &before, &after, &failed),
            absl::UnavailableError("no runner"));
  translator.failure = absl::OkStatus();
  translator.drop_one = true;
  EXPECT_EQ(
      TranslateSentencesTNMTV2(state, translator, sentences, {1, 2}, &before, &after, &failed)
          .code(),
      absl::StatusCode::kInternal);
}

TEST(ModuleOfflineTranslatorFactoryTest, ModuleThatDoesNotLoadFailsEveryCreate) {
  tools::TempDir dir("translator_module");
  const ModuleOfflineTranslatorFactory factory((dir.path() / "missing.so").string());
  for (int attempt = 0; attempt < 2; ++attempt) {
    const absl::Status status = factory.Create(OfflineTranslatorFiles()).status();
    EXPECT_EQ(status.code(), absl::StatusCode::kFailedPrecondition);
    EXPECT_THAT(status.message(), HasSubstr("Neural translator module not loaded"));
    EXPECT_THAT(status.message(), HasSubstr("missing.so"));
  }
  EXPECT_THAT(DefaultOfflineTranslatorModulePath(),
              ::testing::EndsWith(absl::StrCat("/", kOfflineTranslatorModuleName)));
}

TEST(IsBaseFileNameTest, PlainNamesOnly) {
  for (const char* name : {"vocab.txt", "model.tflite", "a..b", ".hidden"}) {
    EXPECT_TRUE(IsBaseFileName(name)) << name;
  }
  for (absl::string_view name :
       {absl::string_view(""), absl::string_view("."), absl::string_view(".."),
        absl::string_view("a/b"), absl::string_view("/abs"), absl::string_view("a\\b"),
        absl::string_view("a\0b", 3)}) {
    EXPECT_FALSE(IsBaseFileName(name)) << name;
  }
}

}  // namespace
}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating
