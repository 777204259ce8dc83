/*
 * Checks the packed currency value, the table walk, the converter's lookups and statuses, and the
 * currencies found for locales and dates. The locale and date tests also depend on the currency
 * data of the ICU library in use.
 */
#include "i18n/identifiers/currency_code.h"

#include <set>
#include <string>

#include "absl/time/civil_time.h"
#include "absl/time/time.h"
#include "gtest/gtest.h"

namespace i18n_identifiers {
namespace {

const CanonicalCurrencyCodeConverter& Currencies() {
  return CanonicalCurrencyCodeConverter::GetSingleton();
}

TEST(CurrencyCodeTest, ValueLayout) {
  EXPECT_EQ(sizeof(CurrencyCode), 4u);
  EXPECT_EQ(CurrencyCode().text(), "XXX");
  EXPECT_EQ(CurrencyCode::Unknown(), CurrencyCode("XXX"));
  // A fourth character is dropped here, not rejected; the converter is what refuses such a text.
  EXPECT_EQ(CurrencyCode("USDX").text(), "USD");
  EXPECT_NE(CurrencyCode("USD"), CurrencyCode("EUR"));
}

TEST(CurrencyCodeTest, IteratorWalksTheTableThenStaysAtXXX) {
  CurrencyCode::Iterator it;
  EXPECT_EQ(it.Next().text(), "XXX");
  EXPECT_EQ(it.Next().text(), "ADP");
  std::string previous = "ADP";
  std::set<std::string> x_codes;
  std::set<std::string> seen = {"XXX", "ADP"};
  // Two codes were taken above, so counting from 2 ends the loop exactly at the end of the table.
  for (int i = 2; i < CurrencyCode::NumCodes(); ++i) {
    const std::string code = it.Next().ToString();
    EXPECT_LT(previous, code);  // alphabetical, no duplicates
    previous = code;
    seen.insert(code);
    if (code[0] == 'X') x_codes.insert(code);
  }
  EXPECT_EQ(previous, "ZWR");
  // "XXX" is missing from the set because it was read before the loop.
  EXPECT_EQ(x_codes,
            (std::set<std::string>{"XAF", "XCD", "XCG", "XOF", "XPF"}));
  for (const char* code : {"USD", "EUR", "JPY", "GBP", "CNY", "AFA", "AFN",
                           "ZWD", "ZWL", "DEM"}) {
    EXPECT_TRUE(seen.count(code)) << code;
  }
  for (int i = 0; i < 3; ++i) EXPECT_EQ(it.Next().text(), "XXX");
}

TEST(CanonicalCurrencyCodeConverterTest, FromOtherAndToOther) {
  const struct {
    absl::string_view text;
    const char* code;
  } kCases[] = {
      {"usd", "USD"},
      {"USD", "USD"},
      {"Usd", "USD"},
      {"eur", "EUR"},
      {"xcg", "XCG"},
      {"US", "XXX"},
      {"USDX", "XXX"},
      {"", "XXX"},
      {"US\xC3", "XXX"},
      {"ABC", "XXX"},
      {absl::string_view("US\0", 3), "XXX"},
  };
  // "US\xC3" is turned away before the lookup as non-ASCII, while "US\0" passes that check, keeps
  // its zero byte in the key and simply is not in the map.
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(Currencies().FromOther(c.text).text(), c.code);
  }
  EXPECT_EQ(Currencies().ToOther(CurrencyCode("JPY")), "JPY");
  EXPECT_EQ(Currencies().ToOther(CurrencyCode("QQQ")), "XXX");
  // Values are packed as written and ToOther does not change case, so lower-case "usd" is a
  // different, unknown value.
  EXPECT_EQ(Currencies().ToOther(CurrencyCode("usd")), "XXX");
  EXPECT_EQ(Currencies().GetUnknown().text(), "XXX");
}

TEST(CanonicalCurrencyCodeConverterTest, Statuses) {
  const struct {
    absl::string_view text;
    ConversionStatus status;
  } kCases[] = {
      {"usd", CANONICAL}, {"USD", CANONICAL}, {"XXX", CANONICAL},
      {"ABC", UNKNOWN},   {"US1", ILL_FORMED}, {"US", ILL_FORMED},
      {"USDX", ILL_FORMED}, {"", ILL_FORMED},  {"U\xC3S", ILL_FORMED},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(Currencies().GetStatusFromOther(c.text), c.status);
  }
  // The status of a value is not looked up: even an unlisted or empty one is CANONICAL.
  EXPECT_EQ(Currencies().GetStatus(CurrencyCode("QQQ")), CANONICAL);
  EXPECT_EQ(Currencies().GetStatus(CurrencyCode("")), CANONICAL);
}

TEST(ICUWrapperTest, CurrencyOfLocale) {
  const ICUWrapper& icu = ICUWrapper::GetSingleton();
  EXPECT_EQ(&icu, &ICUWrapper::GetSingleton());
  const struct {
    const char* locale;
    const char* currency;
  } kCases[] = {
      {"en-US", "USD"},          {"de-DE", "EUR"},  {"ja-JP", "JPY"},
      {"en-Latn-US", "USD"},     {"iw-IL", "ILS"},  {"de-AT-u-cu-chf", "CHF"},
      {"en", "XXX"},             {"und", "XXX"},    {"", "XXX"},
      {"not a locale!", "XXX"},  {"es-419", "XXX"},
  };
  // The region decides unless a cu extension names a currency, which is why the de-AT case gives
  // CHF. A bare language, or an area such as 419, yields no currency.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.locale);
    EXPECT_EQ(icu.GetCurrency(c.locale).text(), c.currency);
  }
  // Without the zero-byte check ICU would read this as de-DE and answer EUR.
  EXPECT_EQ(icu.GetCurrency(absl::string_view("de-DE\0", 6)).text(), "XXX");
}

TEST(ICUWrapperTest, CurrencyAtDate) {
  const ICUWrapper& icu = ICUWrapper::GetSingleton();
  // The two dates lie on either side of the euro's introduction, so de-DE gives two answers.
  const absl::Time in_1995 =
      absl::FromCivil(absl::CivilDay(1995, 6, 1), absl::UTCTimeZone());
  const absl::Time in_2010 =
      absl::FromCivil(absl::CivilDay(2010, 6, 1), absl::UTCTimeZone());
  EXPECT_EQ(icu.GetCurrency("de-DE", in_1995).text(), "DEM");
  EXPECT_EQ(icu.GetCurrency("de-DE", in_2010).text(), "EUR");
  EXPECT_EQ(icu.GetCurrency("fr-FR", in_1995).text(), "FRF");
  EXPECT_EQ(icu.GetCurrency("und", in_2010).text(), "XXX");
}

}  // namespace
}  // namespace i18n_identifiers
