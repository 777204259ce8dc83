// The sentences of a text as the dispatcher translates them, and what
// stands around them.
//
// A text is cut into blocks first: blocks end at line breaks (a heading, a
// list item or a line of code has no full stop), tabs, runs of spaces and
// block tags (IsBlockTag), outside the text's protected spans
// (protected_spans.h), so that each line, cell or list item is translated on
// its own; then the sentence splitter cuts each block into sentences. No
// sentence ends inside a span: code, comments and tags keep their ";" and
// "|", and code its line breaks. The marks that start a line's block ("* ",
// "- ", "1. ", "2) ", "# ", "## ", "> ", "[ ] ", "[x] ", one after another:
// "> - [ ] ") stand before its sentence, not in it: they come back as
// written, where they stood, and the text after them starts a sentence.
// Code that starts a block and ends its line (a fenced or an indented block
// of code) stands between sentences too, as written.
// Sentences longer than kMaxSentenceBytes are cut into pieces
// (long_sentences.h).
#ifndef TRANSLATING_NATIVE_APP_DICTIONARY_TEXT_RULES_TEXT_SENTENCES_H_
#define TRANSLATING_NATIVE_APP_DICTIONARY_TEXT_RULES_TEXT_SENTENCES_H_

#include <cstddef>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "absl/types/span.h"
#include "i18n/languages/language.pb.h"

namespace translating {
namespace native_app {
namespace mergeddict {

// The sentences of a text, and what stands around them in the translation.
struct TextSentences {
  // Views into the text, in order, none empty and none overlapping another.
  std::vector<absl::string_view> sentences;
  // joints[k] goes before the translation of sentence k, joints[n] after the
  // last: the text between two sentences as it stood (white space, line
  // breaks, block tags, line marks), or a single space where nothing did
  // (and where white space stood between the pieces of a cut sentence);
  // before the first and after the last, the text's own leading and
  // trailing text. A text without sentences has one joint: itself, or
  // nothing when it is white space alone.
  std::vector<std::string> joints;

  // Appends the translations of the sentences from `begin` on (one each,
  // as many as given), each after its joint; after the text's last sentence
  // its last joint.
  void AppendJoined(absl::Span<const std::string> translations, size_t begin,
                    std::string* out) const;

  // Cuts each sentence too long to translate whole into pieces, joined by a
  // space where white space stood between them (long_sentences.h);
  // `language` is the sentences' language code.
  void CutLongSentences(absl::string_view language);
};

// The sentences of `text` (UTF-8): with `split_sentences`, one per sentence
// the splitter finds for `language` in each block of the text (see above),
// else the whole text; either way cut where too long.
TextSentences SplitTextIntoSentences(absl::string_view text,
                                     i18n::languages::Language language,
                                     bool split_sentences);

// The length of the line mark at `at` (see above; with the white space
// after it), or 0: a list item's bullet ("* ", "- ", "+ ", "• "), an
// ordered item's number of up to nine digits with "." or ")" ("1. ",
// "12) "), a heading's one to six "#" ("## "), a quotation's ">" (with a
// space after it, if any) and a task's box ("[ ] ", "[x] ", "[X] "). All but
// the quotation's want a space or a tab after them.
size_t LineMarkLength(absl::string_view text, size_t at);

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating

#endif  // TRANSLATING_NATIVE_APP_DICTIONARY_TEXT_RULES_TEXT_SENTENCES_H_
