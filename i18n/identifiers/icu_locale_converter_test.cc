/*
 * Checks IcuLocaleConverter in both directions against the real ICU library and the engine's own
 * code converter. The fixture tests each get a converter of their own, so a miss count tells which
 * conversions reached ICU; the last test goes through the process-wide converter. Expected values
 * are literals or, where the answer is the code converter's to give, whatever that converter
 * returns for the same tag.
 */
#include "i18n/identifiers/icu_locale_converter.h"

#include <string>

#include "gtest/gtest.h"

namespace i18n_identifiers {
namespace {

// EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns a
// value; a bad tag is reported by name and the test goes on.
icu::Locale LocaleOf(const char* tag) {
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale locale = icu::Locale::forLanguageTag(tag, status);
  EXPECT_TRUE(U_SUCCESS(status)) << tag;
  return locale;
}

icu::Locale BogusLocale() {
  icu::Locale locale;
  locale.setToBogus();
  return locale;
}

// gtest builds the fixture anew for each test, so the miss count starts at 0. codes_ is declared
// first because converter_ is initialized from it and keeps a reference.
class IcuLocaleConverterTest : public ::testing::Test {
 protected:
  const LanguageCodeConverter& codes_ = LanguageCodeConverter::GetSingleton();
  IcuLocaleConverter converter_{codes_, IcuLocaleConverter::kCacheCapacity};
};

TEST_F(IcuLocaleConverterTest, ToOtherParsesOnceAndCaches) {
  const LanguageCode en_gb = codes_.FromOther("en-GB");
  const icu::Locale locale = converter_.ToOther(en_gb);
  EXPECT_EQ(locale, icu::Locale("en", "GB"));
  EXPECT_EQ(converter_.GetNumCacheMisses(), 1u);
  EXPECT_EQ(converter_.ToOther(en_gb), locale);
  // The repeat finds the entry stored for "en-GB", so the count stays at 1; the new tag below
  // raises it to 2.
  EXPECT_EQ(converter_.GetNumCacheMisses(), 1u);

  const icu::Locale zh = converter_.ToOther(codes_.FromOther("zh-Hant-TW"));
  EXPECT_STREQ(zh.getLanguage(), "zh");
  EXPECT_STREQ(zh.getScript(), "Hant");
  EXPECT_STREQ(zh.getCountry(), "TW");
  EXPECT_EQ(converter_.GetNumCacheMisses(), 2u);
}

TEST_F(IcuLocaleConverterTest, TextsIcuRejectsBecomeUnd) {
  // Codes stored verbatim, whose texts are no language tags at all.
  for (const char* text : {"en_US!", "abcdefghijkl", "en--US", "-"}) {
    SCOPED_TRACE(text);
    // The explicit constructor skips parsing, so the text reaches the converter exactly as written
    // above.
    const LanguageCode code{absl::string_view(text)};
    EXPECT_EQ(converter_.ToOther(code), IcuLocaleConverter::UndefinedLocale());
    EXPECT_EQ(converter_.GetStatus(code), ILL_FORMED);
  }
  std::string tag;
  UErrorCode status = U_ZERO_ERROR;
  tag = IcuLocaleConverter::UndefinedLocale().toLanguageTag<std::string>(status);
  EXPECT_EQ(tag, "und");
}

TEST_F(IcuLocaleConverterTest, FromOther) {
  EXPECT_EQ(converter_.FromOther(BogusLocale()), LanguageCode::UNDEFINED());
  EXPECT_EQ(converter_.FromOther(LocaleOf("zh-Hant-TW")),
            codes_.FromOther("zh-Hant-TW"));
  EXPECT_EQ(converter_.FromOther(LocaleOf("zh-Hant-TW")).ToString(),
            "zh-Hant-TW");
  // ICU writes "he"; the engine's canonical code is "iw".
  EXPECT_EQ(converter_.FromOther(LocaleOf("he-IL")).ToString(), "iw-IL");
  EXPECT_EQ(converter_.FromOther(icu::Locale("de", "AT")).ToString(), "de-AT");
  // ICU's root locale comes back as "und", not as the empty text of LanguageCode::ROOT().
  EXPECT_EQ(converter_.FromOther(icu::Locale::getRoot()).ToString(), "und");
}

TEST_F(IcuLocaleConverterTest, BothDirectionsShareTheCache) {
  converter_.FromOther(LocaleOf("fr-CA"));
  // Read after the first conversion, so the test pins the absence of a further miss, whatever the
  // first one cost.
  const uint64_t misses = converter_.GetNumCacheMisses();
  EXPECT_EQ(converter_.ToOther(codes_.FromOther("fr-CA")), LocaleOf("fr-CA"));
  EXPECT_EQ(converter_.GetNumCacheMisses(), misses);
}

TEST_F(IcuLocaleConverterTest, Statuses) {
  EXPECT_EQ(converter_.GetStatus(LanguageCode::UNDEFINED()),
            codes_.GetStatus(LanguageCode::UNDEFINED()));
  EXPECT_EQ(converter_.GetStatus(codes_.FromOther("en-US")), CANONICAL);
  EXPECT_EQ(converter_.GetStatusFromOther(BogusLocale()), ILL_FORMED);
  EXPECT_EQ(converter_.GetStatusFromOther(LocaleOf("en-US")), CANONICAL);
  EXPECT_EQ(converter_.GetStatusFromOther(LocaleOf("he")),
            codes_.GetStatusFromOther("he"));
  EXPECT_EQ(converter_.GetUnknown(), LanguageCode::UNDEFINED());
}

TEST(IcuLocaleConverterSingletonTest, IsShared) {
  const IcuLocaleConverter& converter = IcuLocaleConverter::GetSingleton();
  // No miss count is checked here: the process shares this converter, so its count depends on what
  // ran before.
  EXPECT_EQ(&converter, &IcuLocaleConverter::GetSingleton());
  EXPECT_EQ(converter.ToOther(LanguageCodeConverter::GetSingleton().FromOther(
                "ja-JP")),
            icu::Locale("ja", "JP"));
}

}  // namespace
}  // namespace i18n_identifiers
