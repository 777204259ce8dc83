// Model language codes: the shortest tag that still selects the same
// language variety ("en", "zh-Hant", "pt-PT", "es-419"). Neural models,
// model packages and their language pairs are keyed by these codes, so every
// requested code is reduced with NormalizeLanguageCode before it is looked
// up.
//
// A tag keeps a script or region subtag only when dropping it would change
// the variety that the likely-subtags data infers: "zh-TW" is "zh-Hant",
// "en-US" is "en", "en-GB" stays. Synonyms fold into their preferred codes
// ("he" is "iw", "nb" is "no", "tl" is "fil"). Anything unusable is "und".
#ifndef NLP_NMT_DATA_LANGUAGE_UTIL_H_
#define NLP_NMT_DATA_LANGUAGE_UTIL_H_

#include <string>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "i18n/identifiers/language_code.h"
#include "i18n/languages/language.pb.h"

namespace nlp {
namespace nmt {
namespace data {

using ::i18n_identifiers::LanguageCode;

// Private-use tags with a model code of their own (see
// NormalizeLanguageCode). Each is parsed once, on first use.
const LanguageCode& kArGulf();      // "ar-x-gulf"      -> "afb"
const LanguageCode& kArLevant();    // "ar-x-levant"    -> "apc"
const LanguageCode& kArMaghrebi();  // "ar-x-maghrebi"  -> "ar"
const LanguageCode& kCaValencia();  // "ca-x-valencia"  -> "ca"
const LanguageCode& KEnUnified();   // "en-x-unified"   -> "en"
const LanguageCode& kSkrSindhi();   // "skr-x-sindhi"   -> "skr"
const LanguageCode& kSkrUrdu();     // "skr-x-urdu"     -> "skr"
const LanguageCode& kNrfGallo();    // "nrf-x-gallo"    -> "und"
const LanguageCode& kZhHansDalu();  // "zh-x-dalu"      -> "zh"

// How ParseAndNormalizeLanguageCode treats an empty text.
enum EmptyStringMode {
  kEmptyStringAllowed = 0,  // the root code
  kEmptyStringIsError = 1,
};

// The model code of a code, a tag text or a language value. Never fails:
// "und" for anything without a model code (transformed tags, unhandled
// private-use tags, texts that do not parse); the empty text for the root.
std::string NormalizeLanguageCode(const LanguageCode& code);
std::string NormalizeLanguageCode(absl::string_view text);
std::string NormalizeLanguageCode(i18n::languages::Language language);

// Whether the code's text (or the given text, unchanged) is already its
// model code: "zh-Hant" is, "zh-TW" and "EN" are not.
bool IsNormalized(const LanguageCode& code);
bool IsNormalized(absl::string_view text);

// A text beginning with a capital letter that names a language of the enum
// ("GERMAN") gives that language's model code; any other text is read as a
// tag.
std::string LanguageCodeFromNameOrCode(absl::string_view text);

// The enum table's code of the text's language subtag, with Portuguese and
// Chinese read as the Orvak code set does ("he" gives "iw", "pt-BR" "pt").
std::string GetLegacyLanguageString(absl::string_view text);

// The language subtag of the parsed text ("zh" for "zh-Hant-TW").
std::string GetBaseLanguage(absl::string_view text);

// OK for "und" (any case) and for texts with a model code; otherwise
// invalid argument "Invalid language code [<text>]".
absl::Status ValidateLanguage(absl::string_view text);

// The parsed model code of a text, or invalid argument when the text is
// ill-formed, invalid, without a model code, or empty where that is an
// error.
absl::StatusOr<LanguageCode> ParseAndNormalizeLanguageCode(
    absl::string_view text, EmptyStringMode mode);

}  // namespace data
}  // namespace nmt
}  // namespace nlp

#endif  // NLP_NMT_DATA_LANGUAGE_UTIL_H_
