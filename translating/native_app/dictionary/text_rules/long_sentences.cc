#include "translating/native_app/dictionary/text_rules/long_sentences.h"

#include <glog/logging.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <unicode/listformatter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <tuple>

#include "absl/strings/ascii.h"
#include "absl/strings/match.h"
#include "translating/native_app/dictionary/text_rules/protected_spans.h"
#include "util/thread/made_once_per_key.h"

namespace translating {
namespace native_app {
namespace mergeddict {
namespace {

bool IsBlank(char c) { return absl::ascii_isspace(static_cast<unsigned char>(c)); }

// Letters, digits and every byte of a multi-byte character.
bool IsWordPartByte(char c) {
  return absl::ascii_isalnum(static_cast<unsigned char>(c)) || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// Whether the character at `at` continues the one before it: a combining
// mark, a joiner or what follows a joiner.
bool ContinuesCharacter(absl::string_view text, size_t at) {
  if (at >= 3 && text.substr(at - 3, 3) == "\u200D") return true;
  if (static_cast<unsigned char>(text[at]) < 0x80) return false;
  int32_t i = static_cast<int32_t>(at);
  UChar32 c;
  U8_NEXT_OR_FFFD(text.data(), i, static_cast<int32_t>(text.size()), c);
  const int32_t kind = u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK);
  return kind == U_GCB_EXTEND || kind == U_GCB_ZWJ || kind == U_GCB_SPACING_MARK;
}

// How good a cut before `at` is, from -2 (inside a character's bytes) and
// -1 (before a combining mark or a joined character) to 4, the best.
int CutScore(absl::string_view text, size_t at) {
  if (U8_IS_TRAIL(static_cast<unsigned char>(text[at]))) return -2;
  if (ContinuesCharacter(text, at)) return -1;
  const char before = text[at - 1];
  const char after = text[at];
  if (IsBlank(before) || IsBlank(after)) return 4;
  return IsWordPartByte(before) && IsWordPartByte(after) ? 2 : 3;
}

// Words of `language` that join clauses ("and", "or"; "y", "o"), in small
// letters: the words between the items of ICU's patterns for lists of two,
// where they are words. Made once per language and kept for the process.
const std::vector<std::string>& JoiningWordsOf(absl::string_view language) {
  static auto* const made = new ::util::MadeOncePerKey<std::vector<std::string>>();
  return made->Get(language, [](const std::string& language) {
    std::vector<std::string> words;
    if (language.empty()) return words;
    const icu::Locale locale(language.c_str());
    for (const UListFormatterType type : {ULISTFMT_TYPE_AND, ULISTFMT_TYPE_OR}) {
      UErrorCode status = U_ZERO_ERROR;
      const std::unique_ptr<icu::ListFormatter> format(
          icu::ListFormatter::createInstance(locale, type, ULISTFMT_WIDTH_WIDE, status));
      if (U_FAILURE(status) || format == nullptr) continue;
      // Two items of the private use area, which no pattern writes.
      const icu::UnicodeString items[] = {icu::UnicodeString(static_cast<UChar32>(0xE000)),
                                          icu::UnicodeString(static_cast<UChar32>(0xE001))};
      icu::UnicodeString joined;
      format->format(items, 2, joined, status);
      const int32_t first = joined.indexOf(static_cast<UChar>(0xE000));
      const int32_t second = joined.indexOf(static_cast<UChar>(0xE001));
      if (U_FAILURE(status) || first < 0 || second <= first) continue;
      icu::UnicodeString word = joined.tempSubStringBetween(first + 1, second);
      word.trim().toLower(locale);
      bool letters = !word.isEmpty();
      for (int32_t i = 0; i < word.length() && letters; i = word.moveIndex32(i, 1)) {
        letters = u_isalpha(word.char32At(i));
      }
      std::string utf8;
      if (letters) word.toUTF8String(utf8);
      if (letters && std::find(words.begin(), words.end(), utf8) == words.end()) {
        words.push_back(std::move(utf8));
      }
    }
    return words;
  });
}

// Whether a clause ends before `at`: a comma, a semicolon or a colon with
// white space after it, or one of their wide forms, which the scripts
// written without spaces write.
bool ClauseEndsBefore(absl::string_view text, size_t at) {
  const absl::string_view before = text.substr(0, at);
  if (at < text.size() && IsBlank(text[at]) && !before.empty() &&
      (before.back() == ',' || before.back() == ';' || before.back() == ':')) {
    return true;
  }
  for (const absl::string_view mark : {"\u060C", "\u061B", "\u3001", "\uFF0C", "\uFF1A",
                                       "\uFF1B"}) {
    if (absl::EndsWith(before, mark)) return true;
  }
  return false;
}

// Whether a word of `joining` (in small letters, by the rules of `locale`)
// starts at `at`, after white space and before white space, in whatever
// letters it is written ("Y", "ΚΑΙ", "Или").
bool StartsJoiningWord(absl::string_view text, size_t at, const std::vector<std::string>& joining,
                       const icu::Locale& locale) {
  if (joining.empty() || at == 0 || at >= text.size() || !IsBlank(text[at - 1]) ||
      IsBlank(text[at])) {
    return false;
  }
  size_t end = at;
  while (end < text.size() && !IsBlank(text[end]) && end - at < 16) ++end;
  if (end == text.size() || !IsBlank(text[end])) return false;
  const std::string word = LowerCase(text.substr(at, end - at), locale);
  return std::find(joining.begin(), joining.end(), word) != joining.end();
}

// A piece's fewest words where the text has words enough: a piece of one or
// two words is translated without the words that give them their sense.
constexpr int kFewestWords = 3;

// How good a cut is; the greater the better, field by field.
struct CutRank {
  int score;       // CutScore
  bool words;      // no piece of fewer than kFewestWords words on either side
  bool even;       // near the even share, and leaving no more pieces
  int clause;      // 2: a clause ends; 1: before a joining word; 0
  int64_t nearness;  // minus the distance to the even share

