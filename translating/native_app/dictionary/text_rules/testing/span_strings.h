// The spans the span finder gives, written for comparing in tests.
#ifndef TRANSLATING_NATIVE_APP_DICTIONARY_TEXT_RULES_TESTING_SPAN_STRINGS_H_
#define TRANSLATING_NATIVE_APP_DICTIONARY_TEXT_RULES_TESTING_SPAN_STRINGS_H_

#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "translating/native_app/dictionary/text_rules/protected_spans.h"

namespace translating {
namespace native_app {
namespace mergeddict {

// "kind:text" for each span FindProtectedSpans finds in `text`, in order
// ("url:https://example.org", "name:CUPS").
std::vector<std::string> SpanStrings(absl::string_view text, absl::string_view language = {},
                                     const CommonWordTest& is_common_word = nullptr);

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating

#endif  // TRANSLATING_NATIVE_APP_DICTIONARY_TEXT_RULES_TESTING_SPAN_STRINGS_H_
