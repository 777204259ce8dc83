// The rules that tell names from words in a sentence of a known language,
// and those of words and lines written in capitals (protected_spans.h says
// which names a translation keeps and how).
//
// A name is a word with a capital inside it ("iPhone", "JavaScript") or
// with several capitals before its small letters ("GNUstep", "SELinux"), a
// word in capitals ("UNIX", "NASA", "RAM", anywhere in the sentence; not a
// common word that the language writes in capitals, a usage text's
// "FILE"; but one joined to other words by ampersands without spaces is
// one name with them, whatever its parts spell: "AT&T", "R&D", at a
// sentence's start too; and so is one joined by a slash to a name:
// "JACK/ALSA", "I/O", not "AND/OR"), a single capital letter ("(X, Y)";
// not English "I"), a capitalised word inside a sentence ("Install Debian", "in Python"; not in
// German or Luxembourgish, which capitalise every noun), the capitalised
// words that "&amp;" (or "&") joins ("Tom &amp; Jerry", even at the start
// of a sentence), and words of another script than the language's, one
// after another ("Tokyo is 東京"). A capitalised word that starts a
// sentence may be any word, so it is no name here (but the answer keeps
// its capital where the language writes it so inside a sentence:
// KeepFirstWordName, and a path may pass it as a name that moves with the
// words: MovableNames); nor is one that the language
// capitalises as a word (the names of days, months, languages and
// countries in that language, as ICU knows them: "on Sunday", "English",
// "Mexico"), nor a label that a number follows ("Section 2.3"). A text
// written as a title ("Very Low Priority", "Emulador de Sony
// PlayStation", "Utilities for Linux"): its capitalised word is a name
// where the language writes it with its capital inside a sentence, a word
// where it writes it small (CommonWordTest::WrittenCapitalised), but in a
// Spanish title's name of several capitalised words after a small word
// ("Cliente de Internet Relay Chat": "Chat"). Of a word
// the test does not know: an English title capitalises each of its words,
// which are words; a Spanish one its first word and its names, and there a
// capitalised word is a name unless the language writes it small inside a
// sentence (CommonWordTest; without one, no capitalised word of a title
// is a name).
//
// A sentence written in capitals ("NO ABRA EL ARCHIVO": no small letter,
// two words in capitals or more) is made of words: its words in capitals
// and single capitals are no names.
#ifndef TRANSLATING_NATIVE_APP_DICTIONARY_TEXT_RULES_NAMES_H_
#define TRANSLATING_NATIVE_APP_DICTIONARY_TEXT_RULES_NAMES_H_

#include <unicode/uscript.h>

#include <unicode/locid.h>

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "absl/strings/string_view.h"
#include "absl/types/optional.h"
#include "absl/types/span.h"
#include "translating/native_app/dictionary/text_rules/language_scripts.h"
#include "translating/native_app/dictionary/text_rules/protected_spans.h"

