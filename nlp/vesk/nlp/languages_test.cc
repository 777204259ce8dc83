/*
 * Checks the language table from outside: known texts to values, values to names and codes, and
 * then the whole table against itself. The first tests pin single rows and the exact matching
 * rules, including texts that must fail. The round-trip test walks the rows through the public
 * lookups, so an added or edited row is covered without a new case. The death test covers values
 * outside the table.
 */
#include "nlp/vesk/nlp/languages.h"

#include <set>
#include <string>

#include "gtest/gtest.h"
#include "i18n/languages/language_util.h"

namespace vesk_nlp {
namespace {

using i18n::languages::Language;

TEST(LanguagesTest, LookupsByCodeAndName) {
  const struct {
    const char* text;
    // The flag is checked apart from the value because UNKNOWN_LANGUAGE is also a real row: "un"
    // finds it and gives true, while "he" gives the same value with false.
    bool found;
    Language language;
  } kCases[] = {
      {"en", true, i18n::languages::ENGLISH},
      {"EN", true, i18n::languages::ENGLISH},
      {"Eng", true, i18n::languages::ENGLISH},
      {"ENGLISH", true, i18n::languages::ENGLISH},  // by name
      {"English", true, i18n::languages::ENGLISH},
      {"iw", true, i18n::languages::HEBREW},
      {"he", false, i18n::languages::UNKNOWN_LANGUAGE},
      {"jw", true, i18n::languages::JAVANESE},
      {"jv", false, i18n::languages::UNKNOWN_LANGUAGE},
      {"id", true, i18n::languages::INDONESIAN},
      {"in", false, i18n::languages::UNKNOWN_LANGUAGE},
      {"zh", true, i18n::languages::CHINESE},
      {"zh-CN", false, i18n::languages::UNKNOWN_LANGUAGE},
      {"zh-TW", true, i18n::languages::CHINESE_T},
      {"ZH-tw", true, i18n::languages::CHINESE_T},
      {"ChineseT", true, i18n::languages::CHINESE_T},
      {"chinese_t", true, i18n::languages::CHINESE_T},
      {"CHINESE_T", true, i18n::languages::CHINESE_T},
      {"pt-BR", true, i18n::languages::PORTUGUESE_B},
      {"PT-br", true, i18n::languages::PORTUGUESE_B},
      {"sit-NP", true, i18n::languages::LIMBU},
      {"un", true, i18n::languages::UNKNOWN_LANGUAGE},
      {"sr-Latn", false, i18n::languages::UNKNOWN_LANGUAGE},
      {"sr-ME", true, i18n::languages::MONTENEGRIN},
      {"zh_TW", false, i18n::languages::UNKNOWN_LANGUAGE},
      {"ga", true, i18n::languages::IRISH},  // the code wins over GA's name
      {"russian", true, i18n::languages::RUSSIAN},
      {"", false, i18n::languages::UNKNOWN_LANGUAGE},
  };
  for (const auto& c : kCases) {
    Language language = i18n::languages::ENGLISH;
    // Start from a value that differs from the expected one, so a lookup that leaves its output
    // unwritten fails. For "he" the output starts as ENGLISH and must become UNKNOWN_LANGUAGE; for
    // "en" it starts as GERMAN.
    if (c.language == i18n::languages::ENGLISH) {
      language = i18n::languages::GERMAN;
    }
    EXPECT_EQ(Languages::LanguageFromCodeOrName(c.text, &language), c.found)
        << c.text;
    EXPECT_EQ(language, c.language) << c.text;
  }
}

TEST(LanguagesTest, CodeAndNameLookupsAreSeparate) {
  Language language;
  EXPECT_FALSE(Languages::LanguageFromCode("ENGLISH", &language));
  EXPECT_EQ(language, i18n::languages::UNKNOWN_LANGUAGE);
  EXPECT_TRUE(Languages::LanguageFromName("english", &language));
  EXPECT_EQ(language, i18n::languages::ENGLISH);
  EXPECT_FALSE(Languages::LanguageFromName("en", &language));
  // As a name "ga" is GA, yet the combined lookup above gives IRISH for it, because codes are
  // tried first. Swapping that order would change the result.
  EXPECT_TRUE(Languages::LanguageFromName("ga", &language));
  EXPECT_EQ(language, i18n::languages::GA);
  // Rows may leave code columns empty, so an empty text must not match through one of them.
  EXPECT_FALSE(Languages::LanguageFromCode("", &language));
  EXPECT_FALSE(Languages::LanguageFromName("", &language));
}

TEST(LanguagesTest, NamesAndCodes) {
  EXPECT_EQ(Languages::LanguageName(i18n::languages::JAPANESE), "Japanese");
  EXPECT_EQ(Languages::LanguageName(i18n::languages::CHINESE_T), "ChineseT");
  // These cases reach different columns: "chr" is a three-letter code, and "zh-TW" comes from the
  // last column, read when both others are empty.
  EXPECT_EQ(Languages::LanguageCode(i18n::languages::CHEROKEE), "chr");
  EXPECT_EQ(Languages::LanguageCode(i18n::languages::CHINESE_T), "zh-TW");
  EXPECT_EQ(Languages::LanguageCode(i18n::languages::UNKNOWN_LANGUAGE), "un");
  EXPECT_EQ(Languages::LanguageCode(i18n::languages::SERBO_CROATIAN), "sh");
  EXPECT_EQ(Languages::LanguageCode(i18n::languages::WARAY_PHILIPPINES),
            "war");
}

// Every row holds its own value, and every code and name of every row looks
// up to that row: no key is shadowed by another row.
TEST(LanguagesTest, EveryRowRoundTrips) {
  const Languages::LanguageEntry* table = Languages::Table();
  std::set<std::string> codes;
  for (int i = 0; i < Languages::kNumEntries; ++i) {
    const auto& entry = table[i];
    // Fatal, because the rest of the loop takes the index as the row's language.
    ASSERT_EQ(entry.language, i);
    const Language value = static_cast<Language>(i);
    Language found;
    ASSERT_TRUE(Languages::LanguageFromName(entry.name, &found)) << i;
    EXPECT_EQ(found, value);
    // The names agree with the engine's own language table.
    EXPECT_STREQ(entry.name, i18n::languages::LanguageName(value));
    const std::string code = Languages::LanguageCode(value);
    ASSERT_TRUE(Languages::LanguageFromCode(code, &found)) << code;
    EXPECT_EQ(found, value) << code;
    // LanguageCode hides the three-letter code of a row that also has a two-letter one, so that
    // code needs its own lookup.
    if (*entry.iso_639_2 != '\0') {
      ASSERT_TRUE(Languages::LanguageFromCode(entry.iso_639_2, &found));
      EXPECT_EQ(found, value);
    }
    EXPECT_TRUE(codes.insert(code).second) << code;
  }
}

TEST(LanguagesDeathTest, ValuesBeyondTheTableAreFatal) {
  EXPECT_DEATH(Languages::LanguageName(i18n::languages::NUM_LANGUAGES),
               "l < kNumEntries");
  // The expected message names just the upper bound. A signed comparison would let this value
  // through, since -1 < 183, so the check has to reject it as an unsigned number.
  EXPECT_DEATH(Languages::LanguageCode(static_cast<Language>(-1)),
               "l < kNumEntries");
}

}  // namespace
}  // namespace vesk_nlp
