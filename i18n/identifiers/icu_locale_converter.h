// IcuLocaleConverter: converts between the engine's LanguageCode and ICU's
// icu::Locale through the BCP 47 text of either side, so that ICU services
// working on locales can be fed engine codes and their answers turned back
// into codes.
#ifndef I18N_IDENTIFIERS_ICU_LOCALE_CONVERTER_H_
#define I18N_IDENTIFIERS_ICU_LOCALE_CONVERTER_H_

#include <atomic>
#include <cstdint>
#include <string>

#include "absl/hash/hash.h"
#include "i18n/identifiers/bucketed_lru_cache.h"
#include "i18n/identifiers/code_converter.h"
#include "i18n/identifiers/language_code.h"
#include "i18n/identifiers/language_code_converter.h"
#include "unicode/locid.h"

namespace i18n_identifiers {

class IcuLocaleConverter
    : public CodeConverter<LanguageCode, icu::Locale, const icu::Locale&> {
 public:
  static constexpr size_t kCacheCapacity = 212;

  // The process-wide converter, built on first use and never destroyed.
  static const IcuLocaleConverter& GetSingleton();
  // The locale answered for texts that ICU rejects: ICU's locale of "und".
  static const icu::Locale& UndefinedLocale();

  IcuLocaleConverter(const LanguageCodeConverter& code_converter,
                     size_t cache_capacity);
  IcuLocaleConverter(const IcuLocaleConverter&) = delete;
  IcuLocaleConverter& operator=(const IcuLocaleConverter&) = delete;

  // ICU's locale of the code's text; UndefinedLocale() when ICU rejects it.
  icu::Locale ToOther(const LanguageCode& code) const override;
  // The code of the locale's language tag; "und" for a bogus locale.
  LanguageCode FromOther(const icu::Locale& locale) const override;
  // ILL_FORMED for a bogus locale, else the code converter's status of the
  // locale's tag.
  ConversionStatus GetStatusFromOther(const icu::Locale& locale) const override;
  // ILL_FORMED when ICU rejects the code's text, else the code converter's
  // status of the code.
  ConversionStatus GetStatus(const LanguageCode& code) const override;
  LanguageCode GetUnknown() const override {
    return code_converter_.GetUnknown();
  }
  ~IcuLocaleConverter() override = default;

  // How many conversions were answered by ICU rather than by the cache.
  uint64_t GetNumCacheMisses() const { return cache_misses_.load(); }

 private:
  // Both sides of one conversion; keyed by the text they share.
  struct Entry {
    LanguageCode code;
    icu::Locale locale;
  };
  using Cache = BucketedLruCache<std::string, Entry, absl::Hash<std::string>>;

  // The locale's BCP 47 tag; false (logged) when ICU cannot write one.
  static bool LanguageTagOf(const icu::Locale& locale, std::string* tag);

  const LanguageCodeConverter& code_converter_;
  mutable Cache cache_;
  mutable std::atomic<uint64_t> cache_misses_{0};
};

}  // namespace i18n_identifiers

#endif  // I18N_IDENTIFIERS_ICU_LOCALE_CONVERTER_H_