namespace translating {
namespace native_app {
namespace mergeddict {

// Whether the word of `text` at `at` starts a sentence (the caller knows
// the markup and placeholders that may stand before it).
using SentenceStartTest = bool (*)(absl::string_view text, size_t at);

// Whether `text` is written as a title: two words or more with a capital
// ("Very Low Priority", "Search Command Help Text"), no word in lower case
// but short joining words ("Locations to Ignore"), and no sentence's end
// after the last word. A title's words with a capital are words, not names.
bool IsTitle(absl::string_view text);

// Words of another script than the language's (`scripts`) at `at`, one
// after another ("東京", "שלום עולם"): their length, or 0.
size_t MatchOtherScript(absl::string_view text, size_t at,
                        absl::Span<const UScriptCode> scripts);

// A name at `at` (`title`: whether the text is written as a title): its
// length, or 0. `capitals` is set for a word of capitals alone, which is a
// name only in a text not written in capitals, and for a common word in
// capitals (then the length is 0).
size_t MatchName(absl::string_view text, size_t at, absl::string_view language, bool title,
                 const CommonWordTest& is_common_word, SentenceStartTest starts_sentence,
                 bool* capitals);

// Of the words in capitals taken for names (`capitals`: indices into
// `spans`, kName spans of a word each), those that stand beside a common
// word in capitals (`common_starts`: where each starts), with spaces alone
// between, and that is_common_word.BesideCommonWord takes, are common words
// too, along a run of them ("mknod NAME TYPE MAJOR MINOR": "MINOR"). Their
// spans are dropped; returns how many. Linear in the words.
size_t TakeWordsBesideCommonCapitals(absl::string_view text, const CommonWordTest& is_common_word,
                                     const std::vector<size_t>& common_starts,
                                     std::vector<ProtectedSpan>* spans,
                                     std::vector<size_t>* capitals);

// Of the words in capitals of `text`, common ones (`common_starts`: where
// each starts) and those taken for names (`capitals`: indices into
// `spans`, kName spans of a word each; a name here is one that
// `is_common_word` does not take, not a rarer common word taken for a name
// where it stands), a run of keywords is code, whose words stay as
// written. A run: words in capitals, each after the one before with spaces
// alone between or one token without spaces (a word, a number or a sign;
// no punctuation that ends a clause or a list). It is code where it holds a
// name and keywords and identifiers in turn, two identifiers between its
// words or more (tokens other than articles, prepositions and
// conjunctions: "SELECT name FROM users WHERE id IN (1, 2)"); two words
// joined by "or" or "and" written as the small form of one of them are
// operators' names ("use AND or OR"); and a common word between two names
// with spaces alone, in a run of four words or more, is a name's part
// ("ALTER TABLE NO FORCE ROW LEVEL SECURITY" in a Spanish text; not "URI
// NOT NUL"). A usage text's placeholders beside a name
// make no code ("Print FILE with CUPS on UNIX", "chmod MODE FILE on UNIX",
// "MAJOR UNIX MINOR", "FIRST, INCREMENT and LAST"), nor does a phrase in
// capitals of rarer words ("COMERCIALIZACIÓN O UTILIZACIÓN PARA UN
// PROPÓSITO PARTICULAR"). The words taken become names: their spans are
// added in order and dropped from `common_starts`; returns how many.
// Linear in the words.
size_t TakeCodeRuns(absl::string_view text, const CommonWordTest& is_common_word,
                    std::vector<size_t>* common_starts, std::vector<ProtectedSpan>* spans,
                    std::vector<size_t>* capitals);

// The word in capitals [at, end) of `text` with the word in capitals that
// an apostrophe joins to it on either side, if any: an English contraction
// ("DON'T", "CAN'T", "YOU'LL"), one word whose parts alone are none
// ("DON", "T"); [at, end) itself otherwise. One apostrophe each side at
// most, so that each word is looked at a bounded number of times.
std::pair<size_t, size_t> ContractionAround(absl::string_view text, size_t at, size_t end);

// Whether `text` is written in capitals: no small letter outside its
// `spans` but names, and at least two words of capitals alone (the spans
// at `capitals`, and `common_capitals` common words in capitals): a heading
// or a warning ("NO ABRA EL ARCHIVO"), whose words are words. A word of
// capitals alone on its line is a name.
bool IsWrittenInCapitals(absl::string_view text, const std::vector<ProtectedSpan>& spans,
                         const std::vector<size_t>& capitals, size_t common_capitals);

// The words of `text` (runs of letters, digits, marks and "_"): their byte
// ranges, in order.
std::vector<std::pair<size_t, size_t>> WordRanges(absl::string_view text);

// Whether `word` is written in capitals: two capitals or more, no small
// letter ("UNIX", "FILE"; not "X", "IPv6" or a word of a script without
// case, "北京").
bool IsWordInCapitals(absl::string_view word);

// The words of `text` in capitals (IsWordInCapitals).
size_t WordsInCapitals(absl::string_view text);

// `word` in capitals, by the rules of `locale`.
std::string UpperCase(absl::string_view word, const icu::Locale& locale);

// `translation` of `sentence` with the sentence's first word written as
// the sentence writes it where the answer holds it in small letters, when
// that word is capitalised and the source language writes it with its
// capital inside a sentence too (`is_common_word.WrittenCapitalised`): a
// name, wherever the answer puts it ("Linux Memory Types": "Tipos de
// memoria de Linux", not "linux"). A first word the language writes small
// ("Tools are small") or that the test does not know is left as the answer
// writes it.
std::string KeepFirstWordName(absl::string_view sentence, absl::string_view translation,
                              const CommonWordTest& is_common_word,
                              const icu::Locale& source_locale,
                              const icu::Locale& target_locale);

// The first word of `sentence` where it is a name by KeepFirstWordName's
// rule, or empty.
absl::string_view FirstWordName(absl::string_view sentence, const CommonWordTest& is_common_word);

// The words of `sentence` (in `language`) that a translation keeps as
// written though no span holds them: names that a path passes through as
// words of their own, which its answer may move as it moves other words
// ("Linux Home": "Casa de Linux", where a span would stay before the words
// it stood before). They are its first word where that is a name
// (FirstWordName: "Python is a language"; a path that knows the name's own
// translation may give it instead: "Atlantic Islands", "English is
// spoken"), and so a word after a sentence's end or a colon inside it
// ("Chapter 2. Debian package management"), and a command's name in small
// letters where the sentence says it is one: the
// word after "Usage:" ("Usage: kill [-s SIGNAL] PID"; Spanish "Uso:", "Modo
// de empleo:"), a line's first word that an option or a bracket follows
// ("tar [OPTION...]", "kill -9 1234").
std::vector<absl::string_view> MovableNames(absl::string_view sentence, absl::string_view language,
                                            const CommonWordTest& is_common_word);

// Whether `translation` lost one of `sentence`'s MovableNames: it holds it
// in no case ("Linux kernels are free": "Los kernels son libres"; "Usage:
// kill PID": "Uso: matar PID").
bool LostMovableName(absl::string_view sentence, absl::string_view translation,
                     const CommonWordTest& is_common_word, const icu::Locale& source_locale,
                     const icu::Locale& target_locale);

// Whether any of `scripts` (a language's, ScriptsOf) writes letters in two
// cases (Latin, Greek, Cyrillic; not Han, Hangul or Kana). False for none.
bool HasLetterCase(absl::Span<const UScriptCode> scripts);

// `translation` with each word in small letters that `written_capitalised`
// says the language writes with a capital inside a sentence (a package's
// table of word cases) written with it: the answer to a sentence of a
// language without case, whose dictionary may write names all small ("3
// month 15 day beijing": "3 month 15 day Beijing").
std::string WriteNamesCapitalised(
    absl::string_view translation,
    const std::function<absl::optional<bool>(absl::string_view lower)>& written_capitalised,
    const icu::Locale& locale);

// The words a dictionary translates a word (in small letters) into, in
// small letters, likeliest first: the one-word translations before the
// words of longer ones ("not": "no", then "do", "not").
using WordTranslations = std::function<std::vector<std::string>(absl::string_view word)>;

// Whether `word` is `translation` or a form of it ("todos" of "todo",
// "importantes" of "importante"): the same but for an ending of a few
// letters, after a stem of three letters or more. Both in small letters.
bool IsFormOf(absl::string_view word, absl::string_view translation);

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating

#endif  // TRANSLATING_NATIVE_APP_DICTIONARY_TEXT_RULES_NAMES_H_
