// Typing into an HMM engine through its own interface: a word one UTF-8
// character a step and the first candidates of the candidate list over the
// whole input; or words committed as target text and the next words the
// engine predicts after them.
#ifndef TOOLS_INPUT_ENGINE_DATA_TYPED_CANDIDATES_H_
#define TOOLS_INPUT_ENGINE_DATA_TYPED_CANDIDATES_H_

#include <algorithm>
#include <iterator>
#include <limits>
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
#include "i18n/input/engine/hmm/internal/storage/quantizer.h"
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

// Whether `word` completes `typed` with at most kNearCompletionLetters
// letters (accents and letter case aside).
inline bool IsNearCompletion(const std::string& typed, const std::string& word) {
  const std::string folded = Unaccented(typed, true);
  const std::string word_folded = Unaccented(word, true);
  if (word_folded.compare(0, folded.size(), folded) != 0) return false;
  std::vector<std::string> typed_letters;
  std::vector<std::string> word_letters;
  string_utils::SplitToUTF8Chars(folded, &typed_letters);
  string_utils::SplitToUTF8Chars(word_folded, &word_letters);
  return word_letters.size() <= typed_letters.size() + kNearCompletionLetters;
}

// The costs of the slips a typed word may hold, as negated natural-log
// odds against a letter typed right: the slips of a keyboard (a key beside
// the one meant, a letter typed twice or left out, two letters swapped)
// are far likelier than a letter typed in place of one whose key is
// elsewhere, which is mostly a word meant as typed (a name the lexicon
// lacks: "htop" is no slip of "stop"); a vowel for another is a slip of
// spelling, between the two. A finger slides to the key beside it in its
// row more often than to one in the row above or below, and seldom leaves
// out a word's first letter. Set on the development lists of one and two
// slips and of names and technical words in sentences.
struct SlipCosts {
  float row_key;          // the key beside the one meant in its row ("hpuse")
  float row_above_key;    // a key beside it in the row above or below
  float vowel;            // a vowel for another ("seperate")
  float other_key;        // any other letter for the one meant
  float doubled;          // a letter typed twice ("housee")
  float extra_neighbour;  // a letter put in whose key is beside a letter next to it
  float extra_other;      // any other letter put in
  float dropped_double;   // one of a double letter left out ("tomorow")
  float dropped;          // any other letter left out
  float dropped_first;    // the first letter left out
  float swapped;          // two adjacent letters swapped ("teh")
  float capital;          // a name's capital the user did not type ("jw" of "Jew")
};
inline constexpr SlipCosts kSlipCosts = {
    /*row_key=*/3.0f,          /*row_above_key=*/5.0f,  /*vowel=*/4.5f,
    /*other_key=*/12.0f,       /*doubled=*/2.25f,       /*extra_neighbour=*/3.75f,
    /*extra_other=*/7.5f,      /*dropped_double=*/2.25f, /*dropped=*/3.75f,
    /*dropped_first=*/6.0f,    /*swapped=*/3.0f,        /*capital=*/3.0f,
};

// Where the keys of two lower-case letters lie on a QWERTY keyboard.
enum class KeyPlace {
  kApart,      // not beside each other (or not both letter keys)
  kRow,        // side by side in one row
  kRowAbove,   // in rows next to each other, touching across the rows'
               // half-key stagger
};

inline KeyPlace KeyPlaceOf(char32_t a, char32_t b) {
  static constexpr const char* kRows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
  int row_a = -1, row_b = -1, at_a = 0, at_b = 0;
  for (int r = 0; r < 3; ++r) {
    for (int i = 0; kRows[r][i] != '\0'; ++i) {
      if (static_cast<char32_t>(kRows[r][i]) == a) row_a = r, at_a = i;
      if (static_cast<char32_t>(kRows[r][i]) == b) row_b = r, at_b = i;
    }
  }
  if (row_a < 0 || row_b < 0 || a == b) return KeyPlace::kApart;
  if (row_a == row_b) return at_a - at_b == 1 || at_b - at_a == 1 ? KeyPlace::kRow : KeyPlace::kApart;
  if (row_a > row_b) std::swap(at_a, at_b), std::swap(row_a, row_b);
  // A key touches the key above it and the one above and to its right.
  return row_b == row_a + 1 && (at_a == at_b || at_a == at_b + 1) ? KeyPlace::kRowAbove
                                                                   : KeyPlace::kApart;
}

