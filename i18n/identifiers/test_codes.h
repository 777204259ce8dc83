#ifndef I18N_IDENTIFIERS_TEST_CODES_H_
#define I18N_IDENTIFIERS_TEST_CODES_H_

// Shorthands shared by this folder's tests.

#include "absl/strings/string_view.h"
#include "i18n/identifiers/language_code.h"
#include "i18n/identifiers/language_code_converter.h"

namespace i18n_identifiers {

// The code the shared converter reads from `text`.
inline LanguageCode Code(absl::string_view text) {
  return LanguageCodeConverter::GetSingleton().FromOther(text);
}

}  // namespace i18n_identifiers

#endif  // I18N_IDENTIFIERS_TEST_CODES_H_
