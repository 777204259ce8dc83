// The phrase-based sentence path with the real decoder and text processing:
// a French-English package built by the package writer, an English
// language model built by the language-model writer, decoder options from
// the options writer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "nlp/preproc/internal/extended_preprocessor.h"
#include "nlp/tavik/decoder/offline_decoder_base.h"
#include "nlp/tavik/decoder/tavik_decoder.h"
#include "tools/decoder_options/decoder_options_writer.h"
#include "tools/lm_image/loaded_lm.h"
#include "tools/merged_dict/merged_dict_writer.h"
#include "translating/native_app/dictionary/mergeddictpaths.h"
#include "translating/native_app/dictionary/test_dictionary.h"
#include "util/thread/thread_pool.h"

namespace translating {
namespace native_app {
namespace mergeddict {
namespace {

using ::i18n::languages::ENGLISH;
using ::i18n::languages::FRENCH;
using ::testing::ElementsAre;

// English is language A, French language B:
//   la      "the" (8)
//   maison  "home" (8) or "house" (16)
//   rouge   "red" (8)
std::string FrenchEnglishPackage() {
  tools::MergedDictWriter w("en", "fr");
  w.AddEncoding({});
  w.AddEncoding({});
  const auto en = w.AddWords(tools::kSharedWordsLangA, {"the", "home", "house", "red"});
  const auto fr = w.AddWords(tools::kSharedWordsLangB, {"la", "maison", "rouge"});
  const auto phrases = w.AddPhrases(
      tools::kPhrasesLangA,
      {{{{0, {w.WordNumber(en, "home")}}, {8, {w.WordNumber(en, "house")}}}, false}},
      IdentityCostMap(), {{}, w.Ref(en)});
  w.AddTranslates(tools::kTranslatesLangB, w.Ref(fr).firstnum, w.Ref(fr).nextnum,
                  {
                      {w.WordNumber(fr, "la"), tools::PackedValue(w.WordNumber(en, "the"), 8)},
                      {w.WordNumber(fr, "maison"), tools::PackedValue(w.EntryNumber(phrases, 0), 8)},
                      {w.WordNumber(fr, "rouge"), tools::PackedValue(w.WordNumber(en, "red"), 8)},
                  },
                  {w.Ref(fr), w.Ref(phrases)});
  absl::StatusOr<std::string> file = w.Build();
  CHECK(file.ok()) << file.status();
  return *file;
}

// A bigram model that knows "the house" and "the red house".
std::shared_ptr<const OfflineLMApproxMap> EnglishModel() {
  absl::StatusOr<std::shared_ptr<const OfflineLMApproxMap>> lm = tools::lm_image::LoadLm({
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
  });
  CHECK(lm.ok()) << lm.status();
  return *lm;
}

DecoderOptions Options(bool with_lm, uint32_t jump_width) {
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
  DecoderOptions options;
  CHECK(options.ParseFromString(tools::DecoderOptionsText(message)));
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

}  // namespace
}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating
