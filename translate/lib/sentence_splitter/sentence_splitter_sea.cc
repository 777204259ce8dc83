// The South-East-Asian strategy: Thai, Lao, Khmer and Myanmar text, where a
// space may end a sentence.

#include "absl/strings/str_split.h"
#include "glog/logging.h"
#include "nlp/preproc/internal/thai_sentence_breaker.h"
#include "translate/lib/sentence_splitter/sentence_splitter.h"
#include "util/utf8/unilib.h"

namespace translate {
namespace sentence_splitter {

// Cuts the text into chunks at separators, then grows each sentence chunk by chunk until the
// breaker accepts a boundary. Separators within a sentence stay in its range; those before,
// between and after sentences get ranges of their own. Two separators, a 51-byte chunk and two
// separators give lengths 2, 51 and 2.
void SentenceSplitter::BreakTextImpl_SEALanguages(
    const SentenceSplitterOptions& options, absl::string_view text,
    std::vector<Range>* out) {
  InitOnce();
  // The breaker keeps no state between calls.
  static const ThaiSentenceBreaker* const breaker = new ThaiSentenceBreaker;
  const char* separators = options.keep_newlines ? " \t\r" : " \t\r\n";
  // The chunks are views into the text, which the pointer subtraction in offset relies on;
  // SkipEmpty makes a run of separators act as one.
  const std::vector<absl::string_view> chunks =
      absl::StrSplit(text, absl::ByAnyChar(separators), absl::SkipEmpty());
  std::vector<bool> sea(chunks.size());
  for (size_t j = 0; j < chunks.size(); ++j) sea[j] = ContainsSEAText(chunks[j]);
  // Most texts are all interchange-valid: their chunks need no copies.
  const bool valid = UniLib::SpanInterchangeValid(text.data(), text.size()) ==
                     static_cast<int>(text.size());

  size_t appended = 0;
  auto append = [out, &appended](size_t length, RangeType type) {
    out->emplace_back(length, type);
    appended += length;
  };
  auto offset = [text](absl::string_view chunk) {
    return static_cast<size_t>(chunk.data() - text.data());
  };

  size_t pos = 0;
  size_t k = 0;
  while (k < chunks.size()) {
    const size_t sentence_start = offset(chunks[k]);
    if (sentence_start > pos) append(sentence_start - pos, kBetweenSentences);
    // Without an accepted boundary, the sentence takes all remaining chunks.
    size_t last = chunks.size() - 1;
    for (size_t j = k; j + 1 < chunks.size(); ++j) {
      // A pair with no South-East-Asian letters on either side never reaches the breaker, so Latin
      // text is not cut here.
      if ((sea[j] || sea[j + 1]) &&
          (valid ? breaker->ShouldBeBrokenValid(chunks[j], chunks[j + 1],
                                                "noneshort")
                 : breaker->ShouldBeBroken(chunks[j], chunks[j + 1],
                                           "noneshort"))) {
        last = j;
        break;
      }
    }
    const size_t sentence_end = offset(chunks[last]) + chunks[last].size();
    append(sentence_end - sentence_start, kSentenceText);
    pos = sentence_end;
    // Resuming after the boundary means no pair is judged twice.
    k = last + 1;
  }
  // Also covers a text made only of separators.
  if (pos < text.size()) append(text.size() - pos, kBetweenSentences);
  CHECK_EQ(appended, text.size())
      << "len == input_text.size(): the ranges do not cover the text";
}

}  // namespace sentence_splitter
}  // namespace translate
