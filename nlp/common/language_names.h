// Naming languages in configuration texts: display names such as
// "chinese (taiwan)" or codes to language codes, the display names known
// for a code, language pairs read from and printed to texts ("en de"), and
// the older codes some models still use ("tl" for Filipino, "jw" for
// Javanese).
#ifndef NLP_COMMON_LANGUAGE_NAMES_H_
#define NLP_COMMON_LANGUAGE_NAMES_H_

#include <set>
#include <string>
#include <utility>

#include "absl/strings/string_view.h"
#include "i18n/identifiers/language_code.h"
#include "i18n/languages/language.pb.h"

namespace nlp {

// (source, target).
using LanguagePair =
    std::pair<i18n::languages::Language, i18n::languages::Language>;
using LanguageCodePair = std::pair<std::string, std::string>;

// The language code of a display name (any ASCII case) or of a code,
// reduced to its model language code: "Chinese (Taiwan)" is "zh-Hant",
// "farsi" is "fa", "GERMAN" (an enum name) is "de".
i18n_identifiers::LanguageCode GetLanguageCode(absl::string_view text);

// The display names of a code (any ASCII case); empty when it has none.
std::set<std::string> GetDisplayLanguageNames(absl::string_view code);

// Each side read as a code, else as an enum name; a side that is neither is
// UNKNOWN_LANGUAGE (logged).
LanguagePair GetLanguagePairFromNames(absl::string_view source,
                                      absl::string_view target);
// "source<separator>target"; anything but two pieces gives two unknowns
// (logged). An empty separator does not split.
LanguagePair GetLanguagePairFromString(absl::string_view text,
                                       absl::string_view separator);

// The two table names joined by a blank ("ENGLISH Japanese").
std::string PrintLanguagePair(const LanguagePair& pair);
// The two table names, or with `use_codes` the two codes, joined by the
// separator (null counts as empty).
std::string PrintLanguagePair(const LanguagePair& pair, const char* separator,
                              bool use_codes);

// Model codes of the two sides ("und" for an empty side), with
// `backwards_compatible` in their older forms.
LanguageCodePair GetLanguageCodePairFromNames(absl::string_view source,
                                              absl::string_view target,
                                              bool backwards_compatible);
// The first piece is the source, the second the target; a missing piece
// is empty and later pieces are ignored. An empty separator does not split.
LanguageCodePair GetLanguageCodePairFromString(absl::string_view text,
                                               absl::string_view separator,
                                               bool backwards_compatible);
// Source, separator (null counts as empty), target.
std::string PrintLanguageCodePair(const LanguageCodePair& pair,
                                  const char* separator);

// The model code of a name or code, "fil" and "jv" in their older forms
// "tl" and "jw".
std::string GetBackwardsCompatibleLanguageCode(absl::string_view text);

}  // namespace nlp

#endif  // NLP_COMMON_LANGUAGE_NAMES_H_
