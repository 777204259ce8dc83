// Currency codes: the three-letter ISO 4217 codes, the converter between
// their texts and values, and ICUWrapper, through which the language
// services ask ICU which currency a locale uses.
#ifndef I18N_IDENTIFIERS_CURRENCY_CODE_H_
#define I18N_IDENTIFIERS_CURRENCY_CODE_H_

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <utility>

#include "absl/strings/string_view.h"
#include "absl/time/time.h"
#include "absl/types/optional.h"
#include "i18n/identifiers/code_converter.h"

namespace i18n_identifiers {

// Three upper-case ASCII letters and a zero byte, in text order from the
// lowest byte. The unknown currency is "XXX".
class CurrencyCode {
 public:
  // Walks the table of known currencies, "XXX" first; returns "XXX" once it
  // is used up.
  class Iterator {
   public:
    CurrencyCode Next();

   private:
    int32_t position_ = 0;
  };

  // The unknown currency, "XXX".
  CurrencyCode() : CurrencyCode("XXX") {}
  // Packs the first (at most three) characters of `chars` as they are.
  explicit CurrencyCode(absl::string_view chars) {
    std::memset(bytes_, 0, sizeof(bytes_));
    std::memcpy(bytes_, chars.data(), chars.size() < 3 ? chars.size() : 3);
  }

  static CurrencyCode Unknown() { return CurrencyCode(); }
  // Number of codes in the currency table.
  static int NumCodes();

  // The characters up to the first zero byte; valid while this value lives.
  absl::string_view text() const {
    return absl::string_view(bytes_, strnlen(bytes_, 3));
  }
  std::string ToString() const { return std::string(text()); }

  friend bool operator==(const CurrencyCode& a, const CurrencyCode& b) {
    return std::memcmp(a.bytes_, b.bytes_, 3) == 0;
  }
  friend bool operator!=(const CurrencyCode& a, const CurrencyCode& b) {
    return !(a == b);
  }
  template <typename H>
  friend H AbslHashValue(H h, const CurrencyCode& code) {
    return H::combine(std::move(h), code.bytes_[0], code.bytes_[1],
                      code.bytes_[2]);
  }
  friend std::ostream& operator<<(std::ostream& os, const CurrencyCode& code) {
    return os << code.text();
  }

 private:
  char bytes_[4];
};

// Converts between currency texts (any ASCII case) and CurrencyCode values.
class CanonicalCurrencyCodeConverter
    : public CaseNormalizingStringConverter<CurrencyCode> {
 public:
  static constexpr char kWellFormedPattern[] = "[a-zA-Z]{3}";

  // The process-wide converter, built on first use and never destroyed.
  static const CanonicalCurrencyCodeConverter& GetSingleton();

  CanonicalCurrencyCodeConverter();

  // ILL_FORMED unless the text is three ASCII letters; CANONICAL for a
  // known currency in any case; UNKNOWN otherwise.
  ConversionStatus GetStatusFromOther(absl::string_view other) const override;
  // CANONICAL for every value.
  ConversionStatus GetStatus(const CurrencyCode& code) const override;
  CurrencyCode GetUnknown() const override { return CurrencyCode(); }
};

// The gate to ICU's currency data.
class ICUWrapper {
 public:
  // The process-wide wrapper, built on first use and never destroyed.
  static const ICUWrapper& GetSingleton();

  ICUWrapper();

  // The currency of a locale (a language tag such as "en-US" or
  // "de-u-cu-chf"): the one in use now, or the first in use at `time`.
  // "XXX" when ICU knows none or fails.
  CurrencyCode GetCurrency(absl::string_view locale,
                           absl::optional<absl::Time> time = absl::nullopt) const;

 private:
  const CanonicalCurrencyCodeConverter& converter_;
};

}  // namespace i18n_identifiers

#endif  // I18N_IDENTIFIERS_CURRENCY_CODE_H_
