#include "translating/native_app/dictionary/text_rules/neural_answers.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <utility>

#include "absl/container/flat_hash_map.h"
#include "absl/container/flat_hash_set.h"
#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_split.h"
#include "translating/native_app/dictionary/text_rules/code_points.h"
#include "translating/native_app/dictionary/text_rules/protected_spans.h"

namespace translating {
namespace native_app {
namespace mergeddict {
namespace {

// The key under which a word in small letters is filed: its first three
// bytes, the whole word when shorter. Two words of which one is a form of
// the other (IsFormOf) have the same key.
absl::string_view Key(absl::string_view word) { return word.substr(0, 3); }

// Words in small letters filed by their keys, for the words of one text.
using WordsByKey = absl::flat_hash_map<std::string, std::vector<size_t>>;

// Whether `word` is a word for LeavesWordUntranslated: two letters or more,
// and no digit.
bool IsPlainWord(absl::string_view word) {
  int letters = 0;
  for (int32_t at = 0; at < static_cast<int32_t>(word.size());) {
    UChar32 c;
    U8_NEXT_OR_FFFD(word.data(), at, static_cast<int32_t>(word.size()), c);
    if (u_isdigit(c)) return false;
    if (u_isalpha(c)) ++letters;
  }
  return letters > 1;
}

// The letters of `word`.
int Letters(absl::string_view word) {
  int letters = 0;
  for (size_t at = 0; at < word.size();) {
    if (u_isalpha(CodePointAt(word, at, &at))) ++letters;
  }
  return letters;
}

// What stands against a mark, or nearest to it, on one side.
enum class Side : char { kNone = ' ', kWord = 'w', kOther = 'o' };

Side SideOf(UChar32 c) {
  if (c < 0 || u_isUWhiteSpace(c)) return Side::kNone;
  return IsWordChar(c) ? Side::kWord : Side::kOther;
}

// The marks of a text that an answer keeps as they stood.
struct Marks {
  // The words between each pair of emphasis marks (the spans of '*', '_'
  // and '~' alone that open and close, "*word*", "**a b**"), in the order
  // of their opening marks.
  std::vector<size_t> emphasised_words;
  // The unclosed comment marks ("<!--", "-->", with the hyphens written
  // against them), in order, each written with what stands against it and
  // nearest to it on either side (Side).
  std::vector<std::string> comments;
};

Marks MarksOf(absl::string_view text) {
  Marks marks;
  struct Open {
    absl::string_view mark;
    size_t index;
    size_t end;
  };
  std::vector<Open> open;
  for (const ProtectedSpan& span : FindProtectedSpans(text)) {
    if (span.kind != SpanKind::kMarkup) continue;
    const absl::string_view mark = text.substr(span.begin, span.end - span.begin);
    if (mark.find_first_not_of("*_~") == absl::string_view::npos) {
      if (!open.empty() && open.back().mark == mark) {
        marks.emphasised_words[open.back().index] =
            WordRanges(text.substr(open.back().end, span.begin - open.back().end)).size();
        open.pop_back();
      } else {
        open.push_back({mark, marks.emphasised_words.size(), span.end});
        marks.emphasised_words.push_back(0);
      }
      continue;
    }
    if (absl::StartsWith(mark, "<!--") == absl::EndsWith(mark, "-->")) continue;
    size_t before = span.begin;
    while (before > 0 && u_isUWhiteSpace(CodePointBefore(text, before))) {
      U8_BACK_1(reinterpret_cast<const uint8_t*>(text.data()), 0, before);
    }
    size_t after = span.end;
    size_t next = after;
    while (after < text.size() && u_isUWhiteSpace(CodePointAt(text, after, &next))) after = next;
    size_t unused;
    const auto side = [](UChar32 c) { return std::string(1, static_cast<char>(SideOf(c))); };
    marks.comments.push_back(absl::StrCat(
        side(CodePointBefore(text, before)), side(CodePointBefore(text, span.begin)), mark,
        side(span.end < text.size() ? CodePointAt(text, span.end, &unused) : U_SENTINEL),
        side(after < text.size() ? CodePointAt(text, after, &unused) : U_SENTINEL)));
  }
  return marks;
}

}  // namespace

AnswerCapitals WriteAnswerCapitals(absl::string_view translation, absl::string_view sentence,
                                   const std::vector<EmphasisedWord>& emphasised,
                                   const WordTranslations& translations_of,
                                   const icu::Locale& source_locale,
                                   const icu::Locale& target_locale,
                                   const WordTranslations& phrases_of) {
  AnswerCapitals answer{std::string(translation), true};
  // The sentence's other words in capitals, and their translations: the
  // only words in capitals the translation may hold besides those placed.
  absl::flat_hash_set<std::string> emphasised_small;
  for (const EmphasisedWord& word : emphasised) emphasised_small.insert(word.small);
  absl::flat_hash_set<absl::string_view> own;
  absl::flat_hash_set<std::string> asked;
  std::vector<std::string> own_translations;
  WordsByKey translations_by_key;
  for (const auto& [begin, end] : WordRanges(sentence)) {
    const absl::string_view word = sentence.substr(begin, end - begin);
    if (!IsWordInCapitals(word)) continue;
    std::string lower = LowerCase(word, source_locale);
    if (emphasised_small.contains(lower)) continue;
    own.insert(word);
    if (translations_of == nullptr || !asked.insert(lower).second) continue;
    for (std::string& target : translations_of(lower)) {
      translations_by_key[Key(target)].push_back(own_translations.size());
      own_translations.push_back(std::move(target));
    }
  }
  // A sentence without words in capitals leaves the answer's capitals to
  // the other checks (an acronym of its words may be the right answer).
  if (emphasised.empty() && own.empty()) return answer;

  const std::vector<std::pair<size_t, size_t>> ranges = WordRanges(translation);
  std::vector<std::string> small(ranges.size());
  WordsByKey by_key;
  for (size_t w = 0; w < ranges.size(); ++w) {
    small[w] = LowerCase(
        translation.substr(ranges[w].first, ranges[w].second - ranges[w].first), target_locale);
    by_key[Key(small[w])].push_back(w);
  }
  // The words written in capitals here.
  std::vector<bool> placed(ranges.size(), false);
  const auto write_capitals = [&](size_t w) {
    const auto [begin, end] = ranges[w];
    const std::string upper = UpperCase(translation.substr(begin, end - begin), target_locale);
    // Same length in the languages written here; otherwise left as is.
    if (upper.size() == end - begin) std::copy(upper.begin(), upper.end(), &answer.text[begin]);
    placed[w] = true;
  };
  // The answer's words beside `w` (placed for a word of a run) that make
  // with it one of the phrases of `word`, the first that does, in
  // capitals.
  const auto write_phrase = [&](size_t w, const std::string& word) {
    for (const std::string& phrase : phrases_of(word)) {
      const std::vector<absl::string_view> parts = absl::StrSplit(phrase, ' ', absl::SkipEmpty());
      for (size_t j = 0; j < parts.size(); ++j) {
        if (j > w || w - j + parts.size() > ranges.size() || !IsFormOf(small[w], parts[j])) {
          continue;
        }
        const size_t first = w - j;
        bool matches = true;
        for (size_t i = 0; i < parts.size() && matches; ++i) {
          matches = first + i == w || (!placed[first + i] && small[first + i] == parts[i]);
        }
        if (!matches) continue;
        for (size_t i = 0; i < parts.size(); ++i) {
          if (first + i != w) write_capitals(first + i);
        }
        return;
      }
    }
  };
  // Whether the run of emphasised words so far has a word placed, and each
  // of its words that may not join another.
  bool run_placed = false;
  bool run_whole = true;
  for (size_t e = 0; e < emphasised.size(); ++e) {
    if (e > 0 && !emphasised[e].follows_emphasis) {
      answer.sound = answer.sound && run_placed && run_whole;
      run_placed = false;
      run_whole = true;
    }
    std::vector<std::string> targets =
        translations_of != nullptr ? translations_of(emphasised[e].small)
                                   : std::vector<std::string>();
    targets.push_back(emphasised[e].small);
    bool found = false;
    for (const std::string& target : targets) {
      const auto bucket = by_key.find(Key(target));
      if (bucket == by_key.end()) continue;
      for (const size_t w : bucket->second) {
        if (placed[w] || !IsFormOf(small[w], target)) continue;
        write_capitals(w);
        const bool in_run = emphasised[e].follows_emphasis ||
                            (e + 1 < emphasised.size() && emphasised[e + 1].follows_emphasis);
        if (in_run && phrases_of != nullptr) write_phrase(w, emphasised[e].small);
        found = true;
        break;
      }
      if (found) break;
    }
    run_placed = run_placed || found;
    run_whole = run_whole && (found || emphasised[e].may_join);
  }
  if (!emphasised.empty()) answer.sound = answer.sound && run_placed && run_whole;

  for (size_t w = 0; w < ranges.size() && answer.sound; ++w) {
    const absl::string_view word = absl::string_view(answer.text)
                                       .substr(ranges[w].first, ranges[w].second - ranges[w].first);
    if (placed[w] || !IsWordInCapitals(word) || own.contains(word)) continue;
    const auto bucket = translations_by_key.find(Key(small[w]));
    bool translates = false;
    if (bucket != translations_by_key.end()) {
      for (const size_t t : bucket->second) {
        if (IsFormOf(small[w], own_translations[t])) {
          translates = true;
          break;
        }
      }
    }
    answer.sound = translates;
  }
  return answer;
}

bool LeavesWordUntranslated(const std::vector<absl::string_view>& pieces,
                            absl::string_view translation, const icu::Locale& locale,
                            const UntranslatedWordTest& is_untranslated) {
  absl::flat_hash_set<std::string> words;
  for (const absl::string_view piece : pieces) {
    for (const auto& [begin, end] : WordRanges(piece)) {
      const absl::string_view word = piece.substr(begin, end - begin);
      if (IsPlainWord(word)) words.insert(LowerCase(word, locale));
    }
  }
  if (words.empty()) return false;
  for (const auto& [begin, end] : WordRanges(translation)) {
    const absl::string_view word = translation.substr(begin, end - begin);
    if (IsPlainWord(word) && words.contains(LowerCase(word, locale)) && is_untranslated(word)) {
      return true;
    }
  }
  return false;
}

bool RepeatsPhrase(absl::string_view sentence, absl::string_view translation,
                   const icu::Locale& source_locale, const icu::Locale& target_locale) {
  // The sentence's repetitions of its long words (not "the" or "de", which
  // a sentence repeats without its translation repeating a phrase).
  size_t allowed = 0;
  absl::flat_hash_set<std::string> seen;
  for (const auto& [begin, end] : WordRanges(sentence)) {
    const absl::string_view word = sentence.substr(begin, end - begin);
    if (IsPlainWord(word) && Letters(word) >= kLongWordLetters &&
        !seen.insert(LowerCase(word, source_locale)).second) {
      ++allowed;
    }
  }
  const std::vector<std::pair<size_t, size_t>> ranges = WordRanges(translation);
  std::vector<std::string> small;
  std::vector<bool> counted;
  small.reserve(ranges.size());
  counted.reserve(ranges.size());
  for (const auto& [begin, end] : ranges) {
    const absl::string_view word = translation.substr(begin, end - begin);
    small.push_back(LowerCase(word, target_locale));
    counted.push_back(IsPlainWord(word) && Letters(word) >= kLongWordLetters);
  }
  size_t repeated = 0;
  absl::flat_hash_set<std::string> pairs;
  for (size_t w = 0; w + 1 < small.size(); ++w) {
    if (!counted[w] && !counted[w + 1]) continue;
    const bool again = small[w] == small[w + 1] ||
                       !pairs.insert(absl::StrCat(small[w], " ", small[w + 1])).second;
    if (again && ++repeated > allowed) return true;
  }
  return false;
}

bool MakesUpWord(absl::string_view sentence, absl::string_view translation,
                 const icu::Locale& locale, const KnownWordTest& is_known) {
  absl::flat_hash_set<std::string> own;
  for (const auto& [begin, end] : WordRanges(sentence)) {
    own.insert(LowerCase(sentence.substr(begin, end - begin), locale));
  }
  for (const auto& [begin, end] : WordRanges(translation)) {
    const absl::string_view word = translation.substr(begin, end - begin);
    bool capital = false;
    for (size_t at = 0; at < word.size() && !capital;) {
      capital = u_isupper(CodePointAt(word, at, &at)) != 0;
    }
    if (!capital || !IsPlainWord(word)) continue;
    const std::string lower = LowerCase(word, locale);
    if (!own.contains(lower) && !is_known(lower)) return true;
  }
  return false;
}

bool BreaksMarks(absl::string_view sentence, absl::string_view translation) {
  for (const char sign : {'*', '_', '~', '`'}) {
    if (std::count(sentence.begin(), sentence.end(), sign) !=
        std::count(translation.begin(), translation.end(), sign)) {
      return true;
    }
  }
  // Cheap before the span finder: most sentences have no mark (and the
  // answer as many signs of emphasis as its sentence).
  if (sentence.find_first_of("*_~") == absl::string_view::npos &&
      sentence.find("--") == absl::string_view::npos &&
      translation.find("--") == absl::string_view::npos) {
    return false;
  }
  const Marks marks = MarksOf(sentence);
  const Marks answer = MarksOf(translation);
  // Each pair of emphasis marks holds a word at least, and at most one more
  // than twice the sentence's ("*database*": "*base de datos*"): not the
  // words of a longer stretch ("*longer*": "*lon un informe de correo*").
  if (marks.emphasised_words.size() != answer.emphasised_words.size()) return true;
  for (size_t k = 0; k < marks.emphasised_words.size(); ++k) {
    if (answer.emphasised_words[k] == 0 ||
        answer.emphasised_words[k] > 2 * marks.emphasised_words[k] + 1) {
      return true;
    }
  }
  return marks.comments != answer.comments;
}

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating
