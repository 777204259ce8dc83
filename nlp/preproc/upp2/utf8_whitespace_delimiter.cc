/*
 * Finds the next white-space character for a splitter, stepping over other text in one span and
 * returning a view into the caller's text.
 */
#include "nlp/preproc/upp2/utf8_whitespace_delimiter.h"

#include <algorithm>
#include <memory>

#include <unicode/uniset.h>

#include "util/utf8/unilib.h"

namespace nlp {
namespace upp2 {

const i18n_utils::UnicodeSet* WhitespaceNoNewline() {
  static const i18n_utils::UnicodeSet* const set = [] {
    // The shared set is frozen, so LF can only be removed from a thawed copy.
    std::unique_ptr<icu::UnicodeSet> copy(
        i18n_utils::Whitespace()->icu_set().cloneAsThawed());
    copy->remove(0x0A);
    return new i18n_utils::UnicodeSet(*copy);
  }();
  return set;
}

UTF8WhitespaceDelimiter::UTF8WhitespaceDelimiter(bool no_newline)
    : no_newline_(no_newline) {}

absl::string_view UTF8WhitespaceDelimiter::Find(absl::string_view text,
                                                size_t pos) const {
  const i18n_utils::UnicodeSet* whitespace =
      no_newline_ ? WhitespaceNoNewline() : i18n_utils::Whitespace();
  pos = std::min(pos, text.size());
  // The empty view must point at the end of the text, which tells the splitter that no delimiter
  // is left.
  if (pos == text.size()) return text.substr(text.size(), 0);
  const char* rest = text.data() + pos;
  const int rest_length = static_cast<int>(text.size() - pos);
  // Only the character at `pos` decides whether the delimiter is there:
  // looking further into a white-space run would make a split over the
  // run quadratic.
  const int lead_length =
      std::min(UniLib::LeadByteLength(static_cast<unsigned char>(*rest)), rest_length);
  size_t start = pos;
  // For "ab c" from 0, SpanNot skips two bytes and the space at 2 is returned; from 2 it is
  // returned at once.
  if (whitespace->Span(rest, lead_length) == 0) {
    start += whitespace->SpanNot(rest, rest_length);
  }
  if (start >= text.size()) return text.substr(text.size(), 0);
  // Clipped so that a character cut off at the end can't reach past the text.
  const int length = std::min<size_t>(
      UniLib::LeadByteLength(static_cast<unsigned char>(text[start])),
      text.size() - start);
  return text.substr(start, length);
}

}  // namespace upp2
}  // namespace nlp

