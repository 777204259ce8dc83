#include "nlp/plimm/translit/ikuro/hiragana_to_romaji_translit_model.h"

#include <algorithm>
#include <string>

#include "gtest/gtest.h"

namespace translit {
namespace api {
namespace {

std::string Romaji(absl::string_view reading) {
  std::string out = "stale";
  HiraganaToRomajiTranslitModel().GetTransliteration(reading, &out);
  return out;
}

TEST(HiraganaToRomajiTest, WritesReadingsSyllableBySyllable) {
  const struct {
    const char* reading;
    const char* romaji;
  } kCases[] = {
      {"きゃっと", "kyatto"},
      // っ writes k and steps back, so that きゃ is read whole.
      {"っきゃ", "kkya"},
      {"かっぱ", "kappa"},
      {"きっさてん", "kissaten"},
      {"しんぶん", "sinbun"},
      {"きんえん", "kin'en"},
      {"こんや", "konya"},
      {"ぱーてぃー", "pa-thi-"},
      {"〜", "~"},
      // The first っ has no longer key and stands alone.
      {"っっか", "xtukka"},
      // #っっ writes t and steps back over the second っ.
      {"#っった", "ttta"},
      // っう゛ writes v and steps back over う゛ (with U+309B).
      {"っう\u309bぁ", "vva"},
      {"ゔぁいおりん", "vaiorin"},
      {"ヵヶ", "xkaxke"},
      // Characters without a key are copied.
      {"東京タワー", "東京タワ-"},
      {"かみ_2", "kami_2"},
      {"abc 123", "abc 123"},
      {"", ""},
  };
  for (const auto& c : kCases) EXPECT_EQ(Romaji(c.reading), c.romaji) << c.reading;
}

TEST(HiraganaToRomajiTest, ATruncatedLastCharacterIsCopiedUpToTheEnd) {
  // A lead byte of a 3-byte character with one continuation byte after it.
  const std::string input = std::string("か") + "\xE3\x81";
  EXPECT_EQ(Romaji(input), "ka\xE3\x81");
  EXPECT_EQ(Romaji("\xF0"), "\xF0");
}

TEST(HiraganaToRomajiTest, LookupFindsTheLongestKeyWithinTheGivenLength) {
  const HiraganaToRomajiTranslitModel model;
  const std::string text = "きゃく";
  int offset = 0;
  EXPECT_EQ(model.LookupDoubleArray(text.data(), text.size(), &offset), 6);
  EXPECT_STREQ(HiraganaToRomajiTranslitModel::OutputTable().data() + offset, "kya");
  // Only the first 5 bytes: き alone.
  EXPECT_EQ(model.LookupDoubleArray(text.data(), 5, &offset), 3);
  EXPECT_STREQ(HiraganaToRomajiTranslitModel::OutputTable().data() + offset, "ki");
  EXPECT_EQ(model.LookupDoubleArray("x", 1, &offset), 0);
  EXPECT_EQ(offset, -1);
  EXPECT_EQ(model.LookupDoubleArray(text.data(), 0, &offset), 0);
  EXPECT_EQ(model.OneCharLen("\xE3"), 3);
  EXPECT_EQ(model.OneCharLen("\x80"), 1);
}

TEST(HiraganaToRomajiTest, DoubleArrayHoldsEveryKeyWithinItsCells) {
  const auto& cells = HiraganaToRomajiTranslitModel::DoubleArray();
  EXPECT_EQ(cells[0].base, 1);
  int32_t max_base = 0;
  int keys = 0;
  for (size_t i = 0; i < cells.size(); ++i) {
    max_base = std::max(max_base, cells[i].base);
    if (cells[i].base < 0 && cells[i].check == i) ++keys;
  }
  EXPECT_EQ(keys, 290);
  EXPECT_GE(cells.size(), static_cast<size_t>(max_base) + 257);
}

}  // namespace
}  // namespace api
}  // namespace translit
