// The space-and-abbreviation strategy: for scripts that separate words by
// white space.

#include <algorithm>
#include <bitset>
#include <cstddef>

#include <unicode/uniset.h>

#include "absl/flags/flag.h"
#include "glog/logging.h"
#include "i18n/utf8/encoding_utils.h"
#include "i18n/utils/unicode_set.h"
#include "nlp/preproc/upp2/utf8_whitespace_delimiter.h"
#include "translate/lib/sentence_splitter/sentence_splitter.h"
#include "util/utf8/unilib.h"

namespace translate {
namespace sentence_splitter {
namespace {

constexpr absl::string_view kEllipsis = "\u2026";

// The code point of the character that ends at *end (after `begin`);
// moves *end to its start.
inline int32_t DecodeLast(const char* begin, const char** end) {
  const unsigned char last = (*end)[-1];
  if (last < 0x80) {
    --*end;
    return last;
  }
  char32 c;
  *end -= UniLib::DecodeStrictBackward(begin, *end - begin, &c);
  return c;
}

// The white space that separates words: the sets of
// nlp::upp2::UTF8WhitespaceDelimiter, with a table of the bytes that are
// white space (ASCII) or may begin a white-space character (lead bytes).
struct WhitespaceTable {
  const i18n_utils::UnicodeSet* set = nullptr;
  std::bitset<256> starts;
};

const WhitespaceTable& Whitespace(bool keep_newlines) {
  static const WhitespaceTable* const tables = [] {
    auto* t = new WhitespaceTable[2];
    t[0].set = i18n_utils::Whitespace();
    t[1].set = nlp::upp2::WhitespaceNoNewline();
    for (int i = 0; i < 2; ++i) {
      const icu::UnicodeSet& set = t[i].set->icu_set();
      CHECK(!set.hasStrings()) << "white space of whole characters only";
      for (int32_t r = 0; r < set.getRangeCount(); ++r) {
        for (UChar32 c = set.getRangeStart(r); c <= set.getRangeEnd(r); ++c) {
          char bytes[4];
          UniLib::EncodeUTF8Char(c, bytes);
          t[i].starts.set(static_cast<unsigned char>(bytes[0]));
        }
      }
    }
    return t;
  }();
  return tables[keep_newlines ? 1 : 0];
}

// Calls visit(word) for each maximal run of characters outside the white
// space of `text` (well-formed UTF-8): the pieces that absl::StrSplit with
// UTF8WhitespaceDelimiter(keep_newlines) and SkipEmpty gives.
template <typename Visit>
void ForEachWord(absl::string_view text, bool keep_newlines, Visit visit) {
  const WhitespaceTable& whitespace = Whitespace(keep_newlines);
  const char* p = text.data();
  const char* const end = p + text.size();
  const char* word = nullptr;  // start of the current word
  while (p < end) {
    const unsigned char c = *p;
    int length = 1;
    bool space = whitespace.starts[c];
    if (c >= 0x80 && space) {
      char32 code_point;
      length = UniLib::DecodeStrict(p, end - p, &code_point);
      space = whitespace.set->HoldsFor(code_point);
    } else if (c >= 0x80) {
      length = static_cast<int>(
          std::min<std::ptrdiff_t>(UniLib::LeadByteLength(c), end - p));
    }
    if (!space) {
      if (word == nullptr) word = p;
    } else if (word != nullptr) {
      visit(absl::string_view(word, p - word));
      word = nullptr;
    }
    p += length;
  }
  if (word != nullptr) visit(absl::string_view(word, end - word));
}

// One ASCII capital and a full stop.
bool IsInitial(absl::string_view word) {
  return word.size() == 2 && word[0] >= 'A' && word[0] <= 'Z' &&
         word[1] == '.';
}

// ASCII digits and a full stop.
bool IsOrdinal(absl::string_view word) {
  if (word.size() < 2 || word.back() != '.') return false;
  for (size_t i = 0; i + 1 < word.size(); ++i) {
    if (word[i] < '0' || word[i] > '9') return false;
  }
  return true;
}

// Whether the word ends with a character reference ("&amp;", "&#233;",
// "R&amp;D&#59;"): its semicolon belongs to the reference.
bool EndsWithCharacterReference(absl::string_view word) {
  if (word.empty() || word.back() != ';') return false;
  const size_t amp = word.rfind('&');
  if (amp == absl::string_view::npos) return false;
  absl::string_view name = word.substr(amp + 1, word.size() - amp - 2);
  if (name.empty() || name.size() > 32) return false;
  if (name[0] == '#') {
    name.remove_prefix(1);
    const bool hex = !name.empty() && (name[0] == 'x' || name[0] == 'X');
    if (hex) name.remove_prefix(1);
    if (name.empty()) return false;
    for (char c : name) {
      const bool digit = c >= '0' && c <= '9';
      const bool hex_letter = (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
      if (!digit && !(hex && hex_letter)) return false;
    }
    return true;
  }
  const auto is_letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!is_letter(name[0])) return false;
  for (char c : name) {
    if (!is_letter(c) && !(c >= '0' && c <= '9')) return false;
  }
  return true;
}

}  // namespace

std::vector<absl::string_view> SentenceSplitter::SplitWords(
    absl::string_view text, bool keep_newlines) {
  std::vector<absl::string_view> words;
  ForEachWord(text, keep_newlines,
              [&words](absl::string_view word) { words.push_back(word); });
  return words;
}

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
    }
    out->emplace_back(length, kSentenceText);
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

