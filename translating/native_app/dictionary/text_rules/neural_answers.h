// What the engine asks of the neural path's answer to a sentence before it
// keeps it. The model sees a sentence's everyday words in capitals
// ("Es MUY importante.") in small letters, as the texts it learnt from
// write them, so nothing of its answer tells whether it kept them: the
// answer is kept only when the translation of each of them is there to be
// written in capitals, and no other word of the answer is in capitals but
// the sentence's own words in capitals and their translations. Nor is an
// answer kept that leaves an everyday word of its sentence as it stands
// ("la computer", "Close la ventana"), that repeats a phrase its sentence
// does not repeat ("Instalando una raspberry en una raspberry"), that
// writes a word with a capital that neither its sentence nor the target
// language's texts hold, a name it damaged or made up ("Firefoxtens",
// "Herthon"), or that breaks a mark of its sentence (an emphasis mark
// added, or a comment's unclosed start moved against other text or away
// from the words beside it). A sentence whose answer is refused goes to
// the phrase-based path.
//
// Each check takes time linear in the sentence and its answer (a word's
// translations are a handful, and each is compared with the answer's words
// that start as it does); the check of marks, that of the span finder
// (FindProtectedSpans) on both, for a sentence with a mark.
#ifndef TRANSLATING_NATIVE_APP_DICTIONARY_TEXT_RULES_NEURAL_ANSWERS_H_
#define TRANSLATING_NATIVE_APP_DICTIONARY_TEXT_RULES_NEURAL_ANSWERS_H_

#include <unicode/locid.h>

#include <functional>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "translating/native_app/dictionary/text_rules/names.h"

namespace translating {
namespace native_app {
namespace mergeddict {

// A word of a sentence written in capitals for emphasis.
struct EmphasisedWord {
  // The word in small letters, as the model saw it.
  std::string small;
  // Whether only white space stands between it and the emphasised word
  // before it ("DO NOT"): such a run of words may come back as one word
  // ("NO"), which then stands for all of them.
  bool follows_emphasis = false;
  // Whether it may come back inside another word's translation of its run:
  // one of the language's commonest words ("DO" of "DO NOT", "SE" of "NO
  // SE"), where a rarer one needs its own ("BORRE" of "NO BORRE": "NOT
  // book" lost it).
  bool may_join = true;
};

// The words of a translation placed in capitals.
struct AnswerCapitals {
  // The translation with the translation of each emphasised word in
  // capitals.
  std::string text;
  // Whether the capitals are where they belong: each run of emphasised
  // words has the translation of one of its words in capitals, and of each
  // of its words that may not join another (EmphasisedWord), and, in the
  // translation of a sentence with words in capitals, every other word in
  // capitals is one of the sentence's own words in capitals (a name kept
  // as written, "UNIX", "LAST") or a translation of one ("DIRECTORIO" of
  // "DIRECTORY").
  bool sound = true;
};

// `translation` (of `sentence`, whose words in capitals for emphasis are
// `emphasised`, in order) with the translation of each emphasised word in
// capitals: the first of its translations (`translations_of`, likeliest
// first, then the word itself) that the translation holds, or a form of one
// ("importantes" of "importante"), in a word not yet written so. A run of
// two emphasised words or more is translated as a phrase: where the word
// placed for one of them stands in one of its translations of several words
// (`phrases_of`, SourceWordPhrases; may be null), the answer's words beside
// it that are that phrase's are written in capitals too ("NO ABRA": "do
// not open" as "DO NOT OPEN", not "do NOT OPEN"). Words are compared in
// small letters of `target_locale`; the sentence's words in
// `source_locale`.
AnswerCapitals WriteAnswerCapitals(absl::string_view translation, absl::string_view sentence,
                                   const std::vector<EmphasisedWord>& emphasised,
                                   const WordTranslations& translations_of,
                                   const icu::Locale& source_locale,
                                   const icu::Locale& target_locale,
                                   const WordTranslations& phrases_of = nullptr);

// Whether a word (as written) of the source language, found as it stands in
// a translation, is left untranslated (see UntranslatedSourceWords).
using UntranslatedWordTest = std::function<bool(absl::string_view word)>;

// Whether `translation` holds a word of `pieces` (its sentence's text
// outside the spans it keeps as they are: names, numbers, markup, ...), in
// small letters of `locale` both, that `is_untranslated` says is left
// untranslated. Words with a digit and single letters are no words here.
bool LeavesWordUntranslated(const std::vector<absl::string_view>& pieces,
                            absl::string_view translation, const icu::Locale& locale,
                            const UntranslatedWordTest& is_untranslated);

// Whether `translation` repeats a phrase that `sentence` does not repeat:
// it holds a pair of adjacent words again, or a word right after itself,
// more often than the sentence repeats a word, counting only words of
// kLongWordLetters letters or more, and pairs with one (not "de la", nor
// the "the" that a sentence repeats: set on the development sets, where
// a looser count of the sentence's repetitions let half the loops pass,
// "The file file is already of 64 bits"). A model that loops comes back to a phrase
// it wrote ("Instalando una raspberry en una raspberry" for "Installing
// debian on a raspberry pi"); a sentence that repeats a word may have its
// translation repeat a phrase with it ("el archivo ... el archivo"). Words
// are compared in small letters of `source_locale` and `target_locale`.
bool RepeatsPhrase(absl::string_view sentence, absl::string_view translation,
                   const icu::Locale& source_locale, const icu::Locale& target_locale);

// The fewest letters of a word whose repetition RepeatsPhrase counts.
inline constexpr int kLongWordLetters = 4;

// Whether a word (in small letters) is one of the target language's.
using KnownWordTest = std::function<bool(absl::string_view lower)>;

// Whether `translation` holds a word with a capital letter (two letters or
// more, no digit) that `sentence` does not hold (both in small letters of
// `locale`) and that `is_known` does not know: a name the model damaged
// ("Firefoxtens" of "Firefox") or made up ("Herthon").
bool MakesUpWord(absl::string_view sentence, absl::string_view translation,
                 const icu::Locale& locale, const KnownWordTest& is_known);

// Whether `translation` breaks a mark of `sentence`: it holds one of the
// signs of emphasis and code ('*', '_', '~', '`') more or less often, its
// pairs of emphasis marks are not as many, or one of them holds no word or
// more than one more than twice the words of the sentence's (the marks
// moved over other words: "*longer*" as "*lon un informe de correo*"), or
// the unclosed comment marks ("<!--", "-->") that both hold, in order, do
// not stand as they stood: with the same kind of character against each
// side (none or white space, a word's, another), the same kind as the
// nearest character that is not white space on each side, so that no
// word beside one is lost ("Close <!-- the window" as "<!-- la ventana")
// and none is moved against punctuation ("Cerrar. <!-- la ventana").
bool BreaksMarks(absl::string_view sentence, absl::string_view translation);

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating

#endif  // TRANSLATING_NATIVE_APP_DICTIONARY_TEXT_RULES_NEURAL_ANSWERS_H_
