// Case mapping of UTF-8 text in a language's locale (ICU's case mapping).
// The locale is a language code such as "en" or "tr".
//
// Failures of ICU are never passed on: they are logged at ERROR with the
// ICU error name only (never the text), and the text comes back unchanged.

#ifndef NLP_POSTPROC_LEGACY_UNICASE_H_
#define NLP_POSTPROC_LEGACY_UNICASE_H_

#include <string>

#include "absl/strings/string_view.h"
#include "unicode/errorcode.h"

namespace unicase {

// An ICU error code that logs a failure when it goes out of scope.
class ErrorCode : public icu::ErrorCode {
 public:
  ErrorCode() = default;
  ~ErrorCode() override;
};

std::string ToLower(absl::string_view locale, absl::string_view text);
std::string ToUpper(absl::string_view locale, absl::string_view text);
// Title-cases the first cased position of the text (leading characters
// that are no letters, numbers, symbols or private-use characters are
// skipped) and leaves the rest as it is: the whole text is one title unit
// and nothing is lower-cased.
std::string ToTitleFirst(absl::string_view locale, absl::string_view text);
void ToTitleFirst(absl::string_view locale, std::string* text);
// Case folding with the default options.
std::string Fold(absl::string_view text);

}  // namespace unicase

#endif  // NLP_POSTPROC_LEGACY_UNICASE_H_
