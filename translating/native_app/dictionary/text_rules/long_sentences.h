// Sentences too long to translate whole. A path's work on a sentence
// compares its words and spans with one another in places (the reordering
// model's moves over a run of short words grow with the square of their
// number), its memory per byte is large (the preprocessing keeps a token of
// some hundred bytes for every sign, the neural model's working memory
// grows with its input), and the dictionary gives no candidates to words
// past the 65,536th; so a sentence longer than kMaxSentenceBytes is
// translated as pieces of at most that many bytes (but for a longer span of
// code or markup, which is a piece of its own and comes back as written),
// each as a sentence of its own, and their translations are joined again. Real sentences are shorter:
// only text without sentence ends or line breaks (a run of markup, a dump, a
// joined list, a paragraph of some 170 words without a period) is cut.
#ifndef TRANSLATING_NATIVE_APP_DICTIONARY_TEXT_RULES_LONG_SENTENCES_H_
#define TRANSLATING_NATIVE_APP_DICTIONARY_TEXT_RULES_LONG_SENTENCES_H_

#include <cstddef>
#include <vector>

#include "absl/strings/string_view.h"

namespace translating {
namespace native_app {
namespace mergeddict {

constexpr size_t kMaxSentenceBytes = 1024;

struct SentencePiece {
  absl::string_view text;
  // Whether white space stood between the piece and the one before it.
  bool after_space;
};

// `sentence` (UTF-8) in pieces of at most `max_bytes` bytes (at least 4),
// in order: the whole sentence when it is no longer. The pieces with the
// white space between them make the sentence: the white space at a cut
// belongs to neither piece. No cut falls inside a protected span
// (protected_spans.h) but a name: a span longer than `max_bytes` (a block of
// code) is a piece of its own, which holds nothing to translate.
//
// Each piece is translated alone, so a cut goes where the sentence's parts
// stand apart: where a clause ends (after a comma, a semicolon or a colon,
// before a word that joins clauses in `language`: "and", "or", as ICU's
// list patterns for the language write them; none without a language),
// near the point that makes the pieces about even (the text between long
// spans is shared out evenly among as few pieces as it needs), never so
// that a piece holds only one or two words where the sentence has words
// enough; else at the white space nearest that point, else between a word
// and another character, else anywhere; never inside a character or before
// a combining mark or a joined emoji. Its work is linear in the sentence's
// length.
std::vector<SentencePiece> CutLongSentence(absl::string_view sentence,
                                           size_t max_bytes = kMaxSentenceBytes,
                                           absl::string_view language = {});

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating

#endif  // TRANSLATING_NATIVE_APP_DICTIONARY_TEXT_RULES_LONG_SENTENCES_H_
