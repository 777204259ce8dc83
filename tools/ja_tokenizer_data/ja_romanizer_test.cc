// The project's Japanese data set, built from Debian's mecab-ipadic, through
// the reverse converter and the Japanese romanizer engine: hand-checked
// sentences with their readings and romaji.
#include <memory>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/cjk/ja/i18n_ikuro/reverse_converter/japanese_reverse_converter.h"
#include "nlp/plimm/translit/ikuro/ikuro_translit_model.h"

namespace {

using ::testing::ElementsAre;

// Loads the same data set twice, once for the reverse converter and once for the romanizer model,
// and shares both among the tests. Checking the two side by side shows whether a wrong romaji
// comes from the reading or from the step after it.
class JapaneseRomanizerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    converter_ = new i18n_ikuro::JapaneseReverseConverterImpl(std::string(JA_DATA_SET));
    ASSERT_TRUE(converter_->ok());
    translit::api::TranslitModelConfig config;
    config.model_path = JA_DATA_SET;
    model_ = new translit::api::IkuroTranslitModel("ja", config, "", 1, "translate_ondevice");
    ASSERT_TRUE(model_->Load().ok());
  }

  static std::string Reading(const std::string& text) {
    std::vector<std::string> readings;
    // A failed conversion gives a text that no case expects, so it shows up as a mismatch and
    // front() is not called on a list that may be empty.
    if (!converter_->ReverseConvert(text, &readings)) return "(none)";
    return readings.front();
  }

  static inline i18n_ikuro::JapaneseReverseConverterImpl* converter_;
  static inline translit::api::IkuroTranslitModel* model_;
};

TEST_F(JapaneseRomanizerTest, SentencesReadAndRomanizeAsHandChecked) {
  // The romaji spells the kana one by one and not the pronunciation: the particle は is "ha", を is
  // "wo", し is "si", つ is "tu", and ー becomes a hyphen. A small っ doubles the next consonant (きっぷ,
  // "kippu"), and an apostrophe parts ん from a following vowel (にっぽんいち, "nippon'iti"). Digits and
  // Latin letters pass through unchanged.
  const struct {
    const char* text;
    const char* reading;
    const char* romaji;
  } kCases[] = {
      {"東京に行きます", "とうきょうにいきます", "toukyouniikimasu"},
      {"私は学生です", "わたしはがくせいです", "watasihagakuseidesu"},
      {"日本語を勉強しています", "にほんごをべんきょうしています", "nihongowobenkyousiteimasu"},
      {"今日は天気がいいです", "きょうはてんきがいいです", "kyouhatenkigaiidesu"},
      {"猫が好きです", "ねこがすきです", "nekogasukidesu"},
      {"新聞を読む", "しんぶんをよむ", "sinbunwoyomu"},
      {"喫茶店でコーヒーを飲んだ", "きっさてんでこーひーをのんだ", "kissatendeko-hi-wononda"},
      {"2024年にiPhoneを買った", "2024ねんにiPhoneをかった", "2024nenniiPhonewokatta"},
      {"三本の鉛筆", "さんぼんのえんぴつ", "sanbonnoenpitu"},
      {"二千三百円", "にせんさんびゃくえん", "nisensanbyakuen"},
      {"切符を買って電車に乗った", "きっぷをかってでんしゃにのった", "kippuwokattedensyaninotta"},
      {"ちょっと待ってください", "ちょっとまってください", "tyottomattekudasai"},
      {"駅まで歩いて十分です", "えきまであるいてじゅっぷんです", "ekimadearuitezyuppundesu"},
      {"富士山は日本一高い山です", "ふじさんはにっぽんいちたかいやまです",
       "huzisanhanippon'ititakaiyamadesu"},
      {"東京タワー", "とうきょうたわー", "toukyoutawa-"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Reading(c.text), c.reading) << c.text;
    // The model is given the original text, not the reading checked above, so it has to find the
    // reading by itself.
    EXPECT_EQ(model_->GetTransliteration(c.text), c.romaji) << c.text;
  }
}

TEST_F(JapaneseRomanizerTest, WordsComeWithReadingsAndPartsOfSpeech) {
  std::vector<std::vector<i18n_ikuro::ResultSegment>> segmentations;
  ASSERT_TRUE(converter_->ReverseConvertToSegments("猫が好きです", &segmentations));
  std::vector<std::string> words;
  // Joining the written form and the reading checks the word boundaries and the readings in one
  // comparison; the parts of speech follow separately for the first two words.
  for (const auto& s : segmentations.front()) words.push_back(s.surface + "/" + s.reading);
  EXPECT_THAT(words, ElementsAre("猫/ねこ", "が/が", "好き/すき", "です/です"));
  EXPECT_EQ(segmentations.front()[0].left_pos, "名詞,一般,*,*,*,*,*");
  EXPECT_EQ(segmentations.front()[1].left_pos, "助詞,格助詞,一般,*,*,*,が");

  // Several readings, best first, with non-decreasing costs.
  std::vector<std::pair<std::string, int>> readings;
  ASSERT_TRUE(converter_->ReverseConvert("日本", 3, &readings));
  // Stops here if there are fewer than three readings, since the checks below index all of them.
  ASSERT_EQ(readings.size(), 3u);
  EXPECT_EQ(readings[0].first, "にっぽん");
  // Equal costs are allowed, so only the first place is tied to a particular reading.
  EXPECT_LE(readings[0].second, readings[1].second);
  EXPECT_LE(readings[1].second, readings[2].second);
}

}  // namespace
