/*
 * Turns the spans found in a text into plain strings, each a kind word and the bytes it covers, so
 * a test can compare whole lists.
 */
#include "translating/native_app/dictionary/text_rules/testing/span_strings.h"

#include "absl/strings/str_cat.h"

namespace translating {
namespace native_app {
namespace mergeddict {
namespace {

std::string KindName(SpanKind kind) {
  switch (kind) {
    case SpanKind::kMarkup:
      return "markup";
    case SpanKind::kEmail:
      return "email";
    case SpanKind::kUrl:
      return "url";
    case SpanKind::kPath:
      return "path";
    case SpanKind::kEmoji:
      return "emoji";
    case SpanKind::kNumber:
      return "number";
    case SpanKind::kName:
      return "name";
    case SpanKind::kCode:
      return "code";
    case SpanKind::kMark:
      return "mark";
  }
  // A kind without a case above lands here and shows as "?:text".
  return "?";
}

}  // namespace

std::vector<std::string> SpanStrings(absl::string_view text, absl::string_view language,
                                     const CommonWordTest& is_common_word) {
  std::vector<std::string> out;
  for (const ProtectedSpan& span : FindProtectedSpans(text, language, is_common_word)) {
    // `end` is one past the span's last byte, so begin 4 and end 8 in "See CUPS" take 4 bytes,
    // "CUPS". StrCat copies them, so the result doesn't depend on `text` staying alive.
    out.push_back(
        absl::StrCat(KindName(span.kind), ":", text.substr(span.begin, span.end - span.begin)));
  }
  return out;
}

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating
