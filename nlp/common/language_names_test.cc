/*
 * Checks how language names and codes are read and printed, mostly by comparing a text with the
 * exact result expected. Single texts come first, then display names looked up from codes, then
 * pairs as enum values and as code strings. The tests share no state and can run in any order.
 * Together they show where the readers part ways: "filipino" resolves in GetLanguageCode, but
 * "Filipino" gives "und" in a code pair.
 */
#include "nlp/common/language_names.h"

#include <set>
#include <string>

#include "gtest/gtest.h"

namespace nlp {
namespace {

using ::i18n::languages::Language;

// Unknown and empty texts differ here: "unheard of" prints as "und", "" as an empty string.
// Regions are dropped or kept by language, so "en-US" becomes "en" while European Portuguese stays
// "pt-PT". In the two "kekch" rows the accented letter has the same bytes, because only ASCII
// letters change case.
TEST(GetLanguageCodeTest, NamesAndCodes) {
  const struct {
    const char* text;
    const char* code;
  } kCases[] = {
      {"Chinese (Taiwan)", "zh-Hant"},
      {"chinese (taiwan)", "zh-Hant"},
      {"farsi", "fa"},
      {"GERMAN", "de"},
      {"dari", "fa-AF"},
      {"portuguese (european)", "pt-PT"},
      {"portuguese (brazilian)", "pt"},
      {"spanish (american)", "es-419"},
      {"javanese", "jv"},
      {"filipino", "fil"},
      {"kekch\xc3\xad", "kek"},
      {"KEKCH\xc3\xad", "kek"},
      {"montenegrin", "sr-ME"},
      {"zh_TW", "zh-Hant"},
      {"en-US", "en"},
      {"unheard of", "und"},
      {"", ""},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(GetLanguageCode(c.text).ToString(), c.code) << c.text;
  }
}

TEST(GetDisplayLanguageNamesTest, NamesOfCodes) {
  // One code may have several names; comparing sets leaves their order out of the test.
  EXPECT_EQ(GetDisplayLanguageNames("ckb"),
            (std::set<std::string>{"central kurdish", "sorani"}));
  EXPECT_EQ(GetDisplayLanguageNames("zh-TW"),
            (std::set<std::string>{"chinese (taiwan)"}));
  EXPECT_EQ(GetDisplayLanguageNames("zh-tw"),
            (std::set<std::string>{"chinese (taiwan)"}));
  EXPECT_EQ(GetDisplayLanguageNames("BM-NKOO"),
            (std::set<std::string>{"bambara (n'ko script)"}));
  EXPECT_EQ(GetDisplayLanguageNames("mos"),
            (std::set<std::string>{"moor\xc3\xa9"}));
  // A code without a display name gives an empty set, just as an empty code does.
  EXPECT_TRUE(GetDisplayLanguageNames("en").empty());
  EXPECT_TRUE(GetDisplayLanguageNames("").empty());

  // Codes are kept as stored, not normalised: "jw", not "jv".
  EXPECT_EQ(GetDisplayLanguageNames("jw"), (std::set<std::string>{"javanese"}));
  EXPECT_TRUE(GetDisplayLanguageNames("jv").empty());
  EXPECT_EQ(GetDisplayLanguageNames("ber"),
            (std::set<std::string>{"tamazight (tifinagh script)"}));
}

// A wrong number of pieces makes both sides unknown, even where "en" alone would be readable. With
// exactly two pieces each side stands for itself, so "en nowhere" keeps ENGLISH.
TEST(LanguagePairNamesTest, FromStrings) {
  EXPECT_EQ(GetLanguagePairFromString("en de", " "),
            LanguagePair(Language::ENGLISH, Language::GERMAN));
  EXPECT_EQ(
      GetLanguagePairFromString("en", " "),
      LanguagePair(Language::UNKNOWN_LANGUAGE, Language::UNKNOWN_LANGUAGE));
  EXPECT_EQ(
      GetLanguagePairFromString("en de fr", " "),
      LanguagePair(Language::UNKNOWN_LANGUAGE, Language::UNKNOWN_LANGUAGE));
  EXPECT_EQ(GetLanguagePairFromString("en nowhere", " "),
            LanguagePair(Language::ENGLISH, Language::UNKNOWN_LANGUAGE));
  EXPECT_EQ(GetLanguagePairFromString("FRENCH->zh_tw", "->"),
            LanguagePair(Language::FRENCH, Language::CHINESE_T));
  // The empty separator leaves "en de" as one piece, which is then the wrong count.
  EXPECT_EQ(
      GetLanguagePairFromString("en de", ""),
      LanguagePair(Language::UNKNOWN_LANGUAGE, Language::UNKNOWN_LANGUAGE));
  EXPECT_EQ(GetLanguagePairFromNames("nowhere", "de"),
            LanguagePair(Language::UNKNOWN_LANGUAGE, Language::GERMAN));
}

TEST(LanguagePairNamesTest, Printing) {
  const LanguagePair pair(Language::ENGLISH, Language::JAPANESE);
  // The mixed case comes from the language table, not from the printer.
  EXPECT_EQ(PrintLanguagePair(pair), "ENGLISH Japanese");
  EXPECT_EQ(PrintLanguagePair(pair, "-", true), "en-ja");
  EXPECT_EQ(PrintLanguagePair(pair, nullptr, true), "enja");
  EXPECT_EQ(PrintLanguagePair(pair, "/", false), "ENGLISH/Japanese");
  EXPECT_EQ(PrintLanguageCodePair({"zh-Hant", "en"}, "_"), "zh-Hant_en");
  EXPECT_EQ(PrintLanguageCodePair({"zh-Hant", "en"}, nullptr), "zh-Hanten");
}

// Unlike the enum pairs, a missing piece spoils only its own side: "en" gives {"en", "und"}. The
// flag switches "fil"/"tl" and "jv"/"jw" whichever form was given, but "he" becomes "iw" even with
// the flag off.
TEST(LanguageCodePairTest, FromStringsAndNames) {
  const struct {
    const char* text;
    const char* separator;
    bool compatible;
    LanguageCodePair expected;
  } kCases[] = {
      {"en", " ", true, {"en", "und"}},
      {"fil en", " ", true, {"tl", "en"}},
      {"tl en", " ", true, {"tl", "en"}},
      {"tl en", " ", false, {"fil", "en"}},
      {"jv zh-TW", " ", true, {"jw", "zh-Hant"}},
      {"jw zh-TW", " ", false, {"jv", "zh-Hant"}},
      {"GERMAN:en-GB:fr", ":", false, {"de", "en-GB"}},
      {"", ",", false, {"und", "und"}},
      {",he", ",", false, {"und", "iw"}},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(GetLanguageCodePairFromString(c.text, c.separator, c.compatible),
              c.expected)
        << c.text;
  }
  // Enum names count, display names do not.
  EXPECT_EQ(GetLanguageCodePairFromNames("Tagalog", "", true),
            LanguageCodePair("tl", "und"));
  EXPECT_EQ(GetLanguageCodePairFromNames("Filipino", "farsi", false),
            LanguageCodePair("und", "und"));
}

// An older form passes through unchanged, so converting "tl" again is harmless.
TEST(BackwardsCompatibleCodeTest, OlderForms) {
  EXPECT_EQ(GetBackwardsCompatibleLanguageCode("fil"), "tl");
  EXPECT_EQ(GetBackwardsCompatibleLanguageCode("tl"), "tl");
  EXPECT_EQ(GetBackwardsCompatibleLanguageCode("jv"), "jw");
  EXPECT_EQ(GetBackwardsCompatibleLanguageCode("JAVANESE"), "jw");
  EXPECT_EQ(GetBackwardsCompatibleLanguageCode("he"), "iw");
  EXPECT_EQ(GetBackwardsCompatibleLanguageCode("en"), "en");
}

}  // namespace
}  // namespace nlp
