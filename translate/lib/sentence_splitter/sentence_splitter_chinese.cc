// The Chinese and Japanese strategy: text without spaces between words,
// walked one character at a time.

#include <algorithm>

#include "absl/flags/flag.h"
#include "news/repository/punctuation_mapper.h"
#include "translate/lib/sentence_splitter/sentence_splitter.h"
#include "util/utf8/unilib.h"

namespace translate {
namespace sentence_splitter {
namespace {

constexpr absl::string_view kLeftCornerBracket = "\u300C";
constexpr absl::string_view kRightCornerBracket = "\u300D";

// Byte length of the character at `pos` (the text is well-formed UTF-8;
// never past the end).
size_t CharLength(absl::string_view text, size_t pos) {
  return std::min<size_t>(
      UniLib::LeadByteLength(static_cast<unsigned char>(text[pos])),
      text.size() - pos);
}

// Space, TAB, LF, VT, FF and CR.
bool IsAsciiWhitespace(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

}  // namespace

void SentenceSplitter::BreakTextImpl_Chinese(
    const SentenceSplitterOptions& options, absl::string_view text,
    std::vector<Range>* out) {
  InitOnce();
  const int long_sentence_limit = LongSentenceLimit();
  const bool track_quotes =
      !absl::GetFlag(FLAGS_break_sentence_inside_quotes_and_parentheses);
  const bool keep_newlines = options.keep_newlines;

  size_t start = 0;        // of the current sentence
  int characters = 0;      // in the current sentence, up to the current one
  bool in_quote = false;
  int parentheses = 0;
  std::string previous;    // canonical form of the previous character
  bool previous_ends = false;  // the previous character is an end marker

  size_t pos = 0;
  while (pos < text.size()) {
    const size_t length = CharLength(text, pos);
    const size_t next = pos + length;
    const std::string c(text.substr(pos, length));
    const std::string& mapped =
        news::repository::PunctuationMapper::MapPunctuation(c);
    // The canonical form when it is one ASCII byte, else 0.
    const char canonical = mapped.size() == 1 ? mapped[0] : 0;
    ++characters;

    // Whether this character closed the quotation or the outermost
    // parenthesis.
    bool closes = false;
    if (track_quotes) {
      if (canonical == '(') {
        ++parentheses;
      } else if (canonical == ')') {
        if (parentheses > 0) {
          --parentheses;
          closes = parentheses == 0;
        }
      } else if (canonical == '"') {
        in_quote = !in_quote;
        closes = !in_quote;
      } else if (absl::string_view(c) == kLeftCornerBracket) {
        in_quote = true;
      } else if (absl::string_view(c) == kRightCornerBracket) {
        closes = in_quote;
        in_quote = false;
      }
    }

    // Every Chinese end marker maps to one of . ! ? (checked by a test),
    // so other characters skip the set.
    const bool ends =
        (canonical == '.' || canonical == '!' || canonical == '?') &&
        sent_end_markers_Chinese_->contains(c);
    // An end marker inside a quotation does not cut, but the quote or
    // parenthesis that closes right after it ends the sentence.
    const bool closes_after_end =
        closes && previous_ends && !in_quote && parentheses == 0;
    if (ends || closes_after_end) {
      if (characters >= long_sentence_limit) {
        in_quote = false;
        parentheses = 0;
      }
      bool cut = !in_quote && parentheses == 0;
      if (cut && next < text.size() &&
          numbers_->contains(text.substr(next, CharLength(text, next))) &&
          numbers_->contains(previous)) {
        cut = false;  // between two digits, as in a decimal number
      }
      if (cut) {
        out->emplace_back(next - start, kSentenceText);
        size_t skip = next;
        while (skip < text.size() && IsAsciiWhitespace(text[skip]) &&
               !(keep_newlines && text[skip] == '\n')) {
          ++skip;
        }
        if (skip > next) out->emplace_back(skip - next, kBetweenSentences);
        start = skip;
        characters = 0;
        previous.clear();
        previous_ends = false;
        pos = skip;
        continue;
      }
    }
    previous = mapped;
    previous_ends = ends;
    pos = next;
  }
  if (start < text.size()) {
    out->emplace_back(text.size() - start, kSentenceText);
  }
}

}  // namespace sentence_splitter
}  // namespace translate
