// Two sentence paths of the engine and the dictionary's romanization of
// target text.
//
// The STT path answers a whole sentence at once: from the STT rapid-response
// rules, else from the bilingual lexicon ("human_quality" entries), else
// (only without a lexicon) from the dictionary's whole-input entries.
//
// The phrase-based path preprocesses a sentence, looks its words up in the
// dictionary, builds the phrase table of its spans (mergeddictlookup.h) and
// lets a phrase-based decoder choose and order the phrases; the decoder's
// target texts joined with single spaces are the translation. A list of
// sentences runs on the state's first decoder on the caller's thread, or,
// when the caller hands over a thread pool, is cut into contiguous slices
// spread over up to four decoders, one task per decoder; the caller waits
// for all of them and then postprocesses on its own thread.
//
// Both paths deliver the translation before and after postprocessing, at the
// sentence's index of the caller's lists (sized to the number of sentences).
// Missing outputs, a Chinese language without the state's script converter,
// a decoder slot left empty and broken worker counts are programming errors
// and stop the process.
#ifndef TRANSLATING_NATIVE_APP_DICTIONARY_MERGEDDICTPATHS_H_
#define TRANSLATING_NATIVE_APP_DICTIONARY_MERGEDDICTPATHS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "absl/types/span.h"
#include "nlp/tavik/decoder/phrase_based_decoder.h"
#include "translating/native_app/dictionary/mergeddictstate.h"
#include "translating/native_app/dictionary/text_rules/names.h"
#include "translating/native_app/dictionary/text_rules/protected_spans.h"
#include "util/thread/thread_pool.h"

namespace translating {
namespace native_app {
namespace mergeddict {

// How a list of sentences may be spread over decoders.
class DecoderWorkerOption {
 public:
  // `thread_pool` null: everything runs on the caller's thread. At least
  // one worker.
  DecoderWorkerOption(util::ThreadPool* thread_pool, int32_t num_pbmt_decoders);

  // 1 without a pool; otherwise the smallest of the worker count, the
  // number of sentences and four.
  int GetNumPBMTDecoders(size_t num_sentences) const;

  util::ThreadPool* thread_pool() const { return thread_pool_; }

 private:
  util::ThreadPool* thread_pool_;
  int32_t num_pbmt_decoders_;
};

// Which capitalised words and words in capitals inside a sentence of the
// state's source language are its common words (names.h), one rule
// for the spans and the path. A word in capitals is one where the
// source dictionary translates it, as written, into another word ("FILE":
// "FICHERO", a usage text's placeholder), or an everyday word written in
// capitals for emphasis (SourceEmphasisWords), or one the language writes
// small alone (word_cases.h) standing beside such a word ("MAJOR MINOR");
// every other ("UNIX", "GNU", "CUPS") is a name. A capitalised word is one only in Spanish, which writes few words
// but names with a capital inside a sentence besides those of titles
// ("Consulte la Sección 3.5"): a word whose small-letter form the source
// dictionary knows and the target's words do not ("sección"; not "debian"
// or "python", which English writes too). With the package's table of the
// source language's word cases (word_cases.h), the test also says which
// capitalised words of a title the language writes with their capital
// inside a sentence. The state must outlive the test.
CommonWordTest SourceCommonWords(const MergedDictState& state);
// The same with the emphasis test given (SourceEmphasisWords), so that a
// caller that needs both makes that test once.
CommonWordTest SourceCommonWords(const MergedDictState& state, const CommonWordTest& emphasis);

// Whether a word in capitals is an everyday word of the source language
// written so for emphasis ("NOT", "MUY"): the source dictionary does not
// translate it in capitals, and its likeliest translation in small letters
// is among the everyday words of the target language (one in ten thousand
// words of the target language model, or likelier). A name in capitals
// ("CUPS", "RAM") translates into a rarer word, or into itself; an acronym
// the source language writes in capitals (the package's table of word
// cases, word_cases.h: "IT", "WHO") is one whatever its small letters
// spell. Never without a target language model. The state must outlive
// the test.
CommonWordTest SourceEmphasisWords(const MergedDictState& state);

// Whether a word of a sentence of the source language that stands as it
// is in a translation (as written) is left untranslated: an everyday word
// of the source language (the package's table of its word cases,
// word_cases.h, holds it, and has the language write it small inside a
// sentence: not "Linux"), and no word of the target language (the table of
// the target language's word cases has neither its dictionary write it
// small nor its text, but for a leftover written there far more rarely than
// in the source language's text, and the target language model does not
// count it among the language's everyday words, as SourceEmphasisWords
// counts them): a
// word that language writes with a capital alone is a name there, not the
// word ("door", "Door" in Spanish). "computer", "memory" or "close" in
// Spanish, "archivo" in English; not "software" or "no". Never without
// both tables. The state must outlive the test.
CommonWordTest UntranslatedSourceWords(const MergedDictState& state);

// Whether the target language's texts hold a word (in small letters): the
// target language model or the package's table of the target language's
// word cases (word_cases.h) has it. Without either, every word is held:
// nothing tells a made-up word. The state must outlive the test.
CommonWordTest KnownTargetWords(const MergedDictState& state);

// Whether the source language's text writes `lower` (in small letters)
// small inside a sentence as often as one of its commonest words (about
// one word in 2500 or more often: "new", "must", "se"). False without the
// package's table of the source language's word cases.
bool IsEverydaySourceWord(const MergedDictState& state, absl::string_view lower);

// The source dictionary's translations of a word in small letters
// (names.h). The state must outlive them.
WordTranslations SourceWordTranslations(const MergedDictState& state);
// The same but for the words that a longer translation adds to a one-word
// one ("el" of "first": "el primero", "a" of "muy": "a very"): the words
// that may stand for the word alone.
WordTranslations SourceWordTranslationsAlone(const MergedDictState& state);
// Those longer translations themselves, their words in small letters
// joined by spaces, likeliest first ("no": "does not", "do not"): a word's
// translation as a phrase, which a run of emphasised words may come back
// as ("NO ABRA": "DO NOT OPEN").
WordTranslations SourceWordPhrases(const MergedDictState& state);

// The text in the script of the language's Chinese variant: traditional for
// "zh-Hant", simplified for the other Chinese codes; unchanged otherwise.
std::string PreprocessWithC2C(absl::string_view text, absl::string_view language_code,
                              const MergedDictState& state);

// The translation postprocessed for the state's target language, with its
// source as context; unchanged without text processing, or (logged) when
// postprocessing fails. Every sentence path ends with it.
std::string PostprocessTranslation(const MergedDictState& state, absl::string_view source,
                                   absl::string_view translation);

// `translation` with the spaces taken out that the tokenizer put between
// the pieces of a word of `source` (a run of text without white space: words
// and single other characters) and the path left in: where the translation
// has two pieces that a word of the source writes touching with a single
// space between them, it writes them touching ("lsblk (8)" is "lsblk(8)"
// again, "HFS +" "HFS+", "# 12" "#12"). Pieces the path translated break
// the run, and the pieces on either side are joined on their own
// ("settimeofday (NADA, 0)" for "settimeofday(NULL, 0)" becomes
// "settimeofday(NADA, 0)"). Pieces match only as whole words ("a" of "a(1)"
// is not the end of "casa"), and a sign that starts its word in the source
// joins only where it stands after a space ("usar : packadd" for "use
// :packadd", not "Añadiendo: packadd").
std::string KeepSourceJoins(absl::string_view source, absl::string_view translation);

// `translation` with its ellipses ("...", as the preprocessing writes "…")
// written as the source writes them, in order, where both hold as many:
// the source's character ("Abrir fichero…" for "Open File…") and its
// spacing, the ellipsis joined to the word before it where the source's is
// ("Cargando..." for "Loading...", not "Cargando ..."). Runs of two or of
// more than three periods are no ellipses.
std::string KeepSourceEllipses(absl::string_view source, absl::string_view translation);

// --- STT path

// True when the rules, the lexicon or (without a lexicon) the dictionary
// answered the sentence; `before` and `after` then hold the answer before
// and after postprocessing. Both must be given.
bool TranslateOneSentenceSTT(const MergedDictState& state, absl::string_view sentence,
                             std::string* translation_before_postprocess,
                             std::string* translation_after_postprocess);

// --- phrase-based path

// Decodes the words (the texts ConvertSourceToInternal gave, with their
// numbers) with the dictionary's phrase table. `names` (may be null) marks
// the words that are names, given as the sentence writes them: a phrase
// that covers one takes only the candidates that write it, and one without
// such a phrase passes through.
void DoTranslate(const MergedDictState& state, const PhraseBasedDecoder& decoder,
                 const std::vector<std::string>& words, const std::vector<uint32_t>& numbers,
                 std::vector<TranslationEntry>* translation, bool pass_through,
                 const std::vector<bool>* names = nullptr);
std::vector<TranslationEntry> DoTranslateStringVecAndGetTranslationEntries(
    const MergedDictState& state, const PhraseBasedDecoder& decoder,
    const std::vector<absl::string_view>& words);
// The decoder's target texts joined with single spaces.
std::string DoTranslateStringVec(const MergedDictState& state, const PhraseBasedDecoder& decoder,
                                 const std::vector<absl::string_view>& words);

// One sentence, before postprocessing. A source language written without
// spaces gets a space after every character of such a script first (for a
// version-257 package only the languages without a word segmenter); runs
// that the word segmenter cut are cut again so that the source dictionary's
// words stay whole (segmented_words.h).
// `names` are the sentence's names (protected_spans.h) where the caller
// found them; without them they are found here.
void TranslateOneSentencePB(const MergedDictState& state, const PhraseBasedDecoder& decoder,
                            absl::string_view sentence, std::string* output,
                            const std::vector<absl::string_view>* names = nullptr);
// The indexed sentences in the given order with one decoder. `spans`, where
// given, was made of these sentences and gives their names.
void TranslateSentencesPB(const MergedDictState& state, const PhraseBasedDecoder& decoder,
                          const std::vector<absl::string_view>& sentences,
                          absl::Span<const int> indices,
                          std::vector<std::string>* translations_before_postprocess,
                          const ProtectedSentences* spans = nullptr);
// The same with the state's first decoder.
void TranslateSentencesPBOneDecoder(const MergedDictState& state,
                                    const std::vector<absl::string_view>& sentences,
                                    absl::Span<const int> indices,
                                    std::vector<std::string>* translations_before_postprocess,
                                    const ProtectedSentences* spans = nullptr);
// The same spread over GetNumPBMTDecoders (more than one) decoders of the
// state: decoder k takes the k-th contiguous slice of the indices, the first
// (number mod decoders) slices one sentence longer.
void TranslateSentencesPBMultDecoders(const MergedDictState& state,
                                      const DecoderWorkerOption& option,
                                      const std::vector<absl::string_view>& sentences,
                                      absl::Span<const int> indices,
                                      std::vector<std::string>* translations_before_postprocess,
                                      const ProtectedSentences* spans = nullptr);
// The entry point: decodes the indexed sentences (on one or several
// decoders), then postprocesses each on the caller's thread. No indices:
// nothing happens.
void TranslateSentencesPB(const MergedDictState& state, const DecoderWorkerOption& option,
                          const std::vector<absl::string_view>& sentences,
                          absl::Span<const int> indices,
                          std::vector<std::string>* translations_before_postprocess,
                          std::vector<std::string>* translations_after_postprocess,
                          const ProtectedSentences* spans = nullptr);

// --- romanization from the dictionary

// The transliterations of the text's words (split at spaces and ASCII
// punctuation other than the apostrophe and the grave accent) joined with
// single spaces; words without one are dropped.
std::string GetTransliteration(const MergedDictState& state, absl::string_view text);
// Appends the transliteration of each phrase, a space before each when the
// output is not empty. Nothing happens without transliteration segments or
// phrases.
void TransliterateWithPhrases(const MergedDictState& state, absl::string_view sentence,
                              const std::vector<std::string>& phrases, std::string* output);

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating

#endif  // TRANSLATING_NATIVE_APP_DICTIONARY_MERGEDDICTPATHS_H_