inline bool IsVowel(char32_t c) {
  return c == U'a' || c == U'e' || c == U'i' || c == U'o' || c == U'u';
}

// The most letters of a typed text or a word that SlipCost compares: the
// lexicon's words are far shorter, and a longer text typed as one word (a
// line without spaces) is no slip of any of them.
inline constexpr size_t kMaxSlipLetters = 64;

// The letters of `text` in lower case without their accents (Unaccented).
inline std::vector<char32_t> FoldedLetters(const std::string& text) {
  const icu::UnicodeString folded = icu::UnicodeString::fromUTF8(Unaccented(text, true));
  std::vector<char32_t> letters;
  for (int32_t i = 0; i < folded.length(); i += U16_LENGTH(folded.char32At(i))) {
    letters.push_back(static_cast<char32_t>(folded.char32At(i)));
  }
  return letters;
}

// The cost of the letter `got` typed for `meant` (kSlipCosts).
inline float ReplacedLetterCost(char32_t meant, char32_t got) {
  if (meant == got) return 0.0f;
  switch (KeyPlaceOf(meant, got)) {
    case KeyPlace::kRow:
      return kSlipCosts.row_key;
    case KeyPlace::kRowAbove:
      return kSlipCosts.row_above_key;
    case KeyPlace::kApart:
      break;
  }
  return IsVowel(meant) && IsVowel(got) ? kSlipCosts.vowel : kSlipCosts.other_key;
}

// The cost of the letter t[i] of typed letters `t` put in, between t[i - 1]
// and t[i + 1] (kSlipCosts).
inline float ExtraLetterCost(const std::vector<char32_t>& t, size_t i) {
  const char32_t before = i > 0 ? t[i - 1] : U'\0';
  const char32_t after = i + 1 < t.size() ? t[i + 1] : U'\0';
  if (t[i] == before || t[i] == after) return kSlipCosts.doubled;
  if (KeyPlaceOf(t[i], before) != KeyPlace::kApart ||
      KeyPlaceOf(t[i], after) != KeyPlace::kApart) {
    return kSlipCosts.extra_neighbour;
  }
  return kSlipCosts.extra_other;
}

// The least cost of the slips (kSlipCosts) that turn `word` into `typed`,
// accents and letter case aside: a weighted edit distance where each edit
// costs what the slip it stands for costs (a letter replaced, put in or
// left out, two adjacent letters swapped; each letter in one edit at most).
// Infinite when either has more than kMaxSlipLetters letters.
inline float SlipCost(const std::string& typed, const std::string& word) {
  const std::vector<char32_t> t = FoldedLetters(typed);
  const std::vector<char32_t> w = FoldedLetters(word);
  if (t.size() > kMaxSlipLetters || w.size() > kMaxSlipLetters) {
    return std::numeric_limits<float>::infinity();
  }
  const SlipCosts& c = kSlipCosts;
  const auto at = [](const std::vector<char32_t>& s, size_t i) {
    return i < s.size() ? s[i] : U'\0';
  };
  const auto extra = [&t](size_t i) { return ExtraLetterCost(t, i); };
  // The letter w[j] left out.
  const auto dropped = [&](size_t j) {
    if ((j > 0 && w[j - 1] == w[j]) || at(w, j + 1) == w[j]) return c.dropped_double;
    return j == 0 ? c.dropped_first : c.dropped;
  };
  const auto replaced = ReplacedLetterCost;
  const size_t n = t.size();
  const size_t m = w.size();
  std::vector<std::vector<float>> d(n + 1, std::vector<float>(m + 1, 0.0f));
  for (size_t i = 1; i <= n; ++i) d[i][0] = d[i - 1][0] + extra(i - 1);
  for (size_t j = 1; j <= m; ++j) d[0][j] = d[0][j - 1] + dropped(j - 1);
  for (size_t i = 1; i <= n; ++i) {
    for (size_t j = 1; j <= m; ++j) {
      float best = d[i - 1][j - 1] + replaced(w[j - 1], t[i - 1]);
      best = std::min(best, d[i - 1][j] + extra(i - 1));
      best = std::min(best, d[i][j - 1] + dropped(j - 1));
      if (i > 1 && j > 1 && t[i - 1] == w[j - 2] && t[i - 2] == w[j - 1] && t[i - 1] != t[i - 2]) {
        best = std::min(best, d[i - 2][j - 2] + c.swapped);
      }
      d[i][j] = best;
    }
  }
  return d[n][m];
}

// A correction offered for a typed word: a word of the lexicon and the
// engine's cost of it alone (its word score negated: a negated natural-log
// probability, lower for a likelier word).
struct Correction {
  std::string word;
  float cost = 0.0f;
};

// The letters NearWords walks a word dictionary's words by: the lower-case
// letters of English and Spanish with their accents, the apostrophe and
// the hyphen. Names with a capital are left out: a word typed in small
// letters is seldom one slipped.
inline constexpr const char* kWalkLetters[] = {
    "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o",
    "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z", "\u00e1", "\u00e9",
    "\u00ed", "\u00f3", "\u00fa", "\u00fc", "\u00f1", "'", "-"};

// The most slips' cost (kSlipCosts) a word NearWords finds lies from the
// typed text: two of the likely slips, a letter doubled and one left out
// ("tommorow"), a letter doubled and two swapped ("acctaully"), a vowel
// for another and a letter swapped, a letter left out and one put in
// beside its key (a bound of 9 commits 5 more of the 922 development
// misspellings of two slips as meant and 2 more development names as
// another word, for a longer walk); and the most trie
// steps the walk takes for one typed word, whatever its letters (a bound
// on its time: the walk for a typed word of ten letters takes about twenty
// thousand).
inline constexpr float kNearSlipCost = 7.5f;
inline constexpr int kNearWalkSteps = 200000;

// The words of `words` (a word dictionary of the lexicon, each value a word
// as spelled, its value payload's byte 0 its cost code) that slips of at
// most kNearSlipCost (SlipCost) make `typed` of, with their costs read
// back from the cost codes (the dictionary's own: the language model's
// unigram for its words, a floor for the rest): a depth-first walk of the
// dictionary's words, a letter of kWalkLetters a step, that leaves a
// prefix once no slips of that cost make any prefix of `typed` of it.
// Each word found is weighed by SlipCost itself.
inline std::vector<Correction> NearWords(const DictionaryInterface& words,
                                         const std::string& typed) {
  std::vector<Correction> found;
  const std::vector<char32_t> t = FoldedLetters(typed);
  if (t.empty() || t.size() > kMaxSlipLetters) return found;
  scoped_destroyable_ptr<DictionaryInterface::Iterator> values(
      words.GetValueIterator(DictionaryInterface::kExactMatch));
  if (values == nullptr) return found;
  const SlipCosts& c = kSlipCosts;
  const size_t n = t.size();
  // A column of the weighted edit distance a word prefix at a depth: the
  // least cost of the slips making t[0, i) of it, for each i.
  std::vector<std::vector<float>> columns(1, std::vector<float>(n + 1));
  std::vector<char32_t> prefix;  // the walked letters, folded
  // extras[i]: the cost of t[i - 1] put in.
  std::vector<float> extras(n + 1, 0.0f);
  columns[0][0] = 0.0f;
  for (size_t i = 1; i <= n; ++i) {
    extras[i] = ExtraLetterCost(t, i - 1);
    columns[0][i] = columns[0][i - 1] + extras[i];
  }
  // The walk letters folded, once.
  static const std::vector<char32_t> kFoldedWalkLetters = [] {
    std::vector<char32_t> letters;
    for (const char* letter : kWalkLetters) letters.push_back(FoldedLetters(letter).front());
    return letters;
  }();
  // The walk: at each depth the index of the next letter to try.
  std::vector<size_t> next(1, 0);
  int steps = 0;
  while (!next.empty() && steps < kNearWalkSteps) {
    const size_t depth = next.size() - 1;
    if (next[depth] == std::size(kWalkLetters) || depth + 1 > kMaxSlipLetters) {
      next.pop_back();
      if (depth > 0) {
        values->Pop();
        prefix.pop_back();
      }
      continue;
    }
    const size_t index = next[depth]++;
    ++steps;
    // A failed push appends nothing.
    if (!values->Push(kWalkLetters[index])) continue;
    const char32_t w = kFoldedWalkLetters[index];
    if (columns.size() <= depth + 1) columns.emplace_back(n + 1);
    const std::vector<float>& above = columns[depth];
    std::vector<float>& column = columns[depth + 1];
    // Of a double letter left out, the walk counts the second (the same
    // words either way).
    const float dropped = depth > 0 && prefix[depth - 1] == w ? c.dropped_double
                          : depth == 0                       ? c.dropped_first
                                                             : c.dropped;
    column[0] = above[0] + dropped;
    float least = column[0];
    for (size_t i = 1; i <= n; ++i) {
      float best = above[i - 1] + ReplacedLetterCost(w, t[i - 1]);
      best = std::min(best, column[i - 1] + extras[i]);
      best = std::min(best, above[i] + dropped);
      if (depth >= 1 && i > 1 && t[i - 1] == prefix[depth - 1] && t[i - 2] == w &&
          t[i - 1] != t[i - 2]) {
        best = std::min(best, columns[depth - 1][i - 2] + c.swapped);
      }
      column[i] = best;
      least = std::min(least, best);
    }
    if (least > kNearSlipCost) {
      values->Pop();
      continue;
    }
    prefix.push_back(w);
    next.push_back(0);
    if (column[n] <= kNearSlipCost && !values->Done()) {
      std::string word;
      MemoryChunk payload;
      if (values->GetValue(&word) && values->GetValuePayload(&payload) &&
          payload.GetSize() >= 1 && SlipCost(typed, word) <= kNearSlipCost) {
        static const Quantizer quantizer;
        found.push_back(Correction{
            std::move(word),
            quantizer.Decode(*reinterpret_cast<const uint8_t*>(payload.GetConstBasePointer()))});
      }
    }
  }
  return found;
}

// The fewest letters of a typed word that NearWords' words correct: two
// slips in a shorter one change half its letters or more, and short names
// and commands are common ("ddp", "vfat").
inline constexpr size_t kNearTypedLetters = 5;

// The cost added to a word NearWords finds that the engine does not offer:
// the engine weighs the words one slip away with their context, and a word
// two slips away is weighed by its slips alone. Set on the development
// lists of one and two slips and of names and technical words in
// sentences: a lower cost leaves fewer misspellings as typed, and commits
// more names and technical words and more one-slip misspellings as
// another word.
inline constexpr float kUnofferedWordCost = 3.0f;

// Whether `word`, a word NearWords finds for `typed`, is a correction of
// more than one slip to weigh beside the engine's own (which holds those
// one edit away): `typed` has kNearTypedLetters letters or more, begins
// with the word's first letter (a misspelling of two slips seldom changes
// it, "arping" is no "spring"), and is not `word` with two letters or more
// put before or after it, a word the lexicon lacks made of it
// ("reimported", "configurarlo"), not a slip.
inline bool IsTwoSlipWord(const std::string& typed, const std::string& word) {
  const std::vector<char32_t> t = FoldedLetters(typed);
  const std::vector<char32_t> w = FoldedLetters(word);
  if (t.size() < kNearTypedLetters || w.empty() || t.front() != w.front() || OneEditApart(Unaccented(typed, true),
                                                   Unaccented(word, true))) {
    return false;
  }
  return !(w.size() + 2 <= t.size() &&
           (std::equal(w.begin(), w.end(), t.begin()) ||
            std::equal(w.begin(), w.end(), t.end() - static_cast<std::ptrdiff_t>(w.size()))));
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
inline std::vector<Correction> RankedCorrections(
    HmmEngine* engine, const std::vector<const DictionaryInterface*>& lexicon,
    const std::string& typed, int count) {
  std::vector<std::pair<int, Correction>> ranked;  // (rank, correction)
  const HmmEngine::Range whole = engine->GetDecodingRange();
  for (int i = 0; i < engine->GetCandidateCount(); ++i) {
    const HmmEngine::Range range = engine->GetCandidateRange(i);
    if (range.start != whole.start || range.end != whole.end) continue;
    std::string word = engine->GetCandidateString(i);
    if (word == typed || std::any_of(ranked.begin(), ranked.end(),
                                     [&word](const auto& r) { return r.second.word == word; }) ||
        !IsTypedWord(lexicon, word)) {
      continue;
    }
    const int rank = CorrectionRank(typed, word);
    ranked.emplace_back(rank, Correction{std::move(word), -engine->GetCandidateWordScore(i)});
  }
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<Correction> corrections;
  for (size_t i = 0; i < ranked.size() && static_cast<int>(i) < count; ++i) {
    corrections.push_back(std::move(ranked[i].second));
  }
  return corrections;
}

// The words of RankedCorrections.
inline std::vector<std::string> Corrections(
    HmmEngine* engine, const std::vector<const DictionaryInterface*>& lexicon,
    const std::string& typed, int count) {
  std::vector<std::string> words;
  for (Correction& c : RankedCorrections(engine, lexicon, typed, count)) {
    words.push_back(std::move(c.word));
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

// Whether `text` has a capital letter after its first letter, as names
// written with a capital inside have ("digiKam", "NumPy", "WireGuard"):
// no word of the lexicon without one is a slip of such a name.
inline bool HasInnerCapital(const std::string& text) {
  const icu::UnicodeString letters = icu::UnicodeString::fromUTF8(text);
  if (letters.isEmpty()) return false;
  for (int32_t i = U16_LENGTH(letters.char32At(0)); i < letters.length();
       i += U16_LENGTH(letters.char32At(i))) {
    if (u_isupper(letters.char32At(i))) return true;
  }
  return false;
}

// Coarse and offensive words of English and Spanish, in lower case, that a
// keyboard never puts in place of what was typed ("arping" is no slip of
// such a word): typed, they are committed as typed as any other word.
inline constexpr const char* kCoarseWords[] = {
    // English.
    "arse", "arsehole", "asshole", "assholes", "bastard", "bastards", "bitch", "bitches",
    "bollocks", "bullshit", "cock", "cocks", "crap", "cunt", "cunts", "dick", "dickhead",
    "dicks", "dyke", "fag", "faggot", "faggots", "fags", "fuck", "fucked", "fucker",
    "fuckers", "fucking", "fucks", "horny", "jizz", "motherfucker", "nigga", "nigger",
    "niggers", "piss", "pissed", "porn", "porno", "pussy", "rape", "raped", "rapes",
    "raping", "rapist", "rapists", "retard", "retarded", "retards", "shit", "shits",
    "shitty", "slut", "sluts", "tits", "twat", "wank", "wanker", "whore", "whores",
    // Spanish.
    "cabrón", "cabrona", "cabrones", "capullo", "chingar", "chocho", "cojones", "coño",
    "culo", "culos", "follar", "follando", "gilipollas", "joder", "jodido", "jodida",
    "maricón", "maricones", "marica", "mamada", "mierda", "mierdas", "ojete", "pendejo",
    "pendeja", "picha", "polla", "pollas", "puta", "putas", "puto", "putos", "teta",
    "tetas", "verga", "zorra", "zorras",
};

// Whether `word` is one of kCoarseWords, letter case aside.
inline bool IsCoarseWord(const std::string& word) {
  std::string lower;
  icu::UnicodeString::fromUTF8(word).toLower().toUTF8String(lower);
  return std::any_of(std::begin(kCoarseWords), std::end(kCoarseWords),
                     [&lower](const char* coarse) { return lower == coarse; });
}

// The cost (a negated natural-log probability, as a Correction's) of a
// typed word of kUnlistedWordLetters letters meant as typed though the
// lexicon lacks it: a name, a command or a technical word ("htop",
// "strace", "Redis"); each letter more or less adds or takes away
// kUnlistedLetterCost. Short names, commands and abbreviations are
// common ("py", "vt", "df"), and a short word is the less likely the
// slip of another the more of its letters the slip changes. Set on the
// development lists of one and two slips and of names and technical words
// in sentences: a higher cost keeps fewer names, a lower one leaves more
// misspellings as typed.
inline constexpr float kUnlistedWordCost = 17.0f;
inline constexpr size_t kUnlistedWordLetters = 4;
inline constexpr float kUnlistedLetterCost = 1.0f;

// The cost of `typed` meant as typed, a word the lexicon lacks
// (kUnlistedWordCost).
inline float UnlistedWordCost(const std::string& typed) {
  std::vector<std::string> letters;
  string_utils::SplitToUTF8Chars(typed, &letters);
  return kUnlistedWordCost +
         kUnlistedLetterCost * (static_cast<float>(letters.size()) -
                                static_cast<float>(kUnlistedWordLetters));
}

// The cost of `typed` typed for its correction `c`: none when `c` differs
// from it only in its accents or letter case (CorrectionRank) or, the
// engine's first correction (`first`), completes it with at most
// kNearCompletionLetters letters (IsNearCompletion: a word begun); else
// the cost of the word and that of the slips that make `typed` of it
// (SlipCost), and a capital the user did not type when `c` begins with
// one and `typed` does not ("jw" is no slip of "Jew"). A completion the
// engine ranks below another correction is weighed as the letters it adds
// left out ("flex" is no "flexo" begun).
inline float SlipOfCost(const std::string& typed, const Correction& c, bool first) {
  if (CorrectionRank(typed, c.word) < 2 || (first && IsNearCompletion(typed, c.word))) {
    return 0.0f;
  }
  const float capital =
      !BeginsWithCapital(typed) && BeginsWithCapital(c.word) ? kSlipCosts.capital : 0.0f;
  return c.cost + SlipCost(typed, c.word) + capital;
}

// The word a keyboard commits for `typed`, the engine's first corrections
// of it `corrections` (RankedCorrections above: words of the lexicon, none
// when the engine offers none), typed at the start of a sentence or not
// (`sentence_start`); the lexicon's first dictionary is its word
// dictionary, the words a correction may be. The word as
// typed when the lexicon holds it (IsTypedWord: the data set's
// dictionaries hold the words of its word list and the names and technical
// words its text uses as spelled), when it begins with a capital inside a
// sentence (a name: "Python", "Debian"), when it holds no letter
// (punctuation, digits), when it is a token of code (IsCodeToken:
// "--version", "v2", "/usr/bin") or the plural of its first correction
// (IsPluralOf). Else the correction of least SlipOfCost, among the
// engine's and the words more than one slip away that the engine does not
// offer (NearWords, IsTwoSlipWord; each at kUnofferedWordCost more:
// "hapenn" is "happen"), when that is
// below the cost of the word meant as typed (UnlistedWordCost): a name or
// technical word, "nmcli", "htop", is no slip of a word a key far from a
// typed one, nor "indep" a part of "independent", while "tommorow" is of
// "tomorrow"; the slips weigh the engine's corrections anew, a key beside
// the one meant being likelier than one elsewhere ("weck" is "wreck", not
// "weak"). A word with a capital after its first letter is never
// corrected to one without one (HasInnerCapital: "NumPy" is no slip of
// "bumpy", also at a sentence's start), nor any word to a coarse word not
// typed (IsCoarseWord).
inline std::string CommittedWord(const std::vector<const DictionaryInterface*>& lexicon,
                                 const std::string& typed,
                                 const std::vector<Correction>& corrections,
                                 bool sentence_start) {
  if (!HasLetter(typed) || IsCodeToken(typed) ||
      IsTypedWord(lexicon, typed)) {
    return typed;
  }
  if (!sentence_start && BeginsWithCapital(typed)) return typed;
  if (!corrections.empty() && IsPluralOf(typed, corrections.front().word)) return typed;
  const std::string* best = &typed;
  float best_cost = UnlistedWordCost(typed);
  std::vector<Correction> all = corrections;
  // The walk only where a word it finds may be weighed.
  if (!lexicon.empty() && lexicon.front() != nullptr && !HasInnerCapital(typed) &&
      FoldedLetters(typed).size() >= kNearTypedLetters) {
    for (Correction& near : NearWords(*lexicon.front(), typed)) {
      if (!IsTwoSlipWord(typed, near.word)) continue;
      near.cost += kUnofferedWordCost;
      all.push_back(std::move(near));
    }
  }
  for (const Correction& c : all) {
    if ((HasInnerCapital(typed) && !HasInnerCapital(c.word)) ||
        (IsCoarseWord(c.word) && !IsCoarseWord(typed))) {
      continue;
    }
    const float cost = SlipOfCost(typed, c, !corrections.empty() && &c == &all.front());
    if (cost < best_cost) {
      best = &c.word;
      best_cost = cost;
    }
  }
  return *best;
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
