#include "translating/native_app/dictionary/text_rules/names.h"

#include <unicode/dtfmtsym.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uscript.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "absl/container/flat_hash_set.h"
#include "absl/strings/ascii.h"
#include "absl/strings/match.h"
#include "absl/strings/str_split.h"
#include "translating/native_app/dictionary/text_rules/code_points.h"
#include "util/thread/made_once_per_key.h"

namespace translating {
namespace native_app {
namespace mergeddict {
namespace {

// The start of a word: nothing of a word stands before it.
bool StartsWord(absl::string_view text, size_t at) {
  const UChar32 c = CodePointBefore(text, at);
  return c < 0 || !IsWordChar(c);
}

bool IsApostrophe(UChar32 c) { return c == '\'' || c == 0x2019; }

// Whether [begin, end) of `text` is a word of capitals alone (a capital
// letter or more, no small letter).
bool AllCapitals(absl::string_view text, size_t begin, size_t end) {
  bool any = false;
  for (size_t at = begin; at < end;) {
    const UChar32 c = CodePointAt(text, at, &at);
    if (u_islower(c)) return false;
    any = any || u_isupper(c) || u_istitle(c);
  }
  return any;
}

// The words `language` capitalises that are no names, lower-cased: the
// words of the names of days, months, languages and countries in it.
class CapitalisedWords {
 public:
  explicit CapitalisedWords(const std::string& language) : locale_(language.c_str()) {
    auto add = [this](const icu::UnicodeString& name) {
      std::string text;
      icu::UnicodeString(name).toLower(locale_).toUTF8String(text);
      for (absl::string_view word : absl::StrSplit(text, absl::ByAnyChar(" -()"),
                                                   absl::SkipEmpty())) {
        words_.emplace(word);
      }
    };
    icu::UnicodeString name;
    for (const char* const* code = icu::Locale::getISOLanguages(); *code != nullptr; ++code) {
      add(icu::Locale(*code).getDisplayLanguage(locale_, name));
    }
    for (const char* const* code = icu::Locale::getISOCountries(); *code != nullptr; ++code) {
      add(icu::Locale("", *code).getDisplayCountry(locale_, name));
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::DateFormatSymbols symbols(locale_, status);
    if (U_SUCCESS(status)) {
      int32_t count = 0;
      const icu::UnicodeString* names = symbols.getWeekdays(count);
      for (int32_t i = 0; i < count; ++i) add(names[i]);
      names = symbols.getMonths(count);
      for (int32_t i = 0; i < count; ++i) add(names[i]);
    }
  }

  // Whether `word` (as written) is one of them, or one of them with a
  // plural "s" ("Sundays").
  bool Contains(absl::string_view word) const {
    const std::string lower = LowerCase(word, locale_);
    if (words_.contains(lower)) return true;
    return lower.size() > 1 && lower.back() == 's' &&
           words_.contains(absl::string_view(lower).substr(0, lower.size() - 1));
  }

 private:
  const icu::Locale locale_;
  absl::flat_hash_set<std::string> words_;
};

// Made once per language and kept for the process.
const CapitalisedWords& CapitalisedWordsOf(absl::string_view language) {
  static auto* const made = new ::util::MadeOncePerKey<CapitalisedWords>();
  return made->Get(language, [](const std::string& language) { return CapitalisedWords(language); });
}


// Whether `word`, which `text` has at `end` - word.size(), is a label that
// a number follows ("Section 2.3", "Table 4"): a word, not a name.
bool IsNumberedLabel(absl::string_view text, size_t end, absl::string_view word,
                     absl::string_view language) {
  static const auto* const labels = new absl::flat_hash_set<std::string>{
      // English.
      "section", "chapter", "table", "figure", "appendix", "example", "step", "page",
      "volume", "note", "line",
      // Spanish.
      "sección", "capítulo", "tabla", "figura", "apéndice", "ejemplo", "paso", "página",
      "volumen", "nota", "línea"};
  if (!absl::StartsWith(language, "en") && !absl::StartsWith(language, "es")) return false;
  if (end + 1 >= text.size() || text[end] != ' ' ||
      !absl::ascii_isdigit(static_cast<unsigned char>(text[end + 1]))) {
    return false;
  }
  return labels->contains(LowerCase(word, icu::Locale(std::string(language).c_str())));
}

// Where "&amp;" or "&" at `at` ends, or 0 when there is none.
size_t AmpersandAt(absl::string_view text, size_t at) {
  if (absl::StartsWith(text.substr(at), "&amp;")) return at + 5;
  if (at < text.size() && text[at] == '&') return at + 1;
  return 0;
}

bool IsCapital(UChar32 c) { return u_isupper(c) || u_istitle(c); }

// The end of the word that starts at `at`, or `at` where none does.
size_t WordEnd(absl::string_view text, size_t at) {
  size_t next;
  while (at < text.size() && IsWordChar(CodePointAt(text, at, &next))) at = next;
  return at;
}

// The start of the word that ends at `end`, or `end` where none does.
size_t WordStart(absl::string_view text, size_t end) {
  while (end > 0 && IsWordChar(CodePointBefore(text, end))) {
    U8_BACK_1(reinterpret_cast<const uint8_t*>(text.data()), 0, end);
  }
  return end;
}

// Whether the word before the word at `at` (white space alone between
// them) is one of the language's small words that a verb or an adjective
// follows: a modal verb or an adverb of degree, or in Spanish a form of
// "ser" or "estar" too ("will ERASE", "must NEVER", "extremely IMPORTANT",
// "es OBLIGATORIO", "debe COINCIDIR"). A word
// in capitals there is a word of the sentence written so for emphasis,
// where names and keywords stand as nouns ("the PASS command"). Not after
// English "is": a manual page's values stand there ("The default is
// SESSION"), where Spanish texts write values in English.
constexpr size_t kLongestVerbOrAdjectiveWord = 16;  // bytes: "deberían" is 9

bool AfterVerbOrAdjectiveWord(absl::string_view text, size_t at, absl::string_view language) {
  static const auto* const english = new absl::flat_hash_set<absl::string_view>{
      "will", "would", "shall", "should", "must", "can", "cannot", "could", "may", "might",
      "very", "most", "extremely", "really", "quite", "absolutely", "strictly", "also"};
  static const auto* const spanish = new absl::flat_hash_set<absl::string_view>{
      "es", "son", "era", "eran", "fue", "fueron", "sea", "sean", "será", "serán", "ser",
      "está", "están", "estar", "muy", "debe", "deben", "debería", "deberían", "puede",
      "pueden", "podrá", "podrán", "más", "sumamente", "realmente", "absolutamente",
      "estrictamente", "también"};
  const absl::flat_hash_set<absl::string_view>* words =
      absl::StartsWith(language, "en") ? english : absl::StartsWith(language, "es") ? spanish
                                                                                 : nullptr;
  if (words == nullptr) return false;
  size_t end = at;
  while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
  if (end == at) return false;
  const size_t start = WordStart(text, end);
  // A sentence's first word has its capital ("Es OBLIGATORIO").
  return end - start <= kLongestVerbOrAdjectiveWord &&
         words->contains(LowerCase(text.substr(start, end - start), icu::Locale::getRoot()));
}

// Whether the word of `text` from `at` to `end` and a capitalised word
// beside it are joined by an ampersand ("Tom &amp; Jerry", "Marks & Spencer").
bool JoinedByAmpersand(absl::string_view text, size_t at, size_t end) {
  size_t i = end;
  while (i < text.size() && text[i] == ' ') ++i;
  if (i > end && i < text.size()) {
    size_t amp_end = AmpersandAt(text, i);
    if (amp_end > 0 && amp_end < text.size() && text[amp_end] == ' ') {
      while (amp_end < text.size() && text[amp_end] == ' ') ++amp_end;
      size_t unused;
      if (amp_end < text.size() && IsCapital(CodePointAt(text, amp_end, &unused))) return true;
    }
  }
  i = at;
  while (i > 0 && text[i - 1] == ' ') --i;
  if (i == at) return false;
  for (const absl::string_view amp : {absl::string_view("&amp;"), absl::string_view("&")}) {
    if (i < amp.size() || text.substr(i - amp.size(), amp.size()) != amp) continue;
    size_t before = i - amp.size();
    if (before == 0 || text[before - 1] != ' ') continue;
    while (before > 0 && text[before - 1] == ' ') --before;
    const size_t start = WordStart(text, before);
    size_t unused;
    if (start < before && IsCapital(CodePointAt(text, start, &unused))) return true;
  }
  return false;
}

// Whether the word in capitals of `text` from `at` to `end` is joined to
// its neighbour across a slash, which makes one name of both: the
// neighbour holds a capital and is no common word in capitals
// ("AT&T/Solaris", "JACK/ALSA", "GNU/Linux"). Words in capitals that are
// both common stay words ("AND/OR", "INPUT/OUTPUT"), and a word joined to
// a small word or a number is left to the other rules ("FILE/dir").
bool JoinedBySlash(absl::string_view text, size_t at, size_t end,
                   const CommonWordTest& is_common_word) {
  const auto name_like = [&](size_t begin, size_t stop) {
    if (begin == stop) return false;
    const absl::string_view word = text.substr(begin, stop - begin);
    bool capital = false;
    bool small = false;
    for (size_t i = 0; i < word.size();) {
      const UChar32 c = CodePointAt(word, i, &i);
      capital = capital || IsCapital(c);
      small = small || u_islower(c);
    }
    return capital && (small || is_common_word == nullptr || !is_common_word(word));
  };
  if (end + 1 < text.size() && text[end] == '/' && name_like(end + 1, WordEnd(text, end + 1))) {
    return true;
  }
  return at > 1 && text[at - 1] == '/' && name_like(WordStart(text, at - 1), at - 1);
}

// Whether the word in capitals at `at` of `text` stands where a text puts a
// word for emphasis rather than a name, in English and Spanish: first in
// its sentence ("ERASE all data?") or after another word in capitals, as
// a phrase in capitals goes on ("DO NOT REMOVE"). An English name stands
// anywhere else ("from and to JACK", "extract CAB files", "text-based MUD
// client", "(GRASS)") but after a verb's helper, a negation, a pronoun or
// an adverb ("will ERASE", "very IMPORTANT", "don't REMOVE"; not after
// "is", where a manual page's values stand); a Spanish
// one, whose verbs and adjectives follow their nouns ("conexiones DEBEN",
// "archivo IMPORTANTE", "(802.11w) DEBEN", "y BORRAR"), after an article
// or a preposition alone ("del PROGRAMA", "a JACK"; not an infinitive,
// "para BORRAR"). In other languages, every place is emphasis's.
bool StandsForEmphasis(absl::string_view text, size_t at, absl::string_view language,
                       SentenceStartTest starts_sentence) {
  // Besides the modal verbs and adverbs of degree (AfterVerbOrAdjectiveWord).
  static const auto* const english_helpers = new absl::flat_hash_set<absl::string_view>{
      "do", "does", "did", "not", "never", "please", "you", "we", "they", "i", "he", "she",
      "always", "just", "then"};
  static const auto* const spanish_articles = new absl::flat_hash_set<absl::string_view>{
      "el", "la", "los", "las", "un", "una", "unos", "unas", "lo", "al", "del"};
  static const auto* const spanish_prepositions = new absl::flat_hash_set<absl::string_view>{
      "de",    "a",     "con",   "sin",   "en",    "para",  "por",
      "desde", "hasta", "entre", "sobre", "hacia", "según", "mediante"};
  const bool english = absl::StartsWith(language, "en");
  if (!english && !absl::StartsWith(language, "es")) return true;
  size_t end = at;
  while (end > 0 && text[end - 1] == ' ') --end;
  if (end == 0 || starts_sentence(text, at)) return true;
  const size_t start = WordStart(text, end);
  if (start == end) return !english;
  const absl::string_view before = text.substr(start, end - start);
  if (IsWordInCapitals(before)) return true;
  const std::string lower = LowerCase(before, icu::Locale(std::string(language).c_str()));
  if (!english) {
    if (spanish_articles->contains(lower)) return false;
    if (!spanish_prepositions->contains(lower)) return true;
    // An infinitive after a preposition is a verb ("para BORRAR").
    const std::string word = LowerCase(text.substr(at, WordEnd(text, at) - at),
                                       icu::Locale(std::string(language).c_str()));
    return absl::EndsWith(word, "ar") || absl::EndsWith(word, "er") || absl::EndsWith(word, "ir");
  }
  // The end of a contraction: "don't", "won't", "can't".
  if (lower == "t" && start > 0 && IsApostrophe(CodePointBefore(text, start))) return true;
  return english_helpers->contains(lower) || AfterVerbOrAdjectiveWord(text, at, language);
}

// Where a letter stands to the scripts of a sentence's language.
enum class LetterScript { kOwn, kOther, kNone };

// `c`'s against `scripts` (the language's, ScriptsOf): kNone for a
// character that is no letter, a letter of no script of its own (the
// common and inherited ones, "ー") or where the scripts are not known.
LetterScript ScriptOfLetter(UChar32 c, absl::Span<const UScriptCode> scripts) {
  if (scripts.empty()) return LetterScript::kNone;
  // An ASCII letter is Latin and of no other script.
  if (c < 0x80) {
    if (!absl::ascii_isalpha(static_cast<unsigned char>(c))) return LetterScript::kNone;
    return std::find(scripts.begin(), scripts.end(), USCRIPT_LATIN) != scripts.end()
               ? LetterScript::kOwn
               : LetterScript::kOther;
  }
  if (!u_isalpha(c)) return LetterScript::kNone;
  UErrorCode status = U_ZERO_ERROR;
  const UScriptCode script = c < 0x80 ? USCRIPT_LATIN : uscript_getScript(c, &status);
  if (U_FAILURE(status) || script == USCRIPT_COMMON || script == USCRIPT_INHERITED ||
      script == USCRIPT_UNKNOWN) {
    return LetterScript::kNone;
  }
  return std::any_of(scripts.begin(), scripts.end(),
                     [c](UScriptCode s) { return uscript_hasScript(c, s); })
             ? LetterScript::kOwn
             : LetterScript::kOther;
}

}  // namespace

std::pair<size_t, size_t> ContractionAround(absl::string_view text, size_t at, size_t end) {
  size_t begin = at;
  size_t next;
  if (at > 0 && IsApostrophe(CodePointBefore(text, at))) {
    size_t start = at;
    U8_BACK_1(reinterpret_cast<const uint8_t*>(text.data()), 0, start);
    const size_t apostrophe = start;
    while (start > 0 && IsWordChar(CodePointBefore(text, start))) {
      U8_BACK_1(reinterpret_cast<const uint8_t*>(text.data()), 0, start);
    }
    if (start < apostrophe && AllCapitals(text, start, apostrophe)) begin = start;
  }
  if (end < text.size() && IsApostrophe(CodePointAt(text, end, &next))) {
    size_t stop = next;
    while (stop < text.size() && IsWordChar(CodePointAt(text, stop, &next))) stop = next;
    const size_t after = end;
    CodePointAt(text, after, &next);
    if (stop > next && AllCapitals(text, next, stop)) end = stop;
  }
  return {begin, end};
}


// Whether `text` is written as a title: two words or more with a capital
// ("Very Low Priority", "Search Command Help Text"), no word in lower case
// but short joining words ("Locations to Ignore"), and no sentence's end
// after the last word. A title's words with a capital are words, not names.
bool IsTitle(absl::string_view text) {
  const size_t last = text.find_last_not_of(" \t\n\"')");
  if (last == absl::string_view::npos || text[last] == '.' || text[last] == '!' ||
      text[last] == '?') {
    return false;
  }
  static const auto* const joining = new absl::flat_hash_set<absl::string_view>{
      "a",  "an", "the", "of",  "to", "in",  "for", "and", "or",  "on",  "with", "by",
      "at", "from", "as", "vs", "de", "del", "la", "el",  "los", "las", "en",   "y",
      "o",  "para", "con", "por", "un", "una"};
  int capitalised = 0;
  for (absl::string_view word : absl::StrSplit(text, ' ', absl::SkipEmpty())) {
    size_t at = 0;
    UChar32 first = -1;
    while (at < word.size()) {
      size_t next;
      const UChar32 c = CodePointAt(word, at, &next);
      if (u_isalnum(c)) {
        first = c;
        break;
      }
      at = next;
    }
    if (first < 0 || u_isdigit(first)) continue;
    if (u_isupper(first) || u_istitle(first)) {
      ++capitalised;
    } else if (!joining->contains(word)) {
      return false;
    }
  }
  return capitalised >= 2;
}

// Words of another script than the language's (`scripts`) at `at`, one
// after another ("東京", "שלום עולם"): from a letter of such a script over
// the characters of words but the language's own letters (and the joiners
// some scripts write inside words), and over single spaces before another
// such letter. A quotation in that script passes whole.
size_t MatchOtherScript(absl::string_view text, size_t at,
                        absl::Span<const UScriptCode> scripts) {
  size_t end;
  if (ScriptOfLetter(CodePointAt(text, at, &end), scripts) != LetterScript::kOther) return 0;
  while (end < text.size()) {
    size_t next;
    const UChar32 c = CodePointAt(text, end, &next);
    size_t after;
    if (c == ' ' && next < text.size() &&
        ScriptOfLetter(CodePointAt(text, next, &after), scripts) == LetterScript::kOther) {
      end = after;
      continue;
    }
    if ((!IsWordChar(c) && c != 0x200C && c != 0x200D) ||
        ScriptOfLetter(c, scripts) == LetterScript::kOwn) {
      break;
    }
    end = next;
  }
  // Joiners end no word.
  for (UChar32 last = CodePointBefore(text, end); last == 0x200C || last == 0x200D;
       last = CodePointBefore(text, end)) {
    U8_BACK_1(reinterpret_cast<const uint8_t*>(text.data()), 0, end);
  }
  return end - at;
}

namespace {

// Whether a capitalised word of a Spanish title at [at, end) of `text`
// belongs to a name of several capitalised words: the run of capitalised
// words it stands in (one space apart, up to kNameRunWords on either side)
// follows a word in small letters ("de", "para"), not the title's first
// word, and holds a word that the language writes with its capital inside
// a sentence and that is no common word of it (CommonWordTest): "Cliente
// de Internet Relay Chat" ("Chat" with "Internet"), not "Tabla de
// Referencias Cruzadas", nor the headings of a table's columns, "Desplaz
// Info Tipo Valor".
constexpr int kNameRunWords = 3;

bool InTitleName(absl::string_view text, size_t at, size_t end,
                 const CommonWordTest& is_common_word, SentenceStartTest starts_sentence) {
  const auto capitalised = [&](size_t begin, size_t word_end) {
    if (begin == word_end) return false;
    size_t next;
    if (!IsCapital(CodePointAt(text, begin, &next))) return false;
    while (next < word_end) {
      if (!u_islower(CodePointAt(text, next, &next))) return false;
    }
    return true;
  };
  // Not a word of the language alone that its text happens to capitalise
  // ("Cruzadas").
  const auto known_name = [&](size_t begin, size_t word_end) {
    const absl::string_view word = text.substr(begin, word_end - begin);
    return is_common_word.WrittenCapitalised(word).value_or(false) && !is_common_word(word);
  };
  bool named = false;
  // To the left: the run must end at a word in small letters.
  size_t left = at;
  bool closed = false;
  for (int k = 0; k < kNameRunWords && !closed; ++k) {
    if (left < 2 || text[left - 1] != ' ' || text[left - 2] == ' ') return false;
    const size_t begin = WordStart(text, left - 1);
    if (begin == left - 1) return false;
    if (!capitalised(begin, left - 1)) {
      closed = true;
      break;
    }
    if (starts_sentence(text, begin)) return false;
    named = named || known_name(begin, left - 1);
    left = begin;
  }
  if (!closed) return false;
  size_t right = end;
  for (int k = 0; k < kNameRunWords && !named; ++k) {
    if (right + 1 >= text.size() || text[right] != ' ') break;
    const size_t word_end = WordEnd(text, right + 1);
    if (!capitalised(right + 1, word_end)) break;
    named = known_name(right + 1, word_end);
    right = word_end;
  }
  return named;
}

}  // namespace

// A name at `at` (see FindProtectedSpans; `title`: whether the text is
// written as a title): its length, or 0. `capitals` is set for a word of
// capitals alone, which is a name only in a text not written in capitals,
// and for a common word in capitals (then the length is 0).
size_t MatchName(absl::string_view text, size_t at, absl::string_view language, bool title,
                 const CommonWordTest& is_common_word, SentenceStartTest starts_sentence,
                 bool* capitals) {
  *capitals = false;
  if (!StartsWord(text, at)) return 0;
  size_t end = at;
  int letters = 0;
  int upper = 0;
  bool inner_capital = false;
  bool lower_seen = false;
  while (end < text.size()) {
    size_t next;
    const UChar32 c = CodePointAt(text, end, &next);
    if (!IsWordChar(c)) break;
    // ASCII without a look-up: its letters are capitals or small.
    const bool ascii = c < 0x80;
    if (ascii ? absl::ascii_isalpha(static_cast<unsigned char>(c)) : u_isalpha(c)) {
      ++letters;
      if (ascii ? absl::ascii_isupper(static_cast<unsigned char>(c))
                : u_isupper(c) || u_istitle(c)) {
        ++upper;
        inner_capital = inner_capital || lower_seen;
      } else if (ascii || u_islower(c)) {
        lower_seen = true;
      }
    }
    end = next;
  }
  const absl::string_view word = text.substr(at, end - at);
  // A capital inside the word, or several before its small letters
  // ("GNUstep", "SELinux").
  if (inner_capital || (upper > 1 && lower_seen)) return word.size();
  size_t first_end;
  const UChar32 first = CodePointAt(text, at, &first_end);
  if (letters == 0 || !(u_isupper(first) || u_istitle(first))) return 0;
  // A title's capitalised words are words ("Save & Exit").
  if (!title && JoinedByAmpersand(text, at, end)) return word.size();
  if (letters != upper) {
    // Capitalised; German and Luxembourgish capitalise every noun. A
    // title's capitalised word is a name where the language writes it with
    // its capital inside a sentence ("Utilities for Linux"), a word where
    // it writes it small ("Version Control Tools"). Of a word the test does
    // not know: English titles capitalise each of their words ("Very Low
    // Priority"), Spanish ones their first word and names alone, and there
    // a capitalised word is a word only where the language writes it small
    // inside a sentence ("Emulador de Sony PlayStation": "Sony" a name).
    // Without a test of the language's words, each is a word.
    const absl::optional<bool> written_capitalised =
        title && is_common_word != nullptr ? is_common_word.WrittenCapitalised(word)
                                           : absl::nullopt;
    const bool spanish = absl::StartsWith(language, "es");
    bool title_words =
        title && (written_capitalised.has_value()
                      ? !*written_capitalised
                      : is_common_word == nullptr || !spanish);
    // A Spanish title capitalises its first word and its names alone: a
    // word it writes small is still part of a name of several words
    // ("Cliente de Internet Relay Chat": "Chat").
    if (title_words && spanish && is_common_word != nullptr &&
        InTitleName(text, at, end, is_common_word, starts_sentence)) {
      title_words = false;
    }
    if (upper != 1 || absl::StartsWith(language, "de") || absl::StartsWith(language, "lb") ||
        title_words || starts_sentence(text, at) || CapitalisedWordsOf(language).Contains(word) ||
        IsNumberedLabel(text, end, word, language) ||
        (!written_capitalised.has_value() && is_common_word != nullptr &&
         is_common_word(word))) {
      return 0;
    }
    return word.size();
  }
  // Capitals alone joined to other words by ampersands, without spaces:
  // one name, whatever its parts spell ("AT&T", "R&D", "AT&amp;T"), at a
  // sentence's start too. It is no word of a text written in capitals.
  // A character reference after it ("AT&quot;") joins nothing.
  size_t joined_end = end;
  for (size_t amp = AmpersandAt(text, joined_end); amp > 0; amp = AmpersandAt(text, joined_end)) {
    const size_t part_end = WordEnd(text, amp);
    if (part_end == amp || (part_end < text.size() && text[part_end] == ';')) break;
    joined_end = part_end;
  }
  if (joined_end > end) return joined_end - at;
  // Capitals alone: an acronym or a name written in capitals ("UNIX",
  // "NASA") wherever it stands, and a single capital letter ("(X, Y)") but
  // a sentence's first word and English "I"; one joined to a name by a
  // slash is a name too ("JACK/ALSA", "I/O").
  if (JoinedBySlash(text, at, end, is_common_word)) return word.size();
  *capitals = true;
  // A part of a contraction in capitals is a common word where the whole
  // is one ("DON'T": "DON" and "T").
  const std::pair<size_t, size_t> whole = ContractionAround(text, at, end);
  if (whole.second - whole.first > word.size()) {
    return is_common_word != nullptr &&
                   is_common_word(text.substr(whole.first, whole.second - whole.first))
               ? 0
               : word.size();
  }
  if (letters > 1) {
    if (is_common_word == nullptr) return word.size();
    // A word in capitals that the language writes small alone is a word
    // of the sentence, not a name, where a verb or an adjective stands
    // ("This will ERASE all data").
    if (!is_common_word(word)) {
      return AfterVerbOrAdjectiveWord(text, at, language) && is_common_word.BesideCommonWord(word)
                 ? 0
                 : word.size();
    }
    // A rarer common word is a name where a name stands ("to JACK"), and
    // before a name in capitals ("GRASS GIS").
    if (is_common_word.WordAnywhere(word)) return 0;
    if (!StandsForEmphasis(text, at, language, starts_sentence)) return word.size();
    size_t next = end;
    while (next < text.size() && text[next] == ' ') ++next;
    const absl::string_view after = text.substr(next, WordEnd(text, next) - next);
    return next > end && IsWordInCapitals(after) && !is_common_word(after) ? word.size() : 0;
  }
  if (first_end != end || starts_sentence(text, at) ||
      (word == "I" && absl::StartsWith(language, "en"))) {
    *capitals = false;
    return 0;
  }
  return word.size();
}

size_t TakeWordsBesideCommonCapitals(absl::string_view text, const CommonWordTest& is_common_word,
                                     const std::vector<size_t>& common_starts,
                                     std::vector<ProtectedSpan>* spans,
                                     std::vector<size_t>* capitals) {
  if (common_starts.empty() || capitals->empty()) return 0;
  struct Word {
    size_t begin;
    size_t end;
    bool common;
    // A name's index in `capitals`; asked once.
    size_t capital = 0;
    bool asked = false;
  };
  // Both kinds in the order of the text.
  std::vector<Word> words;
  words.reserve(common_starts.size() + capitals->size());
  for (size_t c = 0, k = 0; c < common_starts.size() || k < capitals->size();) {
    if (k == capitals->size() ||
        (c < common_starts.size() && common_starts[c] < (*spans)[(*capitals)[k]].begin)) {
      words.push_back({common_starts[c], WordEnd(text, common_starts[c]), true});
      ++c;
    } else {
      const ProtectedSpan& span = (*spans)[(*capitals)[k]];
      words.push_back({span.begin, span.end, false, k});
      ++k;
    }
  }
  const auto beside = [text](const Word& a, const Word& b) {
    return a.end < b.begin && text.substr(a.end, b.begin - a.end).find_first_not_of(' ') ==
                                  absl::string_view::npos;
  };
  std::vector<bool> taken(capitals->size(), false);
  const auto take = [&](Word& word, const Word& neighbour) {
    if (word.common || word.asked || !neighbour.common) return;
    const bool left = neighbour.begin < word.begin;
    if (!(left ? beside(neighbour, word) : beside(word, neighbour))) return;
    word.asked = true;
    // A name with its number ("FILE1") is no word alone.
    if (WordEnd(text, word.begin) != word.end) return;
    if (!is_common_word.BesideCommonWord(text.substr(word.begin, word.end - word.begin))) return;
    word.common = true;
    taken[word.capital] = true;
  };
  // A run is taken from its common words outwards, to the right, then to
  // the left.
  for (size_t i = 1; i < words.size(); ++i) take(words[i], words[i - 1]);
  for (size_t i = words.size() - 1; i-- > 0;) take(words[i], words[i + 1]);
  const size_t count = static_cast<size_t>(std::count(taken.begin(), taken.end(), true));
  if (count == 0) return 0;
  std::vector<ProtectedSpan> kept;
  std::vector<size_t> kept_capitals;
  kept.reserve(spans->size() - count);
  for (size_t k = 0, c = 0; k < spans->size(); ++k) {
    if (c < capitals->size() && (*capitals)[c] == k) {
      if (taken[c++]) continue;
      kept_capitals.push_back(kept.size());
    }
    kept.push_back((*spans)[k]);
  }
  *spans = std::move(kept);
  *capitals = std::move(kept_capitals);
  return count;
}

size_t TakeCodeRuns(absl::string_view text, const CommonWordTest& is_common_word,
                    std::vector<size_t>* common_starts, std::vector<ProtectedSpan>* spans,
                    std::vector<size_t>* capitals) {
  if (common_starts->empty() || capitals->empty()) return 0;
  struct Word {
    size_t begin;
    size_t end;
    // Not taken for a name (a common word standing for emphasis).
    bool common;
    // A name that is no common word anywhere; asked once.
    bool name = false;
  };
  std::vector<Word> words;
  words.reserve(common_starts->size() + capitals->size());
  for (size_t c = 0, k = 0; c < common_starts->size() || k < capitals->size();) {
    if (k == capitals->size() ||
        (c < common_starts->size() && (*common_starts)[c] < (*spans)[(*capitals)[k]].begin)) {
      words.push_back({(*common_starts)[c], WordEnd(text, (*common_starts)[c]), true});
      ++c;
    } else {
      const ProtectedSpan& span = (*spans)[(*capitals)[k]];
      words.push_back({span.begin, span.end, false});
      ++k;
    }
  }
  std::vector<bool> asked(words.size(), false);
  const auto is_name = [&](size_t i) {
    if (words[i].common) return false;
    if (!asked[i]) {
      asked[i] = true;
      // A rarer common word taken for a name where a name stands
      // (StandsForEmphasis) counts as a word here.
      const size_t end = WordEnd(text, words[i].begin);
      words[i].name = is_common_word == nullptr ||
                      !is_common_word(text.substr(words[i].begin, end - words[i].begin));
    }
    return words[i].name;
  };
  // How a word follows the one before: not in one run, after spaces
  // alone, after an identifier, after a joining word (an article, a
  // preposition, a conjunction), or after "or" or "and" written as the
  // small form of one of the two ("AND or OR").
  enum class Gap { kNone, kSpaces, kIdentifier, kJoining, kOperators };
  const auto gap = [text](const Word& a, const Word& b) {
    if (b.begin < a.end) return Gap::kNone;
    absl::string_view between = text.substr(a.end, b.begin - a.end);
    const size_t first = between.find_first_not_of(' ');
    if (first == absl::string_view::npos) return Gap::kSpaces;
    between = between.substr(first, between.find_last_not_of(' ') + 1 - first);
    // A token between words (not joined to either) that ends no clause.
    if (first == 0 || b.begin == a.end + first + between.size() ||
        between.find_first_of(" .,;:!?\"\t\n") != absl::string_view::npos) {
      return Gap::kNone;
    }
    static const auto* const joining = new absl::flat_hash_set<absl::string_view>{
        "a",   "an",  "the", "of", "to", "in", "on",  "at",  "by",  "for", "from", "with",
        "into", "as", "and", "or", "is", "el", "la",  "los", "las", "un",  "una",  "de",
        "del", "al",  "en",  "con", "por", "para", "y", "o",  "u",   "e",   "es"};
    if (!joining->contains(between)) return Gap::kIdentifier;
    if (between == "or" || between == "and" || between == "o" || between == "y") {
      const icu::Locale& root = icu::Locale::getRoot();
      for (const Word& word : {a, b}) {
        if (LowerCase(text.substr(word.begin, word.end - word.begin), root) == between) {
          return Gap::kOperators;
        }
      }
    }
    return Gap::kJoining;
  };
  std::vector<size_t> taken;
  for (size_t begin = 0; begin < words.size();) {
    size_t end = begin + 1;
    size_t identifiers = 0;
    bool operators = false;
    for (; end < words.size(); ++end) {
      const Gap between = gap(words[end - 1], words[end]);
      if (between == Gap::kNone) break;
      if (between == Gap::kIdentifier) ++identifiers;
      operators = operators || between == Gap::kOperators;
    }
    const size_t size = end - begin;
    const bool any_common = std::any_of(words.begin() + begin, words.begin() + end,
                                        [](const Word& w) { return w.common; });
    size_t names = 0;
    if (any_common && (identifiers >= 2 || (size == 2 && operators))) {
      for (size_t i = begin; i < end; ++i) names += is_name(i) ? 1 : 0;
    }
    if (names > 0 && (identifiers >= 2 || (size == 2 && operators))) {
      for (size_t i = begin; i < end; ++i) {
        if (words[i].common) taken.push_back(words[i].begin);
      }
    } else if (size >= 4) {
      // A common word between two names, with spaces alone, in a run of
      // four words or more ("URI NOT NUL" is emphasis between two names).
      for (size_t i = begin + 1; i + 1 < end; ++i) {
        if (words[i].common && gap(words[i - 1], words[i]) == Gap::kSpaces &&
            gap(words[i], words[i + 1]) == Gap::kSpaces && is_name(i - 1) && is_name(i + 1)) {
          taken.push_back(words[i].begin);
        }
      }
    }
    begin = end;
  }
  if (taken.empty()) return 0;
  std::vector<size_t> kept_common;
  std::set_difference(common_starts->begin(), common_starts->end(), taken.begin(), taken.end(),
                      std::back_inserter(kept_common));
  std::vector<ProtectedSpan> merged;
  std::vector<size_t> merged_capitals;
  merged.reserve(spans->size() + taken.size());
  size_t t = 0;
  for (size_t k = 0, c = 0; k <= spans->size(); ++k) {
    const size_t before = k < spans->size() ? (*spans)[k].begin : text.size() + 1;
    for (; t < taken.size() && taken[t] < before; ++t) {
      merged_capitals.push_back(merged.size());
      merged.push_back({SpanKind::kName, taken[t], WordEnd(text, taken[t])});
    }
    if (k == spans->size()) break;
    if (c < capitals->size() && (*capitals)[c] == k) {
      ++c;
      merged_capitals.push_back(merged.size());
    }
    merged.push_back((*spans)[k]);
  }
  *spans = std::move(merged);
  *capitals = std::move(merged_capitals);
  *common_starts = std::move(kept_common);
  return taken.size();
}

// Whether `text` is written in capitals: no small letter outside its
// `spans` but names, and at least two words of capitals alone (the spans
// at `capitals`, and `common_capitals` common words in capitals): a heading
// or a warning ("NO ABRA EL ARCHIVO"), whose words are words. A word of
// capitals alone on its line is a name.
bool IsWrittenInCapitals(absl::string_view text, const std::vector<ProtectedSpan>& spans,
                         const std::vector<size_t>& capitals, size_t common_capitals) {
  if (capitals.size() + common_capitals < 2) return false;
  auto span = spans.begin();
  for (size_t at = 0; at < text.size();) {
    while (span != spans.end() && (span->kind == SpanKind::kName || span->end <= at)) ++span;
    if (span != spans.end() && span->begin <= at) {
      at = span->end;
      continue;
    }
    if (u_islower(CodePointAt(text, at, &at))) return false;
  }
  return true;
}


std::vector<std::pair<size_t, size_t>> WordRanges(absl::string_view text) {
  std::vector<std::pair<size_t, size_t>> ranges;
  size_t start = absl::string_view::npos;
  for (size_t at = 0; at < text.size();) {
    size_t next;
    const bool word = IsWordChar(CodePointAt(text, at, &next));
    if (word && start == absl::string_view::npos) start = at;
    if (!word && start != absl::string_view::npos) {
      ranges.emplace_back(start, at);
      start = absl::string_view::npos;
    }
    at = next;
  }
  if (start != absl::string_view::npos) ranges.emplace_back(start, text.size());
  return ranges;
}

bool IsWordInCapitals(absl::string_view word) {
  int letters = 0;
  for (size_t at = 0; at < word.size();) {
    const UChar32 c = CodePointAt(word, at, &at);
    if (u_islower(c)) return false;
    // Letters of a script without case ("北京") are no capitals.
    if (u_isupper(c) || u_istitle(c)) ++letters;
  }
  return letters > 1;
}

size_t WordsInCapitals(absl::string_view text) {
  size_t words = 0;
  for (const auto& [begin, end] : WordRanges(text)) {
    if (IsWordInCapitals(text.substr(begin, end - begin))) ++words;
  }
  return words;
}

std::string UpperCase(absl::string_view word, const icu::Locale& locale) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(word.data(), static_cast<int32_t>(word.size())))
      .toUpper(locale)
      .toUTF8String(out);
  return out;
}

namespace {

// Whether `word` is capitalised (a capital, then small letters alone) and
// the language writes it so inside a sentence.
bool IsNameByCase(absl::string_view word, const CommonWordTest& is_common_word) {
  size_t at;
  const UChar32 capital = CodePointAt(word, 0, &at);
  if (!IsCapital(capital) || at == word.size()) return false;
  while (at < word.size()) {
    if (!u_islower(CodePointAt(word, at, &at))) return false;
  }
  return is_common_word.WrittenCapitalised(word).value_or(false);
}

}  // namespace

absl::string_view FirstWordName(absl::string_view sentence, const CommonWordTest& is_common_word) {
  const std::vector<std::pair<size_t, size_t>> source_words = WordRanges(sentence);
  if (source_words.empty() || is_common_word == nullptr) return {};
  const absl::string_view first =
      sentence.substr(source_words[0].first, source_words[0].second - source_words[0].first);
  return IsNameByCase(first, is_common_word) ? first : absl::string_view();
}

namespace {

// A command's name at `at` of `text`: a small letter, then small letters,
// digits and "-", "_", ".", "+" ending in a letter or a digit, and nothing
// of a word after it ("kill", "apt-get", "mkfs.ext4"). Empty where there is
// none.
absl::string_view CommandAt(absl::string_view text, size_t at) {
  if (at >= text.size() || !absl::ascii_islower(static_cast<unsigned char>(text[at]))) return {};
  size_t end = at;
  size_t last_alnum = at;
  while (end < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[end]);
    if (absl::ascii_islower(c) || absl::ascii_isdigit(c)) {
      last_alnum = end;
    } else if (c != '-' && c != '_' && c != '.' && c != '+') {
      break;
    }
    ++end;
  }
  // A capital or another letter against it makes another word ("kIll",
  // "café").
  if (end < text.size() && (absl::ascii_isupper(static_cast<unsigned char>(text[end])) ||
                            static_cast<unsigned char>(text[end]) >= 0x80)) {
    return {};
  }
  return text.substr(at, last_alnum + 1 - at);
}

// Where the first word of `text` after white space starts.
size_t SkipSpaces(absl::string_view text, size_t at) {
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  return at;
}

}  // namespace

std::vector<absl::string_view> MovableNames(absl::string_view sentence, absl::string_view language,
                                            const CommonWordTest& is_common_word) {
  std::vector<absl::string_view> names;
  if (is_common_word != nullptr) {
    // The first word, and one after a sentence's end or a colon within
    // the text ("Chapter 2. Debian package management").
    const std::vector<std::pair<size_t, size_t>> words = WordRanges(sentence);
    for (size_t k = 0; k < words.size(); ++k) {
      if (k > 0) {
        const size_t before = sentence.find_last_not_of(' ', words[k].first - 1);
        if (before == absl::string_view::npos || before < words[k - 1].second ||
            absl::string_view(".:;!?").find(sentence[before]) == absl::string_view::npos) {
          continue;
        }
      }
      const absl::string_view word =
          sentence.substr(words[k].first, words[k].second - words[k].first);
      if (IsNameByCase(word, is_common_word)) names.push_back(word);
    }
  }
  const bool english = absl::StartsWith(language, "en");
  if (!english && !absl::StartsWith(language, "es")) return names;
  const size_t start = SkipSpaces(sentence, 0);
  const absl::string_view line = sentence.substr(start);
  // The command a usage line names.
  static constexpr absl::string_view kEnglishUsage[] = {"Usage:", "usage:"};
  static constexpr absl::string_view kSpanishUsage[] = {"Uso:", "uso:", "Modo de empleo:",
                                                        "modo de empleo:"};
  for (absl::string_view usage : english ? absl::MakeConstSpan(kEnglishUsage)
                                         : absl::MakeConstSpan(kSpanishUsage)) {
    if (!absl::StartsWith(line, usage)) continue;
    const absl::string_view command =
        CommandAt(sentence, SkipSpaces(sentence, start + usage.size()));
    if (!command.empty()) names.push_back(command);
    return names;
  }
  // A line that starts with a command and its options or arguments.
  const absl::string_view command = CommandAt(sentence, start);
  const size_t after = start + command.size();
  if (!command.empty() && after + 2 < sentence.size() && sentence[after] == ' ') {
    const char next = sentence[after + 1];
    const unsigned char then = static_cast<unsigned char>(sentence[after + 2]);
    // Not a placeholder of a masked sentence ("[1]").
    if ((next == '[' && !absl::ascii_isdigit(then)) || next == '<' ||
        (next == '-' && (then == '-' || absl::ascii_isalnum(then)))) {
      names.push_back(command);
    }
  }
  return names;
}

std::string KeepFirstWordName(absl::string_view sentence, absl::string_view translation,
                              const CommonWordTest& is_common_word,
                              const icu::Locale& source_locale,
                              const icu::Locale& target_locale) {
  std::string out(translation);
  const absl::string_view first = FirstWordName(sentence, is_common_word);
  if (first.empty()) return out;
  const std::string small = LowerCase(first, source_locale);
  for (const auto& [begin, end] : WordRanges(translation)) {
    const absl::string_view word = translation.substr(begin, end - begin);
    if (word == first) break;
    if (word != small || LowerCase(word, target_locale) != small) continue;
    out.replace(begin, word.size(), first.data(), first.size());
    break;
  }
  return out;
}

bool LostMovableName(absl::string_view sentence, absl::string_view translation,
                     const CommonWordTest& is_common_word, const icu::Locale& source_locale,
                     const icu::Locale& target_locale) {
  const std::vector<absl::string_view> names =
      MovableNames(sentence, source_locale.getLanguage(), is_common_word);
  if (names.empty()) return false;
  absl::flat_hash_set<std::string> held;
  for (const auto& [begin, end] : WordRanges(translation)) {
    held.insert(LowerCase(translation.substr(begin, end - begin), target_locale));
  }
  for (absl::string_view name : names) {
    // A command's name of several words ("apt-get") is held where each of
    // its words is.
    for (const auto& [begin, end] : WordRanges(name)) {
      if (!held.contains(LowerCase(name.substr(begin, end - begin), source_locale))) return true;
    }
  }
  return false;
}

bool HasLetterCase(absl::Span<const UScriptCode> scripts) {
  return std::any_of(scripts.begin(), scripts.end(), [](UScriptCode script) {
    UChar sample[8];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = uscript_getSampleString(script, sample, 8, &status);
    if (U_FAILURE(status) || length <= 0) return false;
    UChar32 c;
    int32_t i = 0;
    U16_NEXT(sample, i, length, c);
    return u_hasBinaryProperty(c, UCHAR_CASED) != 0;
  });
}

std::string WriteNamesCapitalised(
    absl::string_view translation,
    const std::function<absl::optional<bool>(absl::string_view lower)>& written_capitalised,
    const icu::Locale& locale) {
  std::string out;
  size_t copied = 0;
  for (const auto& [begin, end] : WordRanges(translation)) {
    const absl::string_view word = translation.substr(begin, end - begin);
    bool small = true;
    bool letters = false;
    for (size_t at = 0; at < word.size() && small;) {
      const UChar32 c = CodePointAt(word, at, &at);
      letters = letters || u_isalpha(c);
      small = !u_isupper(c) && !u_istitle(c) && (!u_isalpha(c) || u_islower(c));
    }
    if (!small || !letters || !written_capitalised(word).value_or(false)) continue;
    std::string capital;
    size_t first_end;
    CodePointAt(word, 0, &first_end);
    icu::UnicodeString::fromUTF8(icu::StringPiece(word.data(), static_cast<int32_t>(first_end)))
        .toUpper(locale)
        .toUTF8String(capital);
    out.append(translation.data() + copied, begin - copied);
    out += capital;
    out.append(word.data() + first_end, word.size() - first_end);
    copied = end;
  }
  if (copied == 0) return std::string(translation);
  out.append(translation.data() + copied, translation.size() - copied);
  return out;
}

bool IsFormOf(absl::string_view word, absl::string_view translation) {
  if (word == translation) return true;
  size_t shared = 0;
  while (shared < word.size() && shared < translation.size() &&
         word[shared] == translation[shared]) {
    ++shared;
  }
  const size_t shorter = std::min(word.size(), translation.size());
  const size_t longer = std::max(word.size(), translation.size());
  return shared >= 3 && shared + 2 >= shorter && longer - shared <= 3;
}


}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating
