/*
 * Checks the reduction to model codes, and the lookups and validation built on it, against literal
 * inputs and expected results. Parsing goes through the real converter singletons, so the outcomes
 * depend on the likely-subtags data and the enum table as well as on the functions called. Beyond
 * single results, the tests hold the rule that a model code reduces to itself, which matters
 * because the codes serve as keys.
 */
#include "nlp/nmt/data/language_util.h"

#include <string>
#include <vector>

#include "absl/status/status.h"
#include "gtest/gtest.h"
#include "i18n/identifiers/language_code_converter.h"
#include "i18n/identifiers/language_enum_language_code_converter.h"
#include "i18n/identifiers/named_language_codes.h"

namespace nlp {
namespace nmt {
namespace data {
namespace {

using ::i18n::languages::Language;
using ::i18n_identifiers::LanguageCodeConverter;

LanguageCode Code(absl::string_view text) {
  return LanguageCodeConverter::GetSingleton().FromOther(text);
}

// Inputs on one row name the same variety and must share one key. "sr-Latn-RS" shows the
// reduction: the bare language expands to sr-Cyrl-RS, so the script has to stay, while sr-Latn
// brings back RS by itself and the region can go.
TEST(NormalizeLanguageCodeTest, ModelCodesOfTags) {
  const struct {
    std::vector<const char*> inputs;
    const char* model_code;
  } kCases[] = {
      // Longer than a code holds inline: extensions are dropped.
      {{"en", "en-US", "en-Latn-US", "EN_us", "en-US-u-ca-gregory"}, "en"},
      {{"en-GB"}, "en-GB"},
      {{"zh", "zh-CN", "zh-Hans", "zh-Hans-CN"}, "zh"},
      {{"zh-TW", "zh-Hant", "zh-Hant-TW", "zh_tw"}, "zh-Hant"},
      {{"zh-HK", "zh-Hant-HK"}, "zh-HK"},
      {{"pt", "pt-BR"}, "pt"},
      {{"pt-PT"}, "pt-PT"},
      {{"sr", "sr-Cyrl"}, "sr"},
      {{"sr-Latn", "sr-Latn-RS"}, "sr-Latn"},
      {{"es-419"}, "es-419"},
      {{"he", "iw"}, "iw"},
      {{"nb", "no"}, "no"},
      {{"tl", "fil"}, "fil"},
      {{"sh"}, "sr-Latn"},
      {{"pa-PK", "pa-Arab"}, "pa-Arab"},
      {{"ar-x-gulf"}, "afb"},
      {{"ar-x-levant"}, "apc"},
      {{"ar-x-maghrebi"}, "ar"},
      {{"ca-x-valencia"}, "ca"},
      {{"en-x-unified"}, "en"},
      {{"skr-x-sindhi", "skr-x-urdu"}, "skr"},
      {{"nrf-x-gallo"}, "und"},
      {{"zh-x-dalu"}, "zh"},
      // Languages the likely-subtags data does not cover take a default
      // script.
      {{"ber", "ber-Tfng", "ber-MA"}, "ber"},
      {{"ber-Latn"}, "ber-Latn"},
      {{"hlb", "hlb-IN"}, "hlb"},
      // Unknown to the likely-subtags data: explicit subtags are ignored.
      {{"qaa", "qaa-Latn-US"}, "qaa"},
      {{"sd-IN", "sd-Deva"}, "sd-Deva"},
      {{"fr-CA"}, "fr-CA"},
      {{"und", "12", "not a tag", "en-", "toolongsubtag"}, "und"},
      {{"en-t-ja", "ja-t-it-m0-bgn", "zh-Latn-t-zh"}, "und"},
      {{"", "root"}, ""},
  };
  for (const auto& c : kCases) {
    for (const char* input : c.inputs) {
      // Both overloads must agree, since the text overload only parses and delegates. The input is
      // added to the failure message because a row can hold several.
      EXPECT_EQ(NormalizeLanguageCode(absl::string_view(input)), c.model_code)
          << '"' << input << '"';
      EXPECT_EQ(NormalizeLanguageCode(Code(input)), c.model_code)
          << '"' << input << '"';
    }
  }
}

TEST(NormalizeLanguageCodeTest, PrivateUseTags) {
  // Language "zxx": the whole text. Others: "und".
  EXPECT_EQ(NormalizeLanguageCode(absl::string_view("zxx-x-music")),
            "zxx-x-music");
  // No table row matches and the language is not "zxx", so this takes the path that logs an error
  // and gives up on the tag.
  EXPECT_EQ(NormalizeLanguageCode(absl::string_view("en-x-pirate")), "und");
  // The constants are compared after minimising.
  EXPECT_EQ(NormalizeLanguageCode(absl::string_view("ar-Arab-x-gulf")), "afb");
  EXPECT_EQ(kArGulf().ToString(), "ar-x-gulf");
  EXPECT_EQ(KEnUnified().ToString(), "en-x-unified");
  // Equal addresses show that repeated calls return one object, not a fresh parse.
  EXPECT_EQ(&kZhHansDalu(), &kZhHansDalu());
}

// Normalising twice must equal normalising once; otherwise a stored code would later be looked up
// under a different key.
TEST(NormalizeLanguageCodeTest, ModelCodesAreFixedPoints) {
  for (const char* text :
       {"en", "en-GB", "zh", "zh-Hant", "zh-HK", "pt", "pt-PT", "sr-Latn",
        "es-419", "iw", "no", "fil", "pa-Arab", "ber", "afb", "apc", "skr"}) {
    EXPECT_EQ(NormalizeLanguageCode(absl::string_view(text)), text);
    EXPECT_TRUE(IsNormalized(absl::string_view(text))) << text;
    EXPECT_TRUE(IsNormalized(Code(text))) << text;
  }
}

TEST(NormalizeLanguageCodeTest, EveryLanguageValue) {
  // The enum overload special-cases this value; the next expectation shows what the converter's
  // own code leads to.
  EXPECT_EQ(NormalizeLanguageCode(Language::PORTUGUESE), "pt");
  // Not the model code of the converter's code for PORTUGUESE.
  EXPECT_EQ(
      NormalizeLanguageCode(
          i18n_identifiers::LanguageEnumLanguageCodeConverter::GetSingleton()
              .FromOther(Language::PORTUGUESE)),
      "pt-PT");
  EXPECT_EQ(NormalizeLanguageCode(Language::ENGLISH), "en");
  EXPECT_EQ(NormalizeLanguageCode(Language::CHINESE_T), "zh-Hant");
  EXPECT_EQ(NormalizeLanguageCode(Language::TAGALOG), "fil");
  EXPECT_EQ(NormalizeLanguageCode(Language::PORTUGUESE_P), "pt-PT");
  EXPECT_EQ(NormalizeLanguageCode(Language::SERBO_CROATIAN), "sr-Latn");
  // Values that name no language must give "und" and not fail, even a number outside the enum's
  // named values.
  EXPECT_EQ(NormalizeLanguageCode(Language::UNKNOWN_LANGUAGE), "und");
  EXPECT_EQ(NormalizeLanguageCode(Language::NUM_LANGUAGES), "und");
  EXPECT_EQ(NormalizeLanguageCode(static_cast<Language>(500)), "und");
  // Every value's model code is itself a model code.
  for (int value = 0; value < 183; ++value) {
    const std::string code =
        NormalizeLanguageCode(static_cast<Language>(value));
    // The result is fed back as text, so the fixed-point rule is checked for each value in the
    // loop without listing expected codes.
    EXPECT_EQ(NormalizeLanguageCode(absl::string_view(code)), code) << value;
  }
}

TEST(IsNormalizedTest, ComparesTheTextItself) {
  EXPECT_FALSE(IsNormalized(absl::string_view("zh-TW")));
  EXPECT_TRUE(IsNormalized(absl::string_view("zh-Hant")));
  EXPECT_FALSE(IsNormalized(absl::string_view("EN")));
  EXPECT_FALSE(IsNormalized(Code("zh-TW")));
  EXPECT_TRUE(IsNormalized(absl::string_view("und")));
}

// The first letter decides the route. "German" is found as a name, "german" is read only as a tag
// and fails, and "Xyz" is tried as a name and then fails as a tag. The empty text has no first
// letter to test and keeps its empty model code.
TEST(LanguageCodeFromNameOrCodeTest, NamesAndCodes) {
  const struct {
    const char* text;
    const char* model_code;
  } kCases[] = {
      {"GERMAN", "de"},     {"German", "de"},  {"ChineseT", "zh-Hant"},
      {"PORTUGUESE", "pt"}, {"german", "und"}, {"de", "de"},
      {"zh-TW", "zh-Hant"}, {"", ""},          {"Xyz", "und"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(LanguageCodeFromNameOrCode(c.text), c.model_code) << c.text;
  }
}

// Parsing folds synonyms before the language subtag is taken, which is why the base language of
// "he-IL" is "iw". A text that does not parse still gives a string, "und", and no error.
TEST(LegacyAndBaseLanguageTest, Texts) {
  EXPECT_EQ(GetLegacyLanguageString("he"), "iw");
  EXPECT_EQ(GetLegacyLanguageString("pt-BR"), "pt");
  EXPECT_EQ(GetLegacyLanguageString("en-GB"), "en");
  EXPECT_EQ(GetLegacyLanguageString("zh-TW"), "zh");
  EXPECT_EQ(GetBaseLanguage("zh-Hant-TW"), "zh");
  EXPECT_EQ(GetBaseLanguage("he-IL"), "iw");
  EXPECT_EQ(GetBaseLanguage("12"), "und");
}

TEST(ValidateLanguageTest, Statuses) {
  for (const char* ok : {"und", "UND", "Und", "en", "zh-TW", "ar-x-gulf"}) {
    EXPECT_TRUE(ValidateLanguage(ok).ok()) << ok;
  }
  // There are three ways here to have no model code: unhandled private use, a text that does not
  // parse, and a transformed tag.
  for (const char* bad : {"en-x-pirate", "12", "en-t-ja"}) {
    const absl::Status status = ValidateLanguage(bad);
    EXPECT_EQ(status.code(), absl::StatusCode::kInvalidArgument) << bad;
    EXPECT_EQ(status.message(),
              "Invalid language code [" + std::string(bad) + "]");
  }
}

// Each row sets either code or error, and the null one selects the branch in the loop. The two
// empty-text rows differ only in mode, and "12" and "xy" show that two kinds of failed parse keep
// distinct messages.
TEST(ParseAndNormalizeLanguageCodeTest, ResultsAndErrors) {
  const struct {
    const char* text;
    EmptyStringMode mode;
    const char* code;   // when OK
    const char* error;  // otherwise
  } kCases[] = {
      {"zh-TW", kEmptyStringIsError, "zh-Hant", nullptr},
      {"he", kEmptyStringIsError, "iw", nullptr},
      {"en-US", kEmptyStringAllowed, "en", nullptr},
      {"und", kEmptyStringIsError, "und", nullptr},
      {"", kEmptyStringAllowed, "", nullptr},
      {"", kEmptyStringIsError, nullptr, "Language code is the empty string."},
      {"en-t-ja", kEmptyStringIsError, nullptr,
       "Language code is not valid for use in Translate."},
      {"en-x-pirate", kEmptyStringAllowed, nullptr,
       "Language code is not valid for use in Translate."},
      {"12", kEmptyStringIsError, nullptr,
       "Language code is ill-formed according to BCP-47."},
      {"en_US!", kEmptyStringIsError, nullptr,
       "Language code is ill-formed according to BCP-47."},
      {"xy", kEmptyStringIsError, nullptr,
       "Language code is invalid according to BCP-47."},
  };
  for (const auto& c : kCases) {
    const absl::StatusOr<LanguageCode> result =
        ParseAndNormalizeLanguageCode(c.text, c.mode);
    if (c.code != nullptr) {
      // ASSERT leaves the test on failure, because reading the value of a StatusOr that holds an
      // error is fatal.
      ASSERT_TRUE(result.ok()) << c.text << ": " << result.status();
      EXPECT_EQ(result->ToString(), c.code) << c.text;
    } else {
      ASSERT_FALSE(result.ok()) << c.text;
      EXPECT_EQ(result.status().code(), absl::StatusCode::kInvalidArgument);
      EXPECT_EQ(result.status().message(), c.error) << c.text;
    }
  }
  // The "und" answer is the named code itself.
  EXPECT_EQ(*ParseAndNormalizeLanguageCode("und", kEmptyStringIsError),
            i18n_identifiers::language_code::UNDEFINED());
}

}  // namespace
}  // namespace data
}  // namespace nmt
}  // namespace nlp
