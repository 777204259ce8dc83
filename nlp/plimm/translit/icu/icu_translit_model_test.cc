/*
 * Tests the ICU engine from the outside: engines are created by registered name or through the
 * factory, and texts go in through GetTransliteration. Two tables of cases cover the language
 * chains, one for ICU's own transforms and one for the program's rule sets. The other tests cover
 * what surrounds a chain: registration that happens once per process, rapid-response rules that go
 * before it, and creation without model files.
 */
#include "nlp/plimm/translit/icu/icu_translit_model.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "nlp/plimm/translit/api/translit_model_factory.h"
#include "nlp/plimm/translit/api/translit_rapid_response.pb.h"
#include "tools/testing/log_capture.h"

namespace translit {
namespace api {
namespace {

struct Case {
  const char* language;
  const char* input;
  const char* output;
};

// Creates and loads an engine with an empty config. Returns null when either step fails, so
// callers assert on the result; a failed Load is also recorded here with its language and status.
// EXPECT is used because ASSERT cannot return from a function that has a value.
std::unique_ptr<TranslitModelInterface> LoadedEngine(const std::string& language,
                                                     const std::string& rapid_response = "") {
  std::unique_ptr<TranslitModelInterface> engine = TranslitModelInterfaceRegisterer::CreateByName(
      "ICUTranslitModel", language, {}, rapid_response, 1, "translate_ondevice");
  if (engine == nullptr) return nullptr;
  const absl::Status status = engine->Load();
  EXPECT_TRUE(status.ok()) << language << ": " << status;
  return status.ok() ? std::move(engine) : nullptr;
}

// Each case gets a fresh engine, so no state passes between rows, even those of one language. The
// ASSERT leaves this helper at the first engine that does not load, and the cases after it are not
// run.
void ExpectRomanizations(const Case* begin, const Case* end) {
  for (const Case* c = begin; c != end; ++c) {
    std::unique_ptr<TranslitModelInterface> engine = LoadedEngine(c->language);
    ASSERT_NE(engine, nullptr) << c->language;
    EXPECT_EQ(engine->GetTransliteration(c->input), c->output) << c->language << ": " << c->input;
  }
}

// Chains made only of ICU's own transforms: the expected texts are ICU 72's
// output for each chain, worked out once with ICU alone.
TEST(ICUTranslitModelTest, ChainsOfIcuTransformsGiveIcuOutput) {
  // An output equal to its input is a real expectation: the "az" text is in Latin letters already,
  // and Any-Latin passes the Khmer text through.
  const Case cases[] = {
      {"am", "ሰላም ኢትዮጵያ", "selami ītiyop’iya"},
      {"az", "Azərbaycan Şəki", "Azərbaycan Şəki"},
      {"bg", "България София", "Bŭlgariya Sofiya"},
      {"dv", "ދިވެހި", "dhivehi"},
      // ICU keeps precomposed accents; only separate marks are removed.
      {"el", "Αθήνα Ελλάδα", "Athína Elláda"},
      {"fa", "تهران ایران", "thrạn yrạn"},
      {"hy", "Հայաստան Երևան", "Hayastan Yerevan"},
      {"iw", "ירושלים שלום", "yrwşlym şlwm"},
      {"ka", "საქართველო თბილისი", "sakartvelo tbilisi"},
      {"mk", "Македонија Скопје", "Makedonija Skopje"},
      {"ps", "پښتو کابل", "ps͟htw ḵạbl"},
      {"sr", "Србија Београд", "Srbija Beograd"},
      // ICU writes these two letters decomposed.
      {"tk", "Türkmenistan Aşgabat", "Tu\u0308rkmenistan As\u0327gabat"},
      {"uk", "Україна Київ", "Ukrayina Kyyiv"},
      // No row: "Any-Latin".
      {"he", "שלום", "şlwm"},
      {"ar", "مرحبا", "mrḥbạ"},
      {"km", "ភាសា", "ភាសា"},
      {"xx", "", ""},
  };
  ExpectRomanizations(std::begin(cases), std::end(cases));
}

// Chains with the program's own rule sets, checked word by word by hand.
TEST(ICUTranslitModelTest, OwnRuleSetsRomanizeEveryLanguageOfTheTable) {
  // Languages of one script can differ: Hindi drops the final vowel and gives "bharat", while
  // Nepali keeps it and gives "Nēpāla". "mr" and "ne" share one chain. The Chinese rows include
  // characters with several readings, such as the second one of "银行", read "háng" here.
  const Case cases[] = {
      {"be", "Беларусь Мінск", "Bielaruś Minsk"},
      {"bn", "বাংলা ভাষা", "Bānlā bhāṣā"},
      {"gu", "ગુજરાતી", "Gujarātī"},
      {"hi", "नमस्ते भारत हिन्दुस्तान", "namaste bharat hindustan"},
      {"hi", "मैं हिंदी बोलता हूँ।", "main hindi bolta hun."},
      {"hi", "राजधानी आज घर", "rajdhani aj ghar"},
      {"kk", "Қазақстан Алматы", "Qazaqstan Almaty"},
      {"kn", "ಕನ್ನಡ", "Kannaḍa"},
      {"ko", "大韓民國 한국어", "daehanmingug hangug-eo"},
      // The initial sound law at the start of a word only.
      {"ko", "歷史 經歷 來日", "yeogsa gyeonglyeog naeil"},
      {"ky", "Кыргызстан Бишкек", "Kyrgyzstan Bishkek"},
      {"ml", "മലയാളം അവൻ", "malayāḷaṁ avan"},
      {"mn", "Монгол Улаанбаатар", "Mongol Ulaanbaatar"},
      {"mr", "मराठी", "Marāṭhī"},
      {"ne", "नेपाल", "Nēpāla"},
      {"or", "ଓଡ଼ିଆ", "Ōṛi'ā"},
      {"pa", "ਪੰਜਾਬੀ", "Pajābī"},
      {"ru", "Москва Детская", "Moskva Detskaya"},
      {"si", "සිංහල ශ්‍රී ලංකා", "siṁhala śrī laṁkā"},
      {"ta", "தமிழ்", "Tamiḻ"},
      {"te", "తెలుగు", "Telugu"},
      {"tg", "Тоҷикистон Душанбе", "Tojikiston Dushanbe"},
      {"th", "ภาษาไทย. ดี", "P\u0323h\u0101s\u0304\u02B9\u0101 th\u1ECBy. D\u012B"},
      {"ug", "ئۇيغۇر تىلى", "uyghur tili"},
      {"uz", "Ўзбекистон Тошкент", "Oʻzbekiston Toshkent"},
      {"yue", "廣東話 銀行", "gwong2 dung1 waa6 ngan4 hong4"},
      {"zh", "中文 银行 音乐", "zhōng wén yín háng yīn yuè"},
      {"zh", "我觉得音乐很好", "wǒ jué de yīn yuè hěn hǎo"},
  };
  ExpectRomanizations(std::begin(cases), std::end(cases));
}

TEST(ICUTranslitModelTest, OnlyTheFirstEngineRegistersTheBuiltInSets) {
  ASSERT_NE(LoadedEngine("kk"), nullptr);
  // The capture starts after one engine has loaded, so the messages of the first registration are
  // not counted, whichever test caused it. "yue" then shows that another language does not
  // register again either.
  tools::LogCapture log;
  ASSERT_NE(LoadedEngine("kk"), nullptr);
  ASSERT_NE(LoadedEngine("yue"), nullptr);
  EXPECT_EQ(log.Count(google::GLOG_INFO, "Mounting default icu rules"), 0);
  EXPECT_EQ(log.Count(google::GLOG_INFO, "has already been registered"), 0);
  EXPECT_EQ(log.Count(google::GLOG_ERROR, ""), 0);
}

TEST(ICUTranslitModelTest, RapidResponseRulesComeFirst) {
  TransliterateRapidResponseRules rules;
  auto* rule = rules.add_rule();
  rule->set_source("Москва");
  rule->set_target("Moscow");
  std::unique_ptr<TranslitModelInterface> engine = LoadedEngine("ru", rules.SerializeAsString());
  ASSERT_NE(engine, nullptr);
  // The chain alone would give "Moskva", so "Moscow" must come from the rule, while "Oka" still
  // comes from the chain.
  EXPECT_EQ(engine->GetTransliteration("Москва Ока"), "Moscow Oka");

  // A base load error is returned unchanged.
  std::unique_ptr<TranslitModelInterface> broken = TranslitModelInterfaceRegisterer::CreateByName(
      "ICUTranslitModel", "ru", {}, "\xff\xff not rules", 1, "translate_ondevice");
  // Bytes that are no rules message do not stop creation; they are found in Load. The "ru" chain
  // itself loads, as the engine above shows.
  ASSERT_NE(broken, nullptr);
  EXPECT_FALSE(broken->Load().ok());
}

TEST(ICUTranslitModelTest, TheFactoryBuildsIcuRomanizersWithoutModelFiles) {
  for (const char* language : {"ne", "si", "yue"}) {
    SCOPED_TRACE(language);
    EXPECT_TRUE(TranslitModelFactory::IsRomanizerSupported(language, "translate_ondevice"));
    EXPECT_FALSE(TranslitModelFactory::RomanizerNeedsModelFiles(language, "translate_ondevice"));
    auto model = TranslitModelFactory::CompactRomanizer(language, "translate_ondevice", "", "", {});
    ASSERT_TRUE(model.ok()) << model.status();
  }
  // The test does not call Load on the factory's model, so it has to come back ready for use.
  auto model = TranslitModelFactory::CompactRomanizer("ne", "translate_ondevice", "", "", {});
  ASSERT_TRUE(model.ok());
  EXPECT_EQ((*model)->GetTransliteration("नेपाल"), "Nēpāla");
}

}  // namespace
}  // namespace api
}  // namespace translit
