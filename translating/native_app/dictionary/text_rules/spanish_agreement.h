// Agreement of a Spanish translation that the phrase-based search wrote
// piece by piece: a subject's article tells its noun's gender and number,
// which the copula after it, a word between the noun and the copula and
// the adjectives that end the clause then take ("la casa es rojo." -> "la
// casa es roja.", "los datos está perdido" -> "los datos están perdidos",
// "la calle vieja es largo y estrecho" -> "... larga y estrecha"). The search chose each piece on its own,
// and its language model sees too few words to tie the adjective to the
// noun.
//
// Only forms the target words of the package hold are written: the
// inflections the data has, never made-up words. An adjective is changed
// only where it ends a clause (the end, punctuation or a conjunction after
// it), so that a word after a copula that starts something else ("es para
// cifrar") stays; a participle wherever its clause goes on ("una orden es
// ejecutado por el sistema" -> "... ejecutada por el sistema"); a noun that a masculine article stands before although it
// starts with "a" ("el agua") keeps its adjective's gender.
//
// With the package's word classes (word_classes.h), a noun's gender and
// number are the table's ("mi madre está cansada", "la llave", "el agua"),
// a word it knows but not as an adjective is never inflected as one (a noun
// left after a noun, "la partida modo"; a verb form, "las chicas juego"),
// and an adjective after its noun that is no verb form takes any form
// ("las casas grandes"). Words the table lacks, and every word without a
// table, are read by their endings as described here.
#ifndef TRANSLATING_NATIVE_APP_DICTIONARY_TEXT_RULES_SPANISH_AGREEMENT_H_
#define TRANSLATING_NATIVE_APP_DICTIONARY_TEXT_RULES_SPANISH_AGREEMENT_H_

#include <functional>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "translating/native_app/dictionary/word_classes.h"

namespace translating {
namespace native_app {
namespace mergeddict {

// Makes an article agree with the word after it where that word's ending
// tells its gender and number ("un herramienta" -> "una herramienta", "el
// datos" -> "los datos"), and with the noun after an adjective that stands
// before its noun, which agrees too in a form `is_word` holds ("un nuevo
// herramienta" -> "una nueva herramienta"). "la" and "las", which are also
// pronouns ("la usa"), are corrected only before a plain noun ("la datos"
// -> "los datos", "la aplicaciones" -> "las aplicaciones") or such an
// adjective.
// With `classes` (may be null), the nouns it knows by their gender and
// number ("la llave", "el agua", "la agua" -> "el agua"), a pronoun's
// "la" before a verb form it knows left alone ("la uso"). Names the search
// passed through between an article and its noun let the noun's gender
// through ("el GNU familia" -> "la GNU familia").
void MakeSpanishArticlesAgree(const std::function<bool(absl::string_view)>& is_word,
                              std::vector<std::string>* words,
                              const WordClasses* classes = nullptr);

// Makes the articles (MakeSpanishArticlesAgree), copulas and clause-final
// adjectives of `words` (lower-case tokens, punctuation tokens of their
// own) agree with their subjects; `is_word` tells whether a form is one of
// the target words. "a el" and "de el" become "al" and "del", the second
// word left empty. The tokens of markup tags ("<", "b", ">") and of
// placeholders ("[", "1", "]") are passed over: "el < b > disco < / b >
// está llena" agrees as "el disco está lleno".
// `classes` may be null: then the endings tell every noun.
void MakeSpanishAgree(const std::function<bool(absl::string_view)>& is_word,
                      std::vector<std::string>* words, const WordClasses* classes = nullptr);

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating

#endif  // TRANSLATING_NATIVE_APP_DICTIONARY_TEXT_RULES_SPANISH_AGREEMENT_H_