  bool operator>(const CutRank& o) const {
    return std::tie(score, words, even, clause, nearness) >
           std::tie(o.score, o.words, o.even, o.clause, o.nearness);
  }
};

}  // namespace

std::vector<SentencePiece> CutLongSentence(absl::string_view sentence, size_t max_bytes,
                                           absl::string_view language) {
  CHECK(max_bytes >= 4) << "a piece holds a character of four bytes";
  if (sentence.size() <= max_bytes) return {{sentence, false}};
  // The spans no cut may fall into (names may be cut: a name's words are
  // translated as written on either side), and of them those longer than a
  // piece.
  std::vector<ProtectedSpan> spans;
  std::vector<size_t> long_spans;
  for (const ProtectedSpan& span : FindProtectedSpans(sentence)) {
    if (span.kind == SpanKind::kName) continue;
    if (span.end - span.begin > max_bytes) long_spans.push_back(spans.size());
    spans.push_back(span);
  }
  const std::vector<std::string>& joining = JoiningWordsOf(language);
  const icu::Locale locale(std::string(language).c_str());
  std::vector<SentencePiece> pieces;
  bool after_space = false;
  size_t begin = 0;
  // The first span, and the first long one, that end after `begin`.
  size_t next = 0;
  size_t next_long = 0;
  // word_starts[i]: the words that start in the sentence from `begin` to
  // `begin + i`.
  std::vector<int> word_starts;
  while (begin < sentence.size()) {
    if (sentence.size() - begin <= max_bytes) {
      pieces.push_back({sentence.substr(begin), after_space});
      break;
    }
    while (next < spans.size() && spans[next].end <= begin) ++next;
    while (next_long < long_spans.size() && spans[long_spans[next_long]].end <= begin) {
      ++next_long;
    }
    // The text up to the next long span, shared out among pieces.
    const size_t stretch_end =
        next_long < long_spans.size() ? spans[long_spans[next_long]].begin : sentence.size();
    size_t cut = begin;
    if (stretch_end <= begin) {
      // A span longer than a piece is a piece of its own: it holds nothing
      // to translate, and comes back as written.
      cut = spans[long_spans[next_long]].end;
    } else if (stretch_end - begin <= max_bytes) {
      cut = stretch_end;
    } else {
      const size_t stretch = stretch_end - begin;
      const size_t count = (stretch + max_bytes - 1) / max_bytes;
      const size_t share = (stretch + count - 1) / count;
      const size_t target = begin + share;
      // A cut before this leaves more than `count - 1` pieces' worth.
      const size_t fewest_pieces_from = stretch_end - (count - 1) * max_bytes;
      const size_t even_from = std::max(fewest_pieces_from, target - share / 4);
      const size_t even_to = target + share / 4;
      const size_t limit = begin + max_bytes;
      // The words of the piece and of what follows it, up to the stretch's
      // end when that could be the last piece.
      const size_t counted_end = std::min(stretch_end, limit + max_bytes);
      word_starts.assign(counted_end - begin + 1, 0);
      for (size_t at = begin; at < counted_end; ++at) {
        const bool starts =
            !IsBlank(sentence[at]) && (at == begin || IsBlank(sentence[at - 1]));
        word_starts[at - begin + 1] = word_starts[at - begin] + (starts ? 1 : 0);
      }
      const auto words = [&](size_t from, size_t to) {
        const bool inside_word =
            from < to && from > begin && !IsBlank(sentence[from]) && !IsBlank(sentence[from - 1]);
        return word_starts[to - begin] - word_starts[from - begin] + (inside_word ? 1 : 0);
      };
      // The spans from `span` on start at or after the position looked at.
      size_t span = next;
      while (span < spans.size() && spans[span].begin < limit) ++span;
      CutRank best{-3, false, false, 0, 0};
      for (size_t at = limit; at > begin; --at) {
        while (span > next && spans[span - 1].begin >= at) --span;
        if (span > next && spans[span - 1].end > at) {
          // Inside a span: the next position to look at is its start.
          at = std::max(spans[span - 1].begin, begin) + 1;
          continue;
        }
        CutRank rank;
        rank.score = CutScore(sentence, at);
        rank.words = words(begin, at) >= kFewestWords &&
                     (stretch_end - at > max_bytes || words(at, stretch_end) >= kFewestWords);
        rank.even = even_from <= at && at <= even_to;
        rank.clause = ClauseEndsBefore(sentence, at)                     ? 2
                      : StartsJoiningWord(sentence, at, joining, locale) ? 1
                                                                         : 0;
        rank.nearness = -std::abs(static_cast<int64_t>(at) - static_cast<int64_t>(target));
        if (rank > best) {
          best = rank;
          cut = at;
        }
      }
      // Every position is inside a span that starts at `begin` or before
      // it: the span is the piece.
      if (cut == begin) cut = spans[next].end;
    }
    size_t end = cut;
    while (end > begin && IsBlank(sentence[end - 1])) --end;
    pieces.push_back({sentence.substr(begin, end - begin), after_space});
    begin = cut;
    while (begin < sentence.size() && IsBlank(sentence[begin])) ++begin;
    after_space = end < begin;
  }
  return pieces;
}

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating
