// The phrase-based sentence path with the real decoder and text processing,
// and the whole engine with them: a French-English package built by the
// package writer, an English language model built by the language-model
// writer, decoder options from the options writer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "nlp/preproc/internal/extended_preprocessor.h"
#include "nlp/tavik/decoder/offline_decoder_base.h"
#include "nlp/tavik/decoder/tavik_decoder.h"
#include "tools/decoder_options/decoder_options_writer.h"
#include "tools/lm_image/lm_image_writer.h"
#include "tools/lm_image/loaded_lm.h"
#include "tools/merged_dict/merged_dict_writer.h"
#include "tools/testing/files.h"
#include "tools/testing/log_capture.h"
#include "tools/testing/temp_dir.h"
#include "translating/native_app/dictionary/dictionary_manager.h"
#include "translating/native_app/dictionary/merged_dictionary.h"
#include "translating/native_app/dictionary/mergeddictpaths.h"
#include "translating/native_app/dictionary/test_dictionary.h"
#include "translating/offline/rapid_response/stt_rapid_response.pb.h"
#include "util/logging/user_text.h"
#include "util/thread/thread_pool.h"

namespace translating {
namespace native_app {
namespace mergeddict {
namespace {

using ::i18n::languages::ENGLISH;
using ::i18n::languages::FRENCH;
using ::testing::ElementsAre;
using offline::service::SOURCE_MULTIPLE_SENTENCES;
using offline::service::SOURCE_PBMT_PRIMARY;
using offline::service::SOURCE_STT;

// English is language A, French language B:
//   la      "the" (8)
//   maison  "home" (8) or "house" (16)
//   rouge   "red" (8)
// The words and phrases go to `both`, the translations to `from` (which may
// be the same writer).
void WriteFrenchEnglish(tools::MergedDictWriter& both, tools::MergedDictWriter& from) {
  both.AddEncoding({});
  both.AddEncoding({});
  const auto en = both.AddWords(tools::kSharedWordsLangA, {"the", "home", "house", "red"});
  const auto fr = both.AddWords(tools::kSharedWordsLangB, {"la", "maison", "rouge"});
  const auto phrases = both.AddPhrases(
      tools::kPhrasesLangA,
      {{{{0, {both.WordNumber(en, "home")}}, {8, {both.WordNumber(en, "house")}}}, false}},
      IdentityCostMap(), {{}, both.Ref(en)});
  from.AddTranslates(
      tools::kTranslatesLangB, both.Ref(fr).firstnum, both.Ref(fr).nextnum,
      {
          {both.WordNumber(fr, "la"), tools::PackedValue(both.WordNumber(en, "the"), 8)},
          {both.WordNumber(fr, "maison"), tools::PackedValue(both.EntryNumber(phrases, 0), 8)},
          {both.WordNumber(fr, "rouge"), tools::PackedValue(both.WordNumber(en, "red"), 8)},
      },
      {both.Ref(fr), both.Ref(phrases)});
}

std::string FrenchEnglishPackage() {
  tools::MergedDictWriter w("en", "fr");
  WriteFrenchEnglish(w, w);
  absl::StatusOr<std::string> file = w.Build();
  CHECK(file.ok()) << file.status();
  return *file;
}

// A bigram model that knows "the house" and "the red house", also before a
// full stop.
const std::vector<tools::lm_image::Ngram>& EnglishNgrams() {
  static const auto* const ngrams = new std::vector<tools::lm_image::Ngram>{
      {{"<s>"}, -1, -0.5},
      {{"</s>"}, -1, 0},
      {{"the"}, -1, -0.3},
      {{"red"}, -1.5, -0.3},
      {{"house"}, -2, -0.3},
      {{"home"}, -2, -0.3},
      {{"<s>", "the"}, -0.2, 0},
      {{"the", "house"}, -0.3, 0},
      {{"the", "red"}, -0.5, 0},
      {{"red", "house"}, -0.2, 0},
      {{"house", "</s>"}, -0.2, 0},
      {{"."}, -1, 0},
      {{"house", "."}, -0.2, 0},
      {{".", "</s>"}, -0.1, 0},
  };
  return *ngrams;
}

std::shared_ptr<const OfflineLMApproxMap> EnglishModel() {
  absl::StatusOr<std::shared_ptr<const OfflineLMApproxMap>> lm =
      tools::lm_image::LoadLm(EnglishNgrams());
  CHECK(lm.ok()) << lm.status();
  return *lm;
}

tavik::DecoderOptions OptionsMessage(bool with_lm, uint32_t jump_width) {
  tavik::DecoderOptions message = tools::TextModeDecoderOptions(FRENCH, ENGLISH);
  tavik::DecoderModeOptions* mode = message.mutable_mode_options(0);
  mode->set_pt_weight(-0.25);  // package costs count against a candidate
  mode->set_jump_width(jump_width);
  mode->set_monotone_weight(-0.1f);
  mode->set_preproc_todo("lc");
  if (with_lm) {
    for (float weight : {-1.0f, -0.1f, -2.0f}) mode->add_lm_weight(weight);
    mode->set_ngram_order(2);
  }
  return message;
}

DecoderOptions Options(bool with_lm, uint32_t jump_width) {
  DecoderOptions options;
  CHECK(options.ParseFromString(tools::DecoderOptionsText(OptionsMessage(with_lm, jump_width))));
  if (with_lm) options.lm = EnglishModel();
  return options;
}

class PhraseBasedPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dict_ = std::make_unique<TestDictionary>(std::vector<std::string>{FrenchEnglishPackage()},
                                             "fr", "en");
    ASSERT_TRUE(dict_->ok());
    MergedDictState& s = dict_->state();
    s.src_language = FRENCH;
    s.trg_language = ENGLISH;
    s.decoder_options_version = 256;
    s.is_pbmt_supported = true;
    nlp::ExtendedPreprocSpec spec;
    spec.preproc_spec = "PreprocLowercaser/lc";
    auto preprocessor = nlp::ExtendedPreprocessor::Create(spec, false);
    ASSERT_TRUE(preprocessor.ok()) << preprocessor.status();
    s.extended_preprocessor = *std::move(preprocessor);
    s.text_processing = std::make_shared<OfflineDecoderTextProcessing>();
  }

  // Builds the state's decoders from `options`, all sharing its model.
  void UseDecoders(const DecoderOptions& options) {
    for (auto& decoder : dict_->state().pbmt_decoders) {
      auto created = TavikDecoder::Create(options);
      ASSERT_TRUE(created.ok()) << created.status();
      decoder = *std::move(created);
    }
  }

  // Each sentence before and after postprocessing.
  std::vector<std::string> Translate(const std::vector<absl::string_view>& sentences,
                                     util::ThreadPool* pool = nullptr) {
    std::vector<int> indices;
    for (size_t i = 0; i < sentences.size(); ++i) indices.push_back(static_cast<int>(i));
    std::vector<std::string> before(sentences.size()), after(sentences.size());
    TranslateSentencesPB(dict_->state(), DecoderWorkerOption(pool, kNumPbmtDecoders), sentences,
                         indices, &before, &after);
    std::vector<std::string> out;
    for (size_t i = 0; i < sentences.size(); ++i) {
      out.push_back(before[i] + " | " + after[i]);
    }
    return out;
  }

  std::unique_ptr<TestDictionary> dict_;
};

TEST_F(PhraseBasedPathTest, TheLanguageModelDecidesWhereItShould) {
  const std::vector<absl::string_view> sentences = {"La maison", "la maison rouge", "Rouge ?"};
  // The package alone: the cheaper "home", source order. Postprocessing
  // follows the source's capitals.
  UseDecoders(Options(false, 0));
  EXPECT_THAT(Translate(sentences), ElementsAre("the home | The home", "the home red | the home red",
                                                "red ? | Red?"));
  // With the model: "house" after "the". In source order "house red" is as
  // unknown to it as "home red", so there the cheaper candidate stays.
  UseDecoders(Options(true, 0));
  EXPECT_THAT(Translate(sentences), ElementsAre("the house | The house",
                                                "the home red | the home red", "red ? | Red?"));
  // With a jump the adjective comes first, and "house" follows "red".
  UseDecoders(Options(true, 2));
  EXPECT_THAT(Translate(sentences), ElementsAre("the house | The house",
                                                "the red house | the red house", "red ? | Red?"));
}

TEST_F(PhraseBasedPathTest, FourDecodersOnAPoolGiveWhatOneGives) {
  UseDecoders(Options(true, 2));
  std::vector<absl::string_view> sentences;
  for (int i = 0; i < 12; ++i) sentences.push_back(i % 2 == 0 ? "la maison rouge" : "La maison");
  const std::vector<std::string> alone = Translate(sentences);
  util::ThreadPool pool("pbmt", kNumPbmtDecoders);
  EXPECT_EQ(Translate(sentences, &pool), alone);
  EXPECT_EQ(alone[0], "the red house | the red house");
}

// The package as files of a dictionary directory, loaded by the engine with
// the backend it starts with, and an STT rule for "Bonjour.".
class EngineWithDecoderTest : public ::testing::Test {
 protected:
  // Writes the package: the language model (when asked) beside the words,
  // the decoder options beside the translations, and an empty update.
  void Install(bool with_lm) {
    tools::MergedDictWriter both("en", "fr");
    tools::MergedDictWriter from("en", "fr");
    tools::MergedDictWriter update("en", "fr");
    WriteFrenchEnglish(both, from);
    if (with_lm) {
      both.AddPayload(tools::kTargetLangModelLangA, 257,
                      tools::lm_image::WriteLmImage(EnglishNgrams(),
                                                    tools::lm_image::LmImageOptions())
                          .value());
    }
    tavik::DecoderOptions options = OptionsMessage(with_lm, 2);
    options.mutable_mode_options(0)->set_preproc_todo("upp:lc");
    from.AddPayload(tools::kDecoderOptionsLangB, 257, tools::DecoderOptionsText(options));
    tools::WriteFile(dir_.path() / "merged_dict_en_fr_25_both.bin", both.Build().value());
    tools::WriteFile(dir_.path() / "merged_dict_en_fr_25_from_fr.bin", from.Build().value());
    tools::WriteFile(dir_.path() / "merged_dict_en_fr_25_update.bin", update.Build().value());

    offline::STTRapidResponseRules rules;
    auto* rule = rules.add_rules();
    rule->set_source("bonjour.");
    rule->set_target("hello.");
    tools::WriteFile(dir_.path() / "stt_rapid_response_fr_en.pb.bin", rules.SerializeAsString());
  }
  offline::service::DictSpec Spec() const {
    offline::service::DictSpec spec;
    spec.set_source_language("fr");
    spec.set_target_language("en");
    spec.set_version("25");
    spec.set_dictionary_dir(dir_.path().string());
    return spec;
  }
  static offline::service::TranslateRequest Request(const std::string& text) {
    offline::service::TranslateRequest request;
    request.set_text(text);
    request.set_split_sentences(true);
    return request;
  }

  tools::TempDir dir_{"engine_decoder"};
};

TEST_F(EngineWithDecoderTest, LoadedPackagesDecodeWithTheRealDecoder) {
  Install(/*with_lm=*/true);
  MergedDictionary dict(Spec());
  ASSERT_EQ(dict.Load(), 0);
  const MergedDictState& state = dict.state();
  ASSERT_NE(state.offline_lm, nullptr);
  EXPECT_NE(dynamic_cast<const OfflineDecoderTextProcessing*>(state.text_processing.get()),
            nullptr);
  for (const auto& decoder : state.pbmt_decoders) {
    const auto* tavik = dynamic_cast<const TavikDecoder*>(decoder.get());
    ASSERT_NE(tavik, nullptr);
    EXPECT_EQ(tavik->GetOptions().lm, state.offline_lm);
    EXPECT_EQ(tavik->GetPreprocTodo(), "upp:lc");
  }
}

TEST_F(EngineWithDecoderTest, ManagerAnswersEachSentenceFromItsPath) {
  struct Case {
    bool with_lm;
    const char* translation;
  };
  // Without the model the cheaper "home" and the source order stay; with it
  // "the red house".
  const Case cases[] = {
      {false, "Hello. The home red. The home."},
      {true, "Hello. The red house. The house."},
  };
  for (const Case& c : cases) {
    Install(c.with_lm);
    DictionaryManager manager;
    ASSERT_EQ(manager.LoadDictionary(Spec()), 0) << c.with_lm;
    const offline::service::TranslateResponse response =
        manager.DoTranslate(Request("Bonjour. La maison rouge. La maison."));
    EXPECT_EQ(response.result(), offline::service::RESULT_SUCCESS) << c.with_lm;
    EXPECT_EQ(response.translation(), c.translation) << c.with_lm;
    EXPECT_EQ(response.execution_info().source(), SOURCE_MULTIPLE_SENTENCES) << c.with_lm;
  }
  // The last manager has the model: one sentence at a time.
  DictionaryManager manager;
  ASSERT_EQ(manager.LoadDictionary(Spec()), 0);
  for (const auto& [text, translation, source] :
       {std::tuple<std::string, std::string, offline::service::Source>{"Bonjour.", "Hello.",
                                                                       SOURCE_STT},
        {"La maison rouge.", "The red house.", SOURCE_PBMT_PRIMARY}}) {
    const offline::service::TranslateResponse response = manager.DoTranslate(Request(text));
    EXPECT_EQ(response.translation(), translation) << text;
    EXPECT_EQ(response.execution_info().source(), source) << text;
  }

  // The list form: the phrase-based sentences spread over four decoders
  // come out as from one.
  const char* const texts[] = {"Bonjour. La maison.", "La maison rouge.", "Rouge."};
  std::vector<absl::string_view> inputs;
  for (int i = 0; i < 10; ++i) inputs.push_back(texts[i % 3]);
  std::vector<std::string> alone;
  ASSERT_TRUE(manager.DoTranslate(inputs, nullptr, 1, &alone));
  util::ThreadPool pool("engine", kNumPbmtDecoders);
  std::vector<std::string> spread;
  ASSERT_TRUE(manager.DoTranslate(inputs, &pool, kNumPbmtDecoders, &spread));
  EXPECT_EQ(spread, alone);
  EXPECT_THAT(std::vector<std::string>(alone.begin(), alone.begin() + 3),
              ElementsAre("Hello. The house.", "The red house.", "Red."));
}

// Below the dump level the engine's log says what happens without the
// user's text: a request with a known word, unknown ones, a tag and a tab
// logs verbose lines through the splitter, the tokenizer, the rules and
// the decoder, none of them with a piece of the text.
TEST_F(EngineWithDecoderTest, LogsNoUserTextBelowTheDumpLevel) {
  Install(/*with_lm=*/true);
  DictionaryManager manager;
  ASSERT_EQ(manager.LoadDictionary(Spec()), 0);
  tools::LogCapture log;
  offline::service::TranslateResponse response;
  {
    tools::ScopedVerbosity verbose(util_logging::kUserTextVerbosity - 1);
    response = manager.DoTranslate(
        Request("Bonjour. La maison rouge de Zanzibar.\tRouge <br>Quixotry, zanzibar."));
  }
  EXPECT_EQ(response.result(), offline::service::RESULT_SUCCESS);
  EXPECT_FALSE(log.Lines().empty());
  for (const char* word : {"Zanzibar", "zanzibar", "Quixotry", "quixotry", "maison", "rouge",
                           "Rouge", "<br>", "Bonjour", "bonjour"}) {
    for (const tools::LogCapture::Line& line : log.LinesContaining(word)) {
      ADD_FAILURE() << "\"" << word << "\" logged: " << line.text;
    }
  }
}

}  // namespace
}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating
