// The Chinese and Japanese strategy: text without spaces between words,
// walked one character at a time.

#include <unicode/uchar.h>

#include "absl/flags/flag.h"
#include "news/repository/punctuation_mapper.h"
#include "translate/lib/sentence_splitter/sentence_splitter.h"
#include "util/utf8/unilib.h"

namespace translate {
namespace sentence_splitter {
namespace {

constexpr int32_t kLeftCornerBracket = 0x300C;
constexpr int32_t kRightCornerBracket = 0x300D;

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
  const char* const data = text.data();
  const int size = static_cast<int>(text.size());

  int start = 0;           // of the current sentence
  int characters = 0;      // in the current sentence, up to the current one
  bool in_quote = false;
  int parentheses = 0;
  // The previous character (-1 after a cut) with its canonical form, and
  // whether it is an end marker.
  int32_t previous = -1;
  char previous_canonical = 0;
  bool previous_ends = false;

  int pos = 0;
  while (pos < size) {
    char32 c;
    const int next = pos + UniLib::DecodeStrict(data + pos, size - pos, &c);
    // The canonical form when it is one ASCII byte, else 0.
    const char canonical = news::repository::PunctuationMapper::MapToAscii(c);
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
      } else if (c == kLeftCornerBracket) {
        in_quote = true;
      } else if (c == kRightCornerBracket) {
        closes = in_quote;
        in_quote = false;
      }
    }

    // Every Chinese end marker maps to one of . ! ? (checked by a test),
    // so other characters skip the set.
    const bool ends =
        (canonical == '.' || canonical == '!' || canonical == '?') &&
        EndsChineseSentence(c);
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
      // The canonical form of a digit is the digit itself.
      const bool previous_digit =
          previous_canonical != 0
              ? previous_canonical >= '0' && previous_canonical <= '9'
              : previous >= 0 && u_isdigit(previous);
      if (cut && previous_digit && next < size) {
        char32 following;
        UniLib::DecodeStrict(data + next, size - next, &following);
        // Between two digits, as in a decimal number.
        if (u_isdigit(following)) cut = false;
      }
      if (cut) {
        out->emplace_back(next - start, kSentenceText);
        int skip = next;
        while (skip < size && IsAsciiWhitespace(data[skip]) &&
               !(keep_newlines && data[skip] == '\n')) {
          ++skip;
        }
        if (skip > next) out->emplace_back(skip - next, kBetweenSentences);
        start = skip;
        characters = 0;
        previous = -1;
        previous_canonical = 0;
        previous_ends = false;
        pos = skip;
        continue;
      }
    }
    previous = c;
    previous_canonical = canonical;
    previous_ends = ends;
    pos = next;
  }
  if (start < size) out->emplace_back(size - start, kSentenceText);
}

}  // namespace sentence_splitter
}  // namespace translate
