// Names, codes and lookups of the engine's language enum.
//
// Every value 0 to 182 has a table name (upper-case words, five in mixed
// case), and up to three codes: ISO 639-1, ISO 639-2 and an alternative code
// ("he", "zh-TW", "sr-Latn", ...). Lookups ignore ASCII case; code lookups
// also read "_" as "-". A failed lookup yields UNKNOWN_LANGUAGE.
#ifndef I18N_LANGUAGES_LANGUAGE_UTIL_H_
#define I18N_LANGUAGES_LANGUAGE_UTIL_H_

#include <cstddef>

#include "absl/strings/string_view.h"
#include "i18n/languages/language.pb.h"

namespace i18n {
namespace languages {

// Texts of a value. All returned texts are constants that live as long as
// the process; values above 182 give the invalid texts below.

// The table name ("ENGLISH", "Japanese", "ChineseT"); "invalid_language".
const char* LanguageName(Language language);
// The enumerator name ("JAPANESE", "CHINESE_T"); "NUM_LANGUAGES".
const char* LanguageEnumName(Language language);
// The first code present of ISO 639-1, ISO 639-2 and the alternative code;
// " invalid_language_code".
const char* LanguageCode(Language language);
// "zh-CN" for CHINESE, otherwise LanguageCode.
const char* LanguageCodeWithDialects(Language language);
// The ISO 639-1 or ISO 639-2 code; " invalid_language_code" when the row has
// none.
const char* LanguageCodeISO639_1(Language language);
const char* LanguageCodeISO639_2(Language language);

Language default_language();
const char* default_language_name();
const char* default_language_code();
const char* invalid_language_name();
const char* invalid_language_code();

// Lookups. Each writes the value found, or UNKNOWN_LANGUAGE on a miss.

// The value of a table name or of one of the aliases "HATIAN_CREOLE",
// "QUECHAU", "UNKNOWN_LANGUAGE" and "CHINESE_T". The text is not trimmed.
bool LanguageFromName(absl::string_view name, Language* language);
// The value of a code of at most 8 bytes; also "lif" (LIMBU), "mul"
// (TG_UNKNOWN_LANGUAGE) and "und" (UNKNOWN_LANGUAGE).
bool LanguageFromCode(absl::string_view code, Language* language);
// LanguageFromCode, then LanguageFromName when the code is not known.
bool LanguageFromCodeOrName(absl::string_view text, Language* language);
// The table name of the value of a code; "invalid_language" on a miss.
const char* LanguageNameFromCode(absl::string_view code);

// Writes `code` into `buffer` with "-" and "_" both as "_", the part before
// the first separator in lower case and the rest in upper case ("zh-tw" ->
// "zh_TW"), followed by a zero byte. The buffer first receives an empty
// text (when it has room for one); false when the code and its terminator
// do not fit.
bool LanguageCodeToUnderscoreForm(absl::string_view code, char* buffer,
                                  size_t buffer_size);

// Predicates; any value outside 0 to 182 gives false.
bool IsCJKLanguage(Language language);
bool IsChineseLanguage(Language language);
bool IsNorwegianLanguage(Language language);
bool IsPortugueseLanguage(Language language);
bool IsRomanianLanguage(Language language);
bool IsRightToLeftLanguage(Language language);
// The right-to-left languages and those also written in an Arabic-based
// script somewhere.
bool IsMaybeRightToLeftLanguage(Language language);
// Equal values, or members of one group: Chinese, Norwegian, Portuguese,
// Romanian.
bool IsSameLanguage(Language a, Language b);

}  // namespace languages
}  // namespace i18n

#endif  // I18N_LANGUAGES_LANGUAGE_UTIL_H_
