// The scripts a language is written in, as ICU knows them: the script of
// the language's likely subtags (ICU's uscript_getCode: "en": Latin; "ja":
// Katakana, Hiragana and Han; "zh": Han) and the script of each of ICU's
// locales of the language ("sr": Cyrillic, and Latin from sr_Latn; "hi":
// Devanagari, and Latin from hi_Latn).
#ifndef TRANSLATING_NATIVE_APP_DICTIONARY_TEXT_RULES_LANGUAGE_SCRIPTS_H_
#define TRANSLATING_NATIVE_APP_DICTIONARY_TEXT_RULES_LANGUAGE_SCRIPTS_H_

#include <unicode/uscript.h>

#include <vector>

#include "absl/strings/string_view.h"

namespace translating {
namespace native_app {
namespace mergeddict {

// The scripts of `language` (a code such as "en"), each once; none for a
// language ICU does not know. Made once per language, without walking
// ICU's locales (their scripts are a table of this file's, which a test
// checks against the locales of the ICU linked), and kept for the process.
const std::vector<UScriptCode>& ScriptsOf(absl::string_view language);

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating

#endif  // TRANSLATING_NATIVE_APP_DICTIONARY_TEXT_RULES_LANGUAGE_SCRIPTS_H_
