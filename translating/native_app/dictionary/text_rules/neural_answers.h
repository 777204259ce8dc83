// What the engine asks of the neural path's answer to a sentence before it
// keeps it. The model sees a sentence's everyday words in capitals
// ("Es MUY importante.") in small letters, as the texts it learnt from
// write them, so nothing of its answer tells whether it kept them: the
// answer is kept only when the translation of each of them is there to be
// written in capitals, and no other word of the answer is in capitals but
// the sentence's own words in capitals and their translations. Nor is an
// answer kept that leaves an everyday word of its sentence as it stands
// ("la computer", "Close la ventana"). A sentence whose answer is refused
// goes to the phrase-based path.
//
// Both checks take time linear in the sentence and its answer (a word's
// translations are a handful, and each is compared with the answer's words
// that start as it does).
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
};

// The words of a translation placed in capitals.
struct AnswerCapitals {
  // The translation with the translation of each emphasised word in
  // capitals.
  std::string text;
  // Whether the capitals are where they belong: each run of emphasised
  // words has the translation of one of its words in capitals, and, in the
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
// ("importantes" of "importante"), in a word not yet written so. Words are
// compared in small letters of `target_locale`; the sentence's words in
// `source_locale`.
AnswerCapitals WriteAnswerCapitals(absl::string_view translation, absl::string_view sentence,
                                   const std::vector<EmphasisedWord>& emphasised,
                                   const WordTranslations& translations_of,
                                   const icu::Locale& source_locale,
                                   const icu::Locale& target_locale);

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

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating

#endif  // TRANSLATING_NATIVE_APP_DICTIONARY_TEXT_RULES_NEURAL_ANSWERS_H_