    // The last three characters c1 c2 c3 (-1 for missing ones), decoded as
    // far as needed: most words end in a letter and are done here.
    const char* const begin = word.data();
    const char* end = begin + word.size();
    const int32_t c3 = DecodeLast(begin, &end);
    if (!MayEndWord(c3)) return;
    const int32_t c2 = end > begin ? DecodeLast(begin, &end) : -1;
    const int32_t c1 = end > begin ? DecodeLast(begin, &end) : -1;

    bool do_break = false;
    if (HasCitation(word) && !in_quote && parentheses == 0) {
      do_break = true;
    } else if (EndsSentence(c2, c3, language)) {
      // Characters are counted only once the sentence has as many bytes.
      if (word_end - start >= static_cast<size_t>(long_sentence_limit)) {
        characters += EncodingUtils::UTF8StrLen(
            text.substr(counted_end, word_end - counted_end));
        counted_end = word_end;
      }
      if (characters >= long_sentence_limit) {
        in_quote = false;
        parentheses = 0;
      }
      bool ordinal = IsOrdinal(word);
      if (!avoid_break_after_ordinals) {
        ordinal = ordinal && (LanguageHasOrdinalPeriod(language) || first_word);
      }
      if (parentheses > 0 || in_quote) {
        do_break = false;
      } else if (c3 == ';' && EndsWithCharacterReference(word)) {
        // "Tom &amp; Jerry": the semicolon ends the reference.
        do_break = false;
      } else if (IsAbbreviation(language, word)) {
        do_break = false;
      } else if (ordinal || IsInitial(word)) {
        do_break = false;
      } else {
        do_break = true;
      }
    } else if (c2 >= 0 && EndsSentence(c1, c2, language)) {
      // The mark is the last character but one, before a closing quote.
      if (parentheses > 0) {
        do_break = false;
      } else if (!in_quote && word.back() == '"') {
        do_break = true;
      } else {
        do_break = IsQuoteEndCodepoint(c3);
      }
    }

    if (do_break) {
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
  ForEachWord(text, options.keep_newlines, [&](absl::string_view word) {
    if (!options.keep_newlines) {
      process_piece(word);
      return;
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
  });

  if (length > 0) emit_sentence();
  // No word, no range: the caller covers the text as between sentences.
  if (!any_sentence) return;
  if (written < text.size()) {
    out->emplace_back(text.size() - written, kBetweenSentences);
  }
}

}  // namespace sentence_splitter
}  // namespace translate
