// The phrase-based decoder's own table of the engine languages: one row per
// value of i18n::languages::Language (row i holds value i) with a name and
// up to three codes, and lookups from a code or a name to the value and
// back. Preprocessing reads languages named in specs and lists through it,
// and the lower-caser takes a language's code from it as its case-mapping
// locale.
//
// The table differs on purpose from i18n/languages/language_util.h: it
// knows only the codes written in its rows ("iw" but not "he", "jw" but not
// "jv", "zh-TW" but not "zh-Hant"), and lookups do not read "_" as "-".
//
// The table and its two maps are built once, during static initialization
// (or on the first lookup, whichever comes first), and are read-only
// afterwards: every function may be called from any thread.
#ifndef NLP_VESK_NLP_LANGUAGES_H_
#define NLP_VESK_NLP_LANGUAGES_H_

#include <string>

#include "absl/strings/string_view.h"
#include "i18n/languages/language.pb.h"

namespace vesk_nlp {

class Languages {
 public:
  struct LanguageEntry {
    i18n::languages::Language language;
    const char* name;
    const char* iso_639_1;  // two-letter code; may be empty
    const char* iso_639_2;  // three-letter code; may be empty
    const char* other;      // used only when both codes are empty
  };

  static constexpr int kNumEntries = 183;

  // The rows, indexed by language value.
  static const LanguageEntry* Table();

  // The text, with ASCII letters lower-cased, looked up among the codes:
  // true with the language, or false with UNKNOWN_LANGUAGE.
  static bool LanguageFromCode(absl::string_view text,
                               i18n::languages::Language* language);
  // The same among the names ("english", "chinese_t", "chinese").
  static bool LanguageFromName(absl::string_view text,
                               i18n::languages::Language* language);
  // LanguageFromCode, and when it fails LanguageFromName.
  static bool LanguageFromCodeOrName(absl::string_view text,
                                     i18n::languages::Language* language);

  // The row's name as stored ("ENGLISH", "Japanese", "ChineseT").
  static std::string LanguageName(i18n::languages::Language language);
  // The two-letter code, else the three-letter code, else the other code.
  static std::string LanguageCode(i18n::languages::Language language);
  // LanguageName and LanguageCode need a value below kNumEntries: any other
  // value is a programming error and ends the process.
};

}  // namespace vesk_nlp

#endif  // NLP_VESK_NLP_LANGUAGES_H_
