// The space-and-abbreviation strategy: for scripts that separate words by
// white space.

#include "absl/flags/flag.h"
#include "absl/strings/str_split.h"
#include "glog/logging.h"
#include "i18n/utf8/encoding_utils.h"
#include "nlp/preproc/upp2/utf8_whitespace_delimiter.h"
#include "re2/re2.h"
#include "translate/lib/sentence_splitter/sentence_splitter.h"

namespace translate {
namespace sentence_splitter {
namespace {

constexpr absl::string_view kEllipsis = "\u2026";

bool FullMatch(absl::string_view word, const RE2& pattern) {
  return RE2::FullMatch(re2::StringPiece(word.data(), word.size()), pattern);
}

// One ASCII capital and a full stop.
const RE2& InitialPattern() {
  static const RE2* const pattern = new RE2(R"([A-Z]\.)");
  return *pattern;
}

// Digits and a full stop.
const RE2& OrdinalPattern() {
  static const RE2* const pattern = new RE2(R"(\d+\.)");
  return *pattern;
}

}  // namespace

std::vector<absl::string_view>
SentenceSplitter::SplitKoreanWordsOnNonSpaceDelimiters(
    const std::vector<absl::string_view>& words) {
  std::vector<absl::string_view> result;
  result.reserve(words.size());
  for (absl::string_view word : words) {
    size_t start = 0;
    for (size_t found = word.find(kEllipsis); found != absl::string_view::npos;
         found = word.find(kEllipsis, start)) {
      const size_t end = found + kEllipsis.size();
      result.push_back(word.substr(start, end - start));
      start = end;
    }
    // The piece after the last ellipsis; a word that ends in one leaves
    // nothing here.
    if (start < word.size()) result.push_back(word.substr(start));
  }
  return result;
}

void SentenceSplitter::BreakTextImpl_SpaceAbbreviation(
    const SentenceSplitterOptions& options, absl::string_view text,
    Language language, std::vector<Range>* out) {
  InitOnce();
  VLOG(1) << "input_text: " << text;
  const int long_sentence_limit = LongSentenceLimit();
  const bool track_quotes =
      !absl::GetFlag(FLAGS_break_sentence_inside_quotes_and_parentheses);
  const bool avoid_break_after_ordinals =
      absl::GetFlag(FLAGS_avoid_break_after_ordinals);
  const bool korean = language == i18n::languages::KOREAN;

  // The current sentence is text[start, start + length); length 0 means no
  // sentence. Its character count is kept up to `counted_end`.
  size_t start = 0;
  size_t length = 0;
  size_t counted_end = 0;
  int characters = 0;
  int parentheses = 0;
  bool in_quote = false;
  // End of the last range written to `out`.
  size_t written = 0;
  bool any_sentence = false;

  auto emit_sentence = [&]() {
    if (start > written) {
      out->emplace_back(start - written, kBetweenSentences);
      VLOG(2) << "'" << text.substr(written, start - written) << "'";
    }
    out->emplace_back(length, kSentenceText);
    VLOG(2) << "'" << text.substr(start, length) << "'";
    written = start + length;
    any_sentence = true;
  };

  auto process = [&](absl::string_view word) {
    const size_t word_start = word.data() - text.data();
    const size_t word_end = word_start + word.size();
    const bool first_word = length == 0;
    if (first_word) {
      start = word_start;
      counted_end = word_start;
      characters = 0;
    }
    length = word_end - start;
    VLOG(1) << "Word: '" << word << "'";
    VLOG(1) << "Sent: '" << text.substr(start, length) << "'";

    if (track_quotes) {
      for (char c : word) {
        if (c == '"') {
          in_quote = !in_quote;
        } else if (c == '(') {
          ++parentheses;
        } else if (c == ')' && parentheses > 0) {
          --parentheses;
        }
      }
    }

    // The last three characters: c1 c2 c3, c3 last; missing ones empty.
    absl::string_view chars[3];
    const char* end = word.data() + word.size();
    for (int i = 2; i >= 0 && end > word.data(); --i) {
      const char* begin =
          EncodingUtils::BackUpOneUTF8Character(word.data(), end);
      chars[i] = absl::string_view(begin, end - begin);
      end = begin;
    }
    CHECK(!chars[2].empty()) << "!chars.empty()";
    const absl::string_view c1 = chars[0], c2 = chars[1], c3 = chars[2];

    bool do_break = false;
    if (HasCitation(word) && !in_quote && parentheses == 0) {
      do_break = true;
    } else if (IsSentenceEnd(c2, c3, language)) {
      VLOG(1) << "Found potential sent-end symbol: '" << word << "'";
      characters += EncodingUtils::UTF8StrLen(
          text.substr(counted_end, word_end - counted_end));
      counted_end = word_end;
      if (characters >= long_sentence_limit) {
        in_quote = false;
        parentheses = 0;
      }
      bool ordinal = FullMatch(word, OrdinalPattern());
      if (!avoid_break_after_ordinals) {
        ordinal = ordinal && (LanguageHasOrdinalPeriod(language) || first_word);
      }
      if (parentheses > 0 || in_quote) {
        do_break = false;
      } else if (IsAbbreviation(language, word)) {
        do_break = false;
      } else if (ordinal || FullMatch(word, InitialPattern())) {
        do_break = false;
      } else {
        do_break = true;
      }
    } else if (!c2.empty() && IsSentenceEnd(c1, c2, language)) {
      // The mark is the last character but one, before a closing quote.
      if (parentheses > 0) {
        do_break = false;
      } else if (!in_quote && word.back() == '"') {
        do_break = true;
      } else {
        do_break = IsQuoteEndMarker(c3);
      }
    }

    if (do_break) {
      VLOG(1) << "Break point: '" << text.substr(start, length) << "'";
      emit_sentence();
      length = 0;
      parentheses = 0;
    }
  };

  // Words are the runs of non-white-space; with keep_newlines each LF
  // inside a run is a word of its own, and Korean words are cut after each
  // ellipsis.
  auto process_piece = [&](absl::string_view piece) {
    if (!korean) {
      process(piece);
      return;
    }
    for (absl::string_view korean_word :
         SplitKoreanWordsOnNonSpaceDelimiters({piece})) {
      process(korean_word);
    }
  };
  for (absl::string_view word : absl::StrSplit(
           text, nlp::upp2::UTF8WhitespaceDelimiter(options.keep_newlines),
           absl::SkipEmpty())) {
    if (!options.keep_newlines) {
      process_piece(word);
      continue;
    }
    size_t piece_start = 0;
    for (size_t lf = word.find('\n'); lf != absl::string_view::npos;
         lf = word.find('\n', piece_start)) {
      if (lf > piece_start) {
        process_piece(word.substr(piece_start, lf - piece_start));
      }
      process_piece(word.substr(lf, 1));
      piece_start = lf + 1;
    }
    if (piece_start < word.size()) process_piece(word.substr(piece_start));
  }

  if (length > 0) emit_sentence();
  // No word, no range: the caller covers the text as between sentences.
  if (!any_sentence) return;
  if (written < text.size()) {
    out->emplace_back(text.size() - written, kBetweenSentences);
    VLOG(2) << "'" << text.substr(written) << "'";
  }
}

}  // namespace sentence_splitter
}  // namespace translate
