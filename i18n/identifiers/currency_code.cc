/*
 * Holds the currency table and feeds it through the iterator into the converter, whose maps then
 * decide which texts count as known. ICUWrapper asks ICU for a locale's currency and passes the
 * answer through the same converter, so a code outside the table becomes "XXX".
 */
#include "i18n/identifiers/currency_code.h"

#include "absl/strings/ascii.h"
#include "i18n/utils/icu_string_conversions.h"
#include "unicode/ucurr.h"
#include "unicode/unistr.h"

namespace i18n_identifiers {
namespace {

// "XXX", then the ISO 4217 alphabetic codes, current and withdrawn, in
// alphabetical order.
constexpr const char* kAllCodes[] = {
#include "i18n/identifiers/currency_codes.inc"
};
constexpr int kNumAllCodes = sizeof(kAllCodes) / sizeof(kAllCodes[0]);

bool IsWellFormedCurrency(absl::string_view text) {
  return text.size() == 3 && absl::ascii_isalpha(text[0]) &&
         absl::ascii_isalpha(text[1]) && absl::ascii_isalpha(text[2]);
}

}  // namespace

CurrencyCode CurrencyCode::Iterator::Next() {
  // At the end position_ stops growing, so further calls keep giving "XXX".
  if (position_ >= kNumAllCodes) return CurrencyCode();
  return CurrencyCode(kAllCodes[position_++]);
}

int CurrencyCode::NumCodes() { return kNumAllCodes; }

const CanonicalCurrencyCodeConverter&
CanonicalCurrencyCodeConverter::GetSingleton() {
  static const CanonicalCurrencyCodeConverter* const converter =
      new CanonicalCurrencyCodeConverter();
  return *converter;
}

CanonicalCurrencyCodeConverter::CanonicalCurrencyCodeConverter()
    : CaseNormalizingStringConverter<CurrencyCode>(CaseMode::kUpper) {
  CurrencyCode::Iterator codes;
  for (int i = 0; i < CurrencyCode::NumCodes(); ++i) {
    // The table's first entry, "XXX", is registered here too; ToOther falls back to it and would
    // abort if it were absent.
    const CurrencyCode code = codes.Next();
    Add(code.text(), code);
  }
}

ConversionStatus CanonicalCurrencyCodeConverter::GetStatusFromOther(
    absl::string_view other) const {
  // The same test as kWellFormedPattern.
  if (!IsWellFormedCurrency(other)) return ILL_FORMED;
  // The map keys are upper case, and the check above keeps non-ASCII text, which Normalize would
  // log as an error, from getting here.
  return map_from_other_.contains(Normalize(other)) ? CANONICAL : UNKNOWN;
}

ConversionStatus CanonicalCurrencyCodeConverter::GetStatus(
    const CurrencyCode&) const {
  return CANONICAL;
}

const ICUWrapper& ICUWrapper::GetSingleton() {
  static const ICUWrapper* const wrapper = new ICUWrapper();
  return *wrapper;
}

ICUWrapper::ICUWrapper()
    : converter_(CanonicalCurrencyCodeConverter::GetSingleton()) {}

CurrencyCode ICUWrapper::GetCurrency(absl::string_view locale,
                                     absl::optional<absl::Time> time) const {
  // ICU reads a terminated locale id; a zero byte inside the view would cut
  // it short, so such a text has no currency.
  if (locale.find('\0') != absl::string_view::npos) return CurrencyCode();
  const std::string id(locale);
  UChar buffer[4];
  UErrorCode status = U_ZERO_ERROR;
  int32_t length;
  if (time.has_value()) {
    // ICU dates are milliseconds since 1970, and its currency index starts at 1.
    const UDate date = static_cast<UDate>(absl::ToUnixMillis(*time));
    length = ucurr_forLocaleAndDate(id.c_str(), date, /*index=*/1, buffer, 4,
                                    &status);
  } else {
    length = ucurr_forLocale(id.c_str(), buffer, 4, &status);
  }
  // A four-unit code would fill the buffer without a terminator, which ICU reports as a warning
  // that U_FAILURE ignores; the length test catches it.
  if (U_FAILURE(status) || length <= 0 || length > 3) return CurrencyCode();
  const std::string text =
      i18n_utils::StringFromUnicodeString(icu::UnicodeString(buffer, length));
  return converter_.FromOther(text);
}

}  // namespace i18n_identifiers
