// Text forms of language codes, region codes and their lists as values of
// command-line flags. The flags library finds these functions by argument
// lookup, so a flag may be declared with any of these types:
//
//   ABSL_FLAG(i18n_identifiers::LanguageCode, language, ..., "...");
//
// Single values are parsed whole (a blank is part of the text); list items
// are separated by "," and stripped of ASCII whitespace, empty items are
// skipped.
#ifndef I18N_IDENTIFIERS_LANGUAGE_CODE_FLAGS_H_
#define I18N_IDENTIFIERS_LANGUAGE_CODE_FLAGS_H_

#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "i18n/identifiers/language_code.h"
#include "i18n/identifiers/region_code.h"

namespace i18n_identifiers {

// On failure each parser appends a message to `error` (earlier text stays)
// and returns false. A single value is then left unchanged; a list holds
// the values of the items before the bad one.
bool AbslParseFlag(absl::string_view text, LanguageCode* code,
                   std::string* error);
bool AbslParseFlag(absl::string_view text, LanguageCodeList* language_codes,
                   std::string* error);
bool AbslParseFlag(absl::string_view text, RegionCode* code,
                   std::string* error);
bool AbslParseFlag(absl::string_view text,
                   std::vector<RegionCode>* region_codes, std::string* error);

std::string AbslUnparseFlag(const LanguageCode& code);
std::string AbslUnparseFlag(const LanguageCodeList& language_codes);
std::string AbslUnparseFlag(RegionCode code);
std::string AbslUnparseFlag(const std::vector<RegionCode>& region_codes);

}  // namespace i18n_identifiers

#endif  // I18N_IDENTIFIERS_LANGUAGE_CODE_FLAGS_H_
