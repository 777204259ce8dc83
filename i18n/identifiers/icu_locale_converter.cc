/*
 * Converts between LanguageCode values and ICU locales through language tags. One cache, keyed by
 * tag text, serves both directions: a miss that is stored fills code and locale together, so the
 * other direction can answer from the same entry. The status methods go past the cache and ask ICU
 * and the code converter directly.
 */
#include "i18n/identifiers/icu_locale_converter.h"

#include "absl/strings/escaping.h"
#include "glog/logging.h"
#include "unicode/stringpiece.h"
#include "unicode/utypes.h"

namespace i18n_identifiers {
namespace {

// The piece points into text without copying, so text must outlive it; the length is passed
// because a view need not end in a zero byte.
icu::StringPiece IcuPiece(absl::string_view text) {
  return icu::StringPiece(text.data(), static_cast<int32_t>(text.size()));
}

// An illegal tag is a lasting property of the text and may be cached; a failure may pass and must
// not be.
enum class ParseResult { kParsed, kIllegal, kFailed };

// Parses a tag with ICU. Any failure other than an illegal tag (which only
// broken ICU data or memory exhaustion cause) is logged.
ParseResult ParseLanguageTag(absl::string_view text, icu::Locale* locale) {
  UErrorCode status = U_ZERO_ERROR;
  *locale = icu::Locale::forLanguageTag(IcuPiece(text), status);
  if (U_SUCCESS(status)) return ParseResult::kParsed;
  if (status == U_ILLEGAL_ARGUMENT_ERROR) return ParseResult::kIllegal;
  LOG(ERROR) << "ICU cannot parse the language tag \""
             << absl::CHexEscape(text) << "\": " << u_errorName(status);
  return ParseResult::kFailed;
}

}  // namespace

const IcuLocaleConverter& IcuLocaleConverter::GetSingleton() {
  static const IcuLocaleConverter* const converter = new IcuLocaleConverter(
      LanguageCodeConverter::GetSingleton(), kCacheCapacity);
  return *converter;
}

const icu::Locale& IcuLocaleConverter::UndefinedLocale() {
  static const icu::Locale* const locale = [] {
    UErrorCode status = U_ZERO_ERROR;
    auto* und = new icu::Locale(icu::Locale::forLanguageTag("und", status));
    if (U_FAILURE(status)) {
      // Only broken ICU data gets here; the root locale says the same.
      LOG(ERROR) << "ICU cannot parse \"und\": " << u_errorName(status);
      *und = icu::Locale::getRoot();
    }
    return und;
  }();
  return *locale;
}

IcuLocaleConverter::IcuLocaleConverter(
    const LanguageCodeConverter& code_converter, size_t cache_capacity)
    : code_converter_(code_converter), cache_(cache_capacity) {}

bool IcuLocaleConverter::LanguageTagOf(const icu::Locale& locale,
                                       std::string* tag) {
  UErrorCode status = U_ZERO_ERROR;
  *tag = locale.toLanguageTag<std::string>(status);
  if (U_FAILURE(status)) {
    LOG(ERROR) << "ICU cannot write the language tag of locale \""
               << absl::CHexEscape(locale.getName())
               << "\": " << u_errorName(status);
    return false;
  }
  return true;
}

icu::Locale IcuLocaleConverter::ToOther(const LanguageCode& code) const {
  const std::string text(code.ToString());
  Entry entry;
  if (cache_.Lookup(text, &entry)) return entry.locale;
  ++cache_misses_;
  switch (ParseLanguageTag(text, &entry.locale)) {
    case ParseResult::kParsed:
      break;
    case ParseResult::kIllegal:
      // Caching "und" for an illegal text spares parsing it again while the entry lasts.
      entry.locale = UndefinedLocale();
      break;
    case ParseResult::kFailed:
      // Not a property of the text: answer "und" without remembering it.
      return UndefinedLocale();
  }
  // FromOther reads this field when it hits the entry, so it must be set before Insert copies the
  // entry.
  entry.code = code;
  cache_.Insert(text, entry);
  return entry.locale;
}

LanguageCode IcuLocaleConverter::FromOther(const icu::Locale& locale) const {
  // A bogus locale has no usable tag, so it is sorted out before ICU is asked to write one.
  if (locale.isBogus()) return GetUnknown();
  std::string tag;
  // Without a tag there is no cache key, so the unknown code is returned unremembered.
  if (!LanguageTagOf(locale, &tag)) return GetUnknown();
  Entry entry;
  if (cache_.Lookup(tag, &entry)) return entry.code;
  ++cache_misses_;
  entry.code = code_converter_.FromOther(tag);
  entry.locale = locale;
  cache_.Insert(tag, entry);
  return entry.code;
}

ConversionStatus IcuLocaleConverter::GetStatusFromOther(
    const icu::Locale& locale) const {
  if (locale.isBogus()) return ILL_FORMED;
  std::string tag;
  if (!LanguageTagOf(locale, &tag)) return ILL_FORMED;
  return code_converter_.GetStatusFromOther(tag);
}

ConversionStatus IcuLocaleConverter::GetStatus(const LanguageCode& code) const {
  icu::Locale locale;
  // The parsed locale is thrown away; parsing just tests that ICU accepts the text, and a failure
  // of ICU itself also counts as ILL_FORMED.
  if (ParseLanguageTag(code.ToString(), &locale) != ParseResult::kParsed) {
    return ILL_FORMED;
  }
  return code_converter_.GetStatus(code);
}

}  // namespace i18n_identifiers
