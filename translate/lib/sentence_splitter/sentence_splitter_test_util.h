// Helpers of the sentence-splitter tests: ranges written as one string in
// which each sentence stands between "<" and ">" and the text between
// sentences stands bare, e.g. "<Mr. Smith came.> <He left.>".

#ifndef TRANSLATE_LIB_SENTENCE_SPLITTER_SENTENCE_SPLITTER_TEST_UTIL_H_
#define TRANSLATE_LIB_SENTENCE_SPLITTER_SENTENCE_SPLITTER_TEST_UTIL_H_

#include <string>
#include <vector>

#include "absl/strings/str_cat.h"
#include "absl/strings/string_view.h"
#include "translate/lib/sentence_splitter/sentence_splitter.h"

namespace translate {
namespace sentence_splitter {

// The ranges over `text` in the marked-up form; a range past the end of
// the text is written as "!overrun" and an uncovered rest as "!rest".
inline std::string Render(absl::string_view text,
                          const std::vector<SentenceSplitter::Range>& ranges) {
  std::string result;
  size_t pos = 0;
  for (const SentenceSplitter::Range& range : ranges) {
    if (pos + range.first > text.size()) return result + "!overrun";
    const absl::string_view piece = text.substr(pos, range.first);
    if (range.second == SentenceSplitter::kSentenceText) {
      absl::StrAppend(&result, "<", piece, ">");
    } else {
      absl::StrAppend(&result, piece);
    }
    pos += range.first;
  }
  if (pos != text.size()) result += "!rest";
  return result;
}

}  // namespace sentence_splitter
}  // namespace translate

#endif  // TRANSLATE_LIB_SENTENCE_SPLITTER_SENTENCE_SPLITTER_TEST_UTIL_H_
