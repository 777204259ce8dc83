// Typing into an HMM engine through its own interface: a word one UTF-8
// character a step and the first candidates of the candidate list over the
// whole input; or words committed as target text and the next words the
// engine predicts after them.
#ifndef TOOLS_INPUT_ENGINE_DATA_TYPED_CANDIDATES_H_
#define TOOLS_INPUT_ENGINE_DATA_TYPED_CANDIDATES_H_

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "absl/strings/match.h"
#include "absl/strings/string_view.h"
#include "absl/strings/strip.h"
#include "i18n/input/engine/hmm/internal/decoder/hmm_engine.h"
#include "i18n/input/engine/hmm/internal/decoder/input_edge.h"
#include "i18n/input/engine/hmm/internal/decoder/scored_input.h"
#include "i18n/input/engine/hmm/internal/decoder/separator_manager.h"
#include "i18n/input/engine/hmm/internal/storage/dictionary_interface.h"
#include "i18n/input/engine/hmm/internal/storage/scoped_destroyable_ptr.h"
#include "i18n/input/engine/lib/internal/string_utils.h"
#include "unicode/normalizer2.h"
#include "unicode/uchar.h"
#include "unicode/unistr.h"

namespace i18n_input::engine::hmm::data_sets {

// Whether `word` is a value of the dictionary (a word of the lexicon, not
// only a key of one: "tambien" is a key of "también").
inline bool IsWord(const DictionaryInterface& words, const std::string& word) {
  scoped_destroyable_ptr<DictionaryInterface::Iterator> values(
      words.GetValueIterator(DictionaryInterface::kExactMatch));
  return values != nullptr && values->Push(word) && !values->Done();
}

// Whether `typed` is a word of the lexicon (its dictionaries, `lexicon`) as
// typed, or with its first letter a capital as a sentence's first word has
// it ("Fix" and "It's" of "fix" and "it's").
inline bool IsTypedWord(const std::vector<const DictionaryInterface*>& lexicon,
                        const std::string& typed) {
  std::vector<std::string> spellings = {typed};
  const icu::UnicodeString text = icu::UnicodeString::fromUTF8(typed);
  if (!text.isEmpty() && u_isupper(text.char32At(0))) {
    const int32_t first = U16_LENGTH(text.char32At(0));
    std::string lower;
    (icu::UnicodeString(text, 0, first).toLower() + icu::UnicodeString(text, first))
        .toUTF8String(lower);
    spellings.push_back(std::move(lower));
  }
  for (const DictionaryInterface* words : lexicon) {
    for (const std::string& spelling : spellings) {
      if (IsWord(*words, spelling)) return true;
    }
  }
  return false;
}

// Whether `typed` begins with a capital letter ("Python", "Debian").
inline bool BeginsWithCapital(const std::string& typed) {
  const icu::UnicodeString text = icu::UnicodeString::fromUTF8(typed);
  return !text.isEmpty() && u_isupper(text.char32At(0));
}

// Whether `typed` holds a letter: punctuation, digits and symbols alone
// are no word to correct (".", "2024").
inline bool HasLetter(const std::string& typed) {
  const icu::UnicodeString text = icu::UnicodeString::fromUTF8(typed);
  for (int32_t i = 0; i < text.length(); i += U16_LENGTH(text.char32At(i))) {
    if (u_isalpha(text.char32At(i))) return true;
  }
  return false;
}

// Whether `typed` is a token of code rather than a word: it holds a
// character other than a letter (or a mark on one), an apostrophe or a
// hyphen between two letters ("it's", "e-mail" are words): an option
// ("--version", "-v"), a path or file name ("/usr/bin", "notes.txt"), a
// setting ("mode=fast") or a word with digits ("v2", "utf8"). A keyboard
// leaves such a token as typed: the letters in it are no slip of a word.
inline bool IsCodeToken(const std::string& typed) {
  const icu::UnicodeString text = icu::UnicodeString::fromUTF8(typed);
  UChar32 before = U_SENTINEL;
  for (int32_t i = 0; i < text.length();) {
    const UChar32 c = text.char32At(i);
    i += U16_LENGTH(c);
    const UChar32 after = i < text.length() ? text.char32At(i) : U_SENTINEL;
    const bool joiner = c == U'\'' || c == 0x2019 || c == U'-';
    if (!u_isalpha(c) && !(u_getCombiningClass(c) > 0 || u_charType(c) == U_NON_SPACING_MARK) &&
        !(joiner && before != U_SENTINEL && u_isalpha(before) && after != U_SENTINEL &&
          u_isalpha(after))) {
      return true;
    }
    before = c;
  }
  return false;
}

// Whether a word typed after `committed` (the text committed before it)
// begins a sentence: at the start of the text, or after a full stop, a
// question or exclamation mark or an ellipsis, as a keyboard capitalises.
inline bool BeginsSentence(const std::string& committed) {
  // Closing marks and white space after the sentence's end, each whole
  // (a byte-wise set would cut the last character of "é»" in half).
  absl::string_view text = committed;
  while (absl::ConsumeSuffix(&text, " ") || absl::ConsumeSuffix(&text, "\t") ||
         absl::ConsumeSuffix(&text, "\"") || absl::ConsumeSuffix(&text, "'") ||
         absl::ConsumeSuffix(&text, ")") || absl::ConsumeSuffix(&text, "»") ||
         absl::ConsumeSuffix(&text, "”")) {
  }
  if (text.empty()) return true;
  return absl::EndsWith(text, ".") || absl::EndsWith(text, "!") || absl::EndsWith(text, "?") ||
         absl::EndsWith(text, "\u2026");
}

// At most `count` candidates, best first; none when the engine refuses the
// input or fills no list.
inline std::vector<std::string> TypedCandidates(HmmEngine* engine, const std::string& typed,
                                                int count) {
  engine->Reset();
  std::vector<std::string> letters;
  string_utils::SplitToUTF8Chars(typed, &letters);
  int end = 0;
  for (const std::string& letter : letters) {
    end = engine->Append({ScoredInput(letter, 0)}, kCharacterInput);
  }
  std::vector<std::string> candidates;
  if (end <= 0 || !engine->FillCandidateList(HmmEngine::Range{0, end})) return candidates;
  for (int i = 0; i < engine->GetCandidateCount() && i < count; ++i) {
    candidates.push_back(engine->GetCandidateString(i));
  }
  return candidates;
}

// The text without its accents, diaereses, tildes and cedillas (a
// character whose canonical decomposition is a letter and marks becomes
// that letter), in lower case when `lower`.
inline std::string Unaccented(const std::string& text, bool lower) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  const icu::UnicodeString in = icu::UnicodeString::fromUTF8(text);
  icu::UnicodeString out;
  for (int32_t i = 0; i < in.length();) {
    UChar32 c = in.char32At(i);
    i += U16_LENGTH(c);
    icu::UnicodeString parts;
    if (U_SUCCESS(status) && nfd->getDecomposition(c, parts) && parts.length() > 0 &&
        u_isalpha(parts.char32At(0))) {
      bool marks = true;
      for (int32_t j = U16_LENGTH(parts.char32At(0)); marks && j < parts.length();) {
        const UChar32 mark = parts.char32At(j);
        marks = u_getCombiningClass(mark) > 0;
        j += U16_LENGTH(mark);
      }
      if (marks) c = parts.char32At(0);
    }
    out.append(lower ? u_tolower(c) : c);
  }
  std::string bytes;
  out.toUTF8String(bytes);
  return bytes;
}

// Whether one edit turns one text into the other: a character replaced,
// added or left out, or two adjacent characters swapped (compared code
// point by code point).
inline bool OneEditApart(const std::string& a_text, const std::string& b_text) {
  std::vector<std::string> a;
  std::vector<std::string> b;
  string_utils::SplitToUTF8Chars(a_text, &a);
  string_utils::SplitToUTF8Chars(b_text, &b);
  if (a.size() < b.size()) std::swap(a, b);
  if (a.size() - b.size() > 1) return false;
  size_t i = 0;
  while (i < b.size() && a[i] == b[i]) ++i;
  if (i == b.size()) return a.size() != b.size();
  if (a.size() != b.size()) return std::equal(a.begin() + i + 1, a.end(), b.begin() + i);
  if (std::equal(a.begin() + i + 1, a.end(), b.begin() + i + 1)) return true;
  return i + 1 < a.size() && a[i] == b[i + 1] && a[i + 1] == b[i] &&
         std::equal(a.begin() + i + 2, a.end(), b.begin() + i + 2);
}

// How near a correction `word` is to the text typed, `typed`, as a slip
// of the user's: 0 when they differ only in their accents, 1 when in their
// accents and letter case ("Misión" for "mision"), 2 when one edit apart
// (accents and letter case aside) or when the word completes the text, 3
// when further.
inline int CorrectionRank(const std::string& typed, const std::string& word) {
  if (Unaccented(word, false) == Unaccented(typed, false)) return 0;
  const std::string folded = Unaccented(typed, true);
  const std::string word_folded = Unaccented(word, true);
  if (Unaccented(word, false) != word && word_folded == folded) return 1;
  if (OneEditApart(word_folded, folded) || word_folded.compare(0, folded.size(), folded) == 0) {
    return 2;
  }
  return 3;
}

// The most letters a completion adds to a typed word for it to be the word
// meant on commit ("becau" for "because"); a word typed whole that a much
// longer word begins with is seldom a part of it ("flex", "indep"). On the
// development lists and sentences, two keeps as many misspellings committed
// as meant as any other limit, and more technical words as typed than no
// limit.
inline constexpr size_t kNearCompletionLetters = 2;

// Whether `word` is a slip's correction of `typed`: one that differs from
// it in its accents or letter case, is one edit away (CorrectionRank) or
// completes it with at most kNearCompletionLetters letters. A typed word
// whose corrections are all further is no slip of any of them, but a word
// the lexicon lacks (a name, a technical word).
inline bool IsNearCorrection(const std::string& typed, const std::string& word) {
  const int rank = CorrectionRank(typed, word);
  if (rank != 2) return rank < 2;
  const std::string folded = Unaccented(typed, true);
  const std::string word_folded = Unaccented(word, true);
  if (OneEditApart(folded, word_folded)) return true;
  std::vector<std::string> typed_letters;
  std::vector<std::string> word_letters;
  string_utils::SplitToUTF8Chars(folded, &typed_letters);
  string_utils::SplitToUTF8Chars(word_folded, &word_letters);
  return word_letters.size() <= typed_letters.size() + kNearCompletionLetters;
}

// At most `count` corrections of `typed` from the candidate list the engine
// holds (filled by TypedCandidates for that text), best first: the
// candidates over the whole input that are words of the lexicon (its
// dictionaries, `lexicon`; IsTypedWord), other than the typed text itself.
// A candidate over part of the input corrects nothing the user typed, and
// one that is no word of the lexicon is no correction to offer. A word that differs from the typed
// text only in its accents comes before the others, then one that differs
// in its accents and letter case ("Misión" for "mision"): a word typed
// without its accents is a far likelier slip than any mistyped letter,
// whatever the language model says of the words. Then come the words one
// edit away from the typed text or completing it, then the rest ("mind"
// before "and" for "mnd": one slip is likelier than two); each group in the
// engine's order (CorrectionRank).
inline std::vector<std::string> Corrections(
    HmmEngine* engine, const std::vector<const DictionaryInterface*>& lexicon,
    const std::string& typed, int count) {
  std::vector<std::pair<int, std::string>> ranked;  // (rank, word)
  const HmmEngine::Range whole = engine->GetDecodingRange();
  for (int i = 0; i < engine->GetCandidateCount(); ++i) {
    const HmmEngine::Range range = engine->GetCandidateRange(i);
    if (range.start != whole.start || range.end != whole.end) continue;
    std::string word = engine->GetCandidateString(i);
    if (word == typed || std::any_of(ranked.begin(), ranked.end(),
                                     [&word](const auto& r) { return r.second == word; }) ||
        !IsTypedWord(lexicon, word)) {
      continue;
    }
    const int rank = CorrectionRank(typed, word);
    ranked.emplace_back(rank, std::move(word));
  }
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> words;
  for (size_t i = 0; i < ranked.size() && static_cast<int>(i) < count; ++i) {
    words.push_back(std::move(ranked[i].second));
  }
  return words;
}

// The fewest letters of a word whose plural a word typed with an "s" after
// it is taken for (IsPluralOf): words as short as "the", "and" or "of"
// take no plural, and "thes" is a slip of "the".
inline constexpr size_t kPluralStemLetters = 4;

// Whether `typed` is `word` with an "s" after it, the plural of a word
// that does not end in "s" ("filesystems", "ioctls"): the word list lacks
// the plurals of the technical words the text uses, and a word typed whole
// with its plural ending is far likelier meant so than a slip of the word
// (a doubled last letter, "kindss", is a slip of a word that ends in "s").
inline bool IsPluralOf(const std::string& typed, const std::string& word) {
  std::vector<std::string> letters;
  string_utils::SplitToUTF8Chars(word, &letters);
  return letters.size() >= kPluralStemLetters && letters.back() != "s" &&
         typed == word + "s";
}

// The word a keyboard commits for `typed`, the engine's first corrections
// of it `corrections` (Corrections below: words of the lexicon), typed at
// the start of a sentence or not (`sentence_start`). The word as typed when
// the lexicon holds it (IsTypedWord: the data set's dictionaries hold the
// words of its word list and the names and technical words its text uses
// as spelled), when it begins with a capital inside a sentence (a name:
// "Python", "Debian"), when it holds no letter (punctuation, digits), when
// it is a token of code (IsCodeToken: "--version", "v2", "/usr/bin") or
// when its first correction, among the nearest, does not come near it
// (IsNearCorrection: a name or technical word the text never shows,
// "nmcli", is no slip of a word two edits away, nor "indep" a part of
// "independent"); else the first correction. (Only
// the first: on the development lists and sentences, committing a later
// correction that comes near, after a first that does not, mends one
// misspelling and corrects seven names and technical words more.)
inline std::string CommittedWord(const std::vector<const DictionaryInterface*>& lexicon,
                                 const std::string& typed,
                                 const std::vector<std::string>& corrections,
                                 bool sentence_start) {
  if (corrections.empty() || !HasLetter(typed) || IsCodeToken(typed) ||
      IsTypedWord(lexicon, typed)) {
    return typed;
  }
  if (!sentence_start && BeginsWithCapital(typed)) return typed;
  if (IsPluralOf(typed, corrections.front())) return typed;
  return IsNearCorrection(typed, corrections.front()) ? corrections.front() : typed;
}

// At most `count` next words, best first, after `words` committed: each
// character one step of target text (input type 2: the engine predicts only
// after nothing but such text), each word followed by a word separator.
// None when the engine refuses the text or predicts nothing.
inline std::vector<std::string> PredictedWords(HmmEngine* engine,
                                               const std::vector<std::string>& words,
                                               int count) {
  engine->Reset();
  std::vector<std::string> predicted;
  int end = 0;
  for (const std::string& word : words) {
    std::vector<std::string> characters;
    string_utils::SplitToUTF8Chars(word, &characters);
    for (const std::string& c : characters) {
      end = engine->Append({ScoredInput(c, 0)}, kBulkTargetTokenInput);
      if (end <= 0) return predicted;
    }
    if (!engine->SetSeparator(end, kWordSeparator)) return predicted;
  }
  if (!engine->FillPredictionCandidateList()) return predicted;
  for (int i = 0; i < engine->GetPredictionCandidateCount() && i < count; ++i) {
    predicted.push_back(engine->GetPredictionCandidateString(i));
  }
  return predicted;
}

}  // namespace i18n_input::engine::hmm::data_sets

#endif  // TOOLS_INPUT_ENGINE_DATA_TYPED_CANDIDATES_H_
