/*
 * Checks the conversions between the language enum and its names and codes, together with the
 * predicates that group related languages. Most tests walk a table of rows and compare what a
 * lookup returns and what it leaves in its output argument. The generated enum functions and the
 * hand-written lookups treat bad input differently: a failed Language_Parse leaves the output
 * alone, while a failed LanguageFromName or LanguageFromCode sets it to UNKNOWN_LANGUAGE. One test
 * sends every value through its names and code and back, and the last runs lookups from several
 * threads at once.
 */
#include "i18n/languages/language_util.h"

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "absl/strings/ascii.h"
#include "gtest/gtest.h"

namespace i18n {
namespace languages {
namespace {

TEST(LanguageEnumTest, GeneratedOperations) {
  EXPECT_EQ(NUM_LANGUAGES, 183);
  EXPECT_EQ(UNKNOWN_LANGUAGE, 26);
  EXPECT_EQ(TG_UNKNOWN_LANGUAGE, 25);
  EXPECT_EQ(WARAY_PHILIPPINES, 182);
  EXPECT_TRUE(Language_IsValid(0));
  // NUM_LANGUAGES is itself an enumerator, so the generated check accepts 183 although the
  // languages proper end at 182. A passing Language_IsValid is therefore no proof that a value has
  // a name or code of its own.
  EXPECT_TRUE(Language_IsValid(183));
  EXPECT_FALSE(Language_IsValid(184));
  EXPECT_FALSE(Language_IsValid(-1));
  EXPECT_EQ(Language_Name(JAPANESE), "JAPANESE");
  EXPECT_EQ(Language_Name(183), "NUM_LANGUAGES");
  EXPECT_EQ(Language_Name(184), "");

  Language language = GERMAN;
  // Parsing is case-sensitive and knows the enumerator spelling, so the display name "Japanese" is
  // refused where "JAPANESE" would match.
  EXPECT_FALSE(Language_Parse("Japanese", &language));
  EXPECT_EQ(language, GERMAN);  // untouched
  EXPECT_TRUE(Language_Parse("NUM_LANGUAGES", &language));
  EXPECT_EQ(language, NUM_LANGUAGES);
  EXPECT_TRUE(Language_Parse("CHINESE_T", &language));
  EXPECT_EQ(language, CHINESE_T);
}

TEST(LanguageEnumTest, NamesOfValues) {
  struct Case {
    Language language;
    const char* name;
    const char* enum_name;
  };
  // Rows whose two names differ show which function gives the display form and which the
  // enumerator form. NUM_LANGUAGES, 200 and -1 must all give the same pair, so values on either
  // side of the range end in one fallback.
  const Case cases[] = {
      {ENGLISH, "ENGLISH", "ENGLISH"},
      {JAPANESE, "Japanese", "JAPANESE"},
      {KOREAN, "Korean", "KOREAN"},
      {CHINESE, "Chinese", "CHINESE"},
      {UNKNOWN_LANGUAGE, "Unknown", "UNKNOWN_LANGUAGE"},
      {CHINESE_T, "ChineseT", "CHINESE_T"},
      {WARAY_PHILIPPINES, "WARAY_PHILIPPINES", "WARAY_PHILIPPINES"},
      {NUM_LANGUAGES, "invalid_language", "NUM_LANGUAGES"},
      {static_cast<Language>(200), "invalid_language", "NUM_LANGUAGES"},
      {static_cast<Language>(-1), "invalid_language", "NUM_LANGUAGES"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    EXPECT_STREQ(LanguageName(c.language), c.name);
    EXPECT_STREQ(LanguageEnumName(c.language), c.enum_name);
  }
  EXPECT_EQ(default_language(), ENGLISH);
  EXPECT_STREQ(default_language_name(), "ENGLISH");
  EXPECT_STREQ(default_language_code(), "en");
  EXPECT_STREQ(invalid_language_name(), "invalid_language");
  // The invalid code starts with a space and the invalid name does not; callers that compare
  // against the literal must keep that space.
  EXPECT_STREQ(invalid_language_code(), " invalid_language_code");
}

TEST(LanguageEnumTest, CodesOfValues) {
  struct Case {
    Language language;
    const char* code;
    const char* iso_639_1;
    const char* iso_639_2;
  };
  const char* kInvalid = " invalid_language_code";
  // A language can have its own code and yet lack either ISO form: CHEROKEE has just the
  // three-letter one, SERBO_CROATIAN just the two-letter one, and LIMBU neither. A missing form is
  // reported as the invalid code, not as null or an empty string.
  const Case cases[] = {
      {ENGLISH, "en", "en", "eng"},
      {CHINESE, "zh", "zh", "chi"},
      {CHINESE_T, "zh-TW", kInvalid, kInvalid},
      {CHEROKEE, "chr", kInvalid, "chr"},
      {LIMBU, "sit-NP", kInvalid, kInvalid},
      {UNKNOWN_LANGUAGE, "un", kInvalid, kInvalid},
      {TG_UNKNOWN_LANGUAGE, "ut", kInvalid, kInvalid},
      {SERBO_CROATIAN, "sh", "sh", kInvalid},
      {HEBREW, "iw", "iw", "heb"},
      {NUM_LANGUAGES, kInvalid, kInvalid, kInvalid},
      {static_cast<Language>(1000), kInvalid, kInvalid, kInvalid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    EXPECT_STREQ(LanguageCode(c.language), c.code);
    EXPECT_STREQ(LanguageCodeISO639_1(c.language), c.iso_639_1);
    EXPECT_STREQ(LanguageCodeISO639_2(c.language), c.iso_639_2);
  }
  // The dialect form differs from LanguageCode for CHINESE, "zh-CN" against "zh"; the other two
  // values here keep their plain code.
  EXPECT_STREQ(LanguageCodeWithDialects(CHINESE), "zh-CN");
  EXPECT_STREQ(LanguageCodeWithDialects(CHINESE_T), "zh-TW");
  EXPECT_STREQ(LanguageCodeWithDialects(ENGLISH), "en");
}

TEST(LanguageEnumTest, FromName) {
  struct Case {
    const char* name;
    bool found;
    Language language;
  };
  // Display and enumerator names both match in any letter case, and some misspelled names are
  // accepted as aliases. Nothing is trimmed, so one space before or after the name makes it fail.
  // Codes are not names, and "NUM_LANGUAGES" is refused here although Language_Parse takes it.
  const Case cases[] = {
      {"japanese", true, JAPANESE},
      {"JAPANESE", true, JAPANESE},
      {"Japanese", true, JAPANESE},
      {"ChineseT", true, CHINESE_T},
      {"CHINESE_T", true, CHINESE_T},
      {"HATIAN_CREOLE", true, HAITIAN_CREOLE},
      {"haitian_creole", true, HAITIAN_CREOLE},
      {"QUECHAU", true, QUECHUA},
      {"Unknown", true, UNKNOWN_LANGUAGE},
      {"UNKNOWN_LANGUAGE", true, UNKNOWN_LANGUAGE},
      {"TG_UNKNOWN_LANGUAGE", true, TG_UNKNOWN_LANGUAGE},
      {" English", false, UNKNOWN_LANGUAGE},
      {"English ", false, UNKNOWN_LANGUAGE},
      {"", false, UNKNOWN_LANGUAGE},
      {"NUM_LANGUAGES", false, UNKNOWN_LANGUAGE},
      {"en", false, UNKNOWN_LANGUAGE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // GERMAN is expected by no row, so a lookup that forgot to write its output would be caught,
    // on failure as well as on success.
    Language language = GERMAN;
    EXPECT_EQ(LanguageFromName(c.name, &language), c.found);
    EXPECT_EQ(language, c.language);
  }
  // The view need not be terminated.
  const std::string text = "FRENCHMAN";
  Language language = GERMAN;
  // The length 6 cuts "FRENCHMAN" to "FRENCH"; a lookup that read on to the terminator would see a
  // different word and fail.
  EXPECT_TRUE(LanguageFromName(absl::string_view(text.data(), 6), &language));
  EXPECT_EQ(language, FRENCH);
}

TEST(LanguageEnumTest, FromCode) {
  struct Case {
    const char* code;
    bool found;
    Language language;
  };
  // Several codes may lead to one language, as "iw", "he" and "heb" do for HEBREW. Letter case is
  // ignored and "-" equals "_", but the whole code must match: "sr-Latn-RS" does not fall back to
  // "sr-Latn", nor "zh-Hant" to "zh".
  const Case cases[] = {
      {"iw", true, HEBREW},
      {"he", true, HEBREW},
      {"heb", true, HEBREW},
      {"fil", true, TAGALOG},
      {"in", true, INDONESIAN},
      {"jw", true, JAVANESE},
      {"jv", true, JAVANESE},
      {"nb", true, NORWEGIAN},
      {"ji", true, YIDDISH},
      {"sr-latn", true, SERBO_CROATIAN},
      {"sr_latn", true, SERBO_CROATIAN},
      {"SR-Latn", true, SERBO_CROATIAN},
      {"zh-TW", true, CHINESE_T},
      {"zh_tw", true, CHINESE_T},
      {"ZH-tw", true, CHINESE_T},
      {"sit-np", true, LIMBU},
      {"EN", true, ENGLISH},
      {"und", true, UNKNOWN_LANGUAGE},
      {"mul", true, TG_UNKNOWN_LANGUAGE},
      {"lif", true, LIMBU},
      {"ut", true, TG_UNKNOWN_LANGUAGE},
      {"un", true, UNKNOWN_LANGUAGE},
      {"zh-Hant", false, UNKNOWN_LANGUAGE},
      {"sr-Latn-RS", false, UNKNOWN_LANGUAGE},
      {"", false, UNKNOWN_LANGUAGE},
      {" en", false, UNKNOWN_LANGUAGE},
      {"ENGLISH", false, UNKNOWN_LANGUAGE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // As in the name test, the starting value is one that no row expects.
    Language language = GERMAN;
    EXPECT_EQ(LanguageFromCode(c.code, &language), c.found);
    EXPECT_EQ(language, c.language);
  }
  // A zero byte never matches a shorter code.
  Language language = GERMAN;
  // The explicit length 3 keeps the zero byte inside the view. A comparison that stopped at the
  // zero would wrongly take these bytes for "en".
  EXPECT_FALSE(LanguageFromCode(absl::string_view("en\0", 3), &language));
  EXPECT_EQ(language, UNKNOWN_LANGUAGE);
  // An unterminated view reads only its own bytes.
  const std::string text = "frx";
  EXPECT_TRUE(LanguageFromCode(absl::string_view(text.data(), 2), &language));
  EXPECT_EQ(language, FRENCH);
}

TEST(LanguageEnumTest, EveryTableCodeAndNameFindsItsValue) {
  // The round trip demands that names and codes be unique: if two values shared a code, the lookup
  // could return one of them and the other would fail here. A new language has to keep this true.
  for (int i = 0; i < NUM_LANGUAGES; ++i) {
    const Language language = static_cast<Language>(i);
    SCOPED_TRACE(LanguageName(language));
    // NUM_LANGUAGES lies outside the loop's range, so the first lookup cannot pass by leaving the
    // variable untouched.
    Language found = NUM_LANGUAGES;
    EXPECT_TRUE(LanguageFromName(LanguageName(language), &found));
    EXPECT_EQ(found, language);
    EXPECT_TRUE(LanguageFromName(LanguageEnumName(language), &found));
    EXPECT_EQ(found, language);
    EXPECT_TRUE(LanguageFromCode(LanguageCode(language), &found));
    EXPECT_EQ(found, language);
    // Upper-casing turns "zh-TW" into "ZH-TW", which covers the case-insensitive match for every
    // code in the table.
    std::string upper = absl::AsciiStrToUpper(LanguageCode(language));
    EXPECT_TRUE(LanguageFromCode(upper, &found));
    EXPECT_EQ(found, language);
  }
}

TEST(LanguageEnumTest, FromCodeOrName) {
  Language language = GERMAN;
  EXPECT_TRUE(LanguageFromCodeOrName("en", &language));
  EXPECT_EQ(language, ENGLISH);
  EXPECT_TRUE(LanguageFromCodeOrName("English", &language));
  EXPECT_EQ(language, ENGLISH);
  // "chi" is the three-letter code of CHINESE, so this lookup accepts the ISO 639-2 forms as well
  // as the shorter codes.
  EXPECT_TRUE(LanguageFromCodeOrName("chi", &language));
  EXPECT_EQ(language, CHINESE);
  EXPECT_FALSE(LanguageFromCodeOrName("Klingon", &language));
  EXPECT_EQ(language, UNKNOWN_LANGUAGE);

  // "und" is a known code whose language is named "Unknown", while the unrecognized "xx" gives the
  // invalid name. The two outcomes stay distinguishable.
  EXPECT_STREQ(LanguageNameFromCode("und"), "Unknown");
  EXPECT_STREQ(LanguageNameFromCode("ja"), "Japanese");
  EXPECT_STREQ(LanguageNameFromCode("xx"), "invalid_language");
}

TEST(LanguageEnumTest, UnderscoreForm) {
  char buffer[16];
  // The 'X' fill makes each written byte visible, so the checks below can tell how far the
  // function wrote.
  std::memset(buffer, 'X', sizeof(buffer));
  // Six bytes are just enough: five for "zh_TW" and one for the terminator. With five the call
  // fails and leaves an empty string, not a shortened code.
  EXPECT_TRUE(LanguageCodeToUnderscoreForm("zh-tw", buffer, 6));
  EXPECT_STREQ(buffer, "zh_TW");
  std::memset(buffer, 'X', sizeof(buffer));
  EXPECT_FALSE(LanguageCodeToUnderscoreForm("zh-tw", buffer, 5));
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(buffer[1], 'X');  // nothing more written
  EXPECT_TRUE(LanguageCodeToUnderscoreForm("ZH_tw", buffer, sizeof(buffer)));
  EXPECT_STREQ(buffer, "zh_TW");
  // Everything after the separator is upper-cased, so "Latn" becomes "LATN" and does not keep its
  // title case.
  EXPECT_TRUE(LanguageCodeToUnderscoreForm("sr-Latn", buffer, sizeof(buffer)));
  EXPECT_STREQ(buffer, "sr_LATN");
  EXPECT_TRUE(LanguageCodeToUnderscoreForm("EN", buffer, sizeof(buffer)));
  EXPECT_STREQ(buffer, "en");
  std::memset(buffer, 'X', sizeof(buffer));
  // With size 0 there is no room even for a terminator, so the buffer must stay untouched.
  EXPECT_FALSE(LanguageCodeToUnderscoreForm("en", buffer, 0));
  EXPECT_EQ(buffer[0], 'X');
}

TEST(LanguageEnumTest, Predicates) {
  EXPECT_TRUE(IsCJKLanguage(JAPANESE));
  EXPECT_TRUE(IsCJKLanguage(CHINESE_T));
  EXPECT_FALSE(IsCJKLanguage(THAI));
  EXPECT_TRUE(IsChineseLanguage(CHINESE_T));
  EXPECT_FALSE(IsChineseLanguage(JAPANESE));
  EXPECT_TRUE(IsNorwegianLanguage(NORWEGIAN_N));
  EXPECT_TRUE(IsPortugueseLanguage(PORTUGUESE_B));
  EXPECT_TRUE(IsRomanianLanguage(MOLDAVIAN));
  EXPECT_FALSE(IsRomanianLanguage(NUM_LANGUAGES));

  int right_to_left = 0;
  int maybe_right_to_left = 0;
  // The loop goes on to 188, past the last language at 182, so an out-of-range value answered as
  // right-to-left would push the totals up.
  for (int i = 0; i <= NUM_LANGUAGES + 5; ++i) {
    const Language language = static_cast<Language>(i);
    if (IsRightToLeftLanguage(language)) {
      ++right_to_left;
      // The strict set must lie inside the "maybe" set. With totals of 11 and 22, another 11
      // languages, HAUSA among them, are in the wider set alone.
      EXPECT_TRUE(IsMaybeRightToLeftLanguage(language));
    }
    if (IsMaybeRightToLeftLanguage(language)) ++maybe_right_to_left;
  }
  EXPECT_EQ(right_to_left, 11);
  EXPECT_EQ(maybe_right_to_left, 22);
  EXPECT_TRUE(IsRightToLeftLanguage(KASHMIRI));
  EXPECT_FALSE(IsRightToLeftLanguage(HAUSA));
  EXPECT_TRUE(IsMaybeRightToLeftLanguage(HAUSA));

  // Variants of one language count as the same, but related languages such as SERBIAN and CROATIAN
  // do not.
  EXPECT_TRUE(IsSameLanguage(PORTUGUESE_B, PORTUGUESE_P));
  EXPECT_TRUE(IsSameLanguage(MOLDAVIAN, ROMANIAN));
  EXPECT_TRUE(IsSameLanguage(CHINESE, CHINESE_T));
  EXPECT_TRUE(IsSameLanguage(ENGLISH, ENGLISH));
  EXPECT_FALSE(IsSameLanguage(SERBIAN, CROATIAN));
  EXPECT_FALSE(IsSameLanguage(NORWEGIAN, DANISH));
  // An invalid value is not even the same as itself, so this function is no plain equality test.
  EXPECT_FALSE(IsSameLanguage(NUM_LANGUAGES, NUM_LANGUAGES));
}

TEST(LanguageEnumTest, ConcurrentFirstLookups) {
  std::vector<std::thread> threads;
  // The vector gets its full size before any thread starts. Each thread then writes just its own
  // element, which needs no lock.
  std::vector<int> results(8, 0);
  for (int t = 0; t < 8; ++t) {
    // The index is captured by value because the loop changes it while threads run; the results
    // are shared by reference and outlive the threads.
    threads.emplace_back([t, &results] {
      Language language = UNKNOWN_LANGUAGE;
      int hits = 0;
      // Each sum adds 1 when the lookup succeeds and gives GERMAN, so a thread with two correct
      // answers ends at 2.
      hits += LanguageFromCode("de", &language) && language == GERMAN;
      hits += LanguageFromName("german", &language) && language == GERMAN;
      results[t] = hits;
    });
  }
  // Joining first ensures that all writes to the results are finished before they are read.
  for (auto& thread : threads) thread.join();
  for (int hits : results) EXPECT_EQ(hits, 2);
}

}  // namespace
}  // namespace languages
}  // namespace i18n
