// What a request may ask besides its translation: the romanization of its
// text and of its translation, and, for a single word, the word's lexicon,
// its translations grouped by part of speech.
//
// The lexicon comes from the pair's bilingual lexicon when the package has
// one, and otherwise from the phrase translations of the dictionary: a
// phrase option stores its target words, then a 0, then part-of-speech words
// ("_pos_" + name + trailing underscores) that label the phrase.
//
// A lexicon is a multimap from label to entry, ordered by label, the entries
// of one label in the order they were added. A label is a part of speech in
// lower case ("noun"); "_pos_unknown_pos_" gives the empty label.
//
// All of this only reads the engine state. A Chinese language without the
// state's script converter is a broken invariant of the loader (which
// creates one for every pair with a Chinese language) and stops the process.
#ifndef TRANSLATING_NATIVE_APP_DICTIONARY_MERGEDDICTLEXICON_H_
#define TRANSLATING_NATIVE_APP_DICTIONARY_MERGEDDICTLEXICON_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "absl/strings/string_view.h"
#include "nlp/plimm/translit/api/translit_model.h"
#include "translating/native_app/dictionary/mergeddictformat.h"
#include "translating/native_app/dictionary/mergeddictstate.h"
#include "translating/offline/dictionary/dictionary.h"

namespace translating {
namespace native_app {
namespace mergeddict {

using Lexicon = std::multimap<std::string, std::string>;

// The bilingual lexicon file, opened for the pair's direction, as the state
// holds it (MergedDictState::offline_dictionary).
std::unique_ptr<LexiconLookup> MakeLexiconLookup(
    std::unique_ptr<offline::dictionary::Dictionary> dictionary);

// The text romanized word by word, as the romanizer reads a text of its
// own: Chinese text converted to simplified script first, cut at white
// space into words, and each word's romanization appended, a space before
// it once the result is not empty. A word is read whole, whatever a
// tokenizer would cut inside it: the romanizer's readings and sound changes
// cross the pieces of a Korean word (꽃이 is "kkochi") and the characters of
// a Chinese one, and punctuation and joiners written with the word stay
// with it ("sudoimnida.").
std::string PreprocessAndTransliterateWithTranslitModel(const MergedDictState& state,
                                                        absl::string_view text,
                                                        absl::string_view language_code,
                                                        const translit::api::TranslitModel& model);

// The text's entries in the bilingual lexicon (Chinese text converted to the
// lexicon's script first), every part of speech but "human_quality" (the
// whole-sentence answers). A failing lookup is logged and gives no entries;
// so does a state without a lexicon.
Lexicon GetLexiconFromOfflineDictionary(absl::string_view text, const MergedDictState& state);

// Replaces `lexicon` with the entries of the phrase the word's translation
// names, directly or through the defaults of n-gram entries; a translation
// that is a single word, or a word the dictionary lacks, gives none. With a
// traditional-Chinese target the phrase texts are converted to traditional
// script. A chain of n-gram defaults that comes back to an entry it passed
// gives none.
void GetLexicon(const MergedDictState& state, absl::string_view text,
                absl::string_view target_code, Lexicon* lexicon);

// The default packed translation value of n-gram entry `number` of the
// segment; 0 when the number lies in no run of the segment.
uint32_t GetNgramDefault(const GenericSegmentAnchor& segment, uint32_t number);

// The label of a part-of-speech word: "_pos_noun_" gives "noun",
// "_pos_proper_noun__" "proper_noun", "_pos_unknown_pos_" the empty label;
// a word without the prefix keeps its text less its trailing underscores.
std::string StripPos(absl::string_view word);

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating

#endif  // TRANSLATING_NATIVE_APP_DICTIONARY_MERGEDDICTLEXICON_H_
