// The translation driver: one text (or a list of texts) of a loaded pair
// becomes its translation.
//
// The driver checks the text, converts Chinese source text to simplified
// script, splits it into sentences (each line, cell, list item and block
// element on its own: line breaks, tabs, runs of spaces and block tags end
// a sentence, and no sentence ends inside code, a comment or a tag; a
// sentence longer than kMaxSentenceBytes is cut into pieces that count as
// sentences, long_sentences.h) and hands them to the sentence dispatcher (a
// request's sentences in batches of about 64 KiB of text, so that its
// memory grows with the text alone), converts the translations to
// traditional script when the target is traditional Chinese, puts back
// between and around them the text that stood there (white space, line
// breaks, tags, list marks) or else a single space, and fills the
// transliterations and the lexicon a request asks for.
//
// The dispatcher (TranslateSentences) chooses one path per sentence, the
// first that applies:
//
//   with a neural path          probe text       the package's build stamp
//                                                (no source), else the
//                                                phrase-based path
//                               rules, lexicon   SOURCE_STT
//                               no words         the sentence itself
//                                                (no source)
//                               fallback rules   SOURCE_PBMT_FALLBACK
//                               past the call's  SOURCE_PBMT_FALLBACK
//                               neural budget    (see NeuralBudget)
//                               otherwise        SOURCE_MIRRAN (first
//                                                generation) or
//                                                SOURCE_TOSKAVEL
//   without one                 rules, lexicon   SOURCE_STT
//                               no words         the sentence itself
//                                                (no source)
//                               otherwise        SOURCE_PBMT_PRIMARY
//
// A sentence has no words when no letter stands outside its protected spans
// (protected_spans.h: markup, references, code, numbers; signs): there is
// nothing to translate.
//
// Rule answers are given during the scan; then the phrase-based path runs
// once for all its sentences, then the neural path once for all of its.
// The sentences the neural path gives no translation (a decode that never
// ended, came out empty or repeats itself: mergeddictneural.h), and all of
// its sentences when it fails, go to the phrase-based path
// (SOURCE_PBMT_FALLBACK) when the package has one; otherwise the request
// fails, with the neural path's error or an Internal one naming how many
// sentences went untranslated.
//
// Everything runs on the caller's thread (the phrase-based path may use the
// caller's pool) and only reads the state. A state without the paths its
// sentences need (a Chinese pair without its converter, a phrase-based list
// without phrase-based support, a neural list without a neural path) is a
// broken invariant of the loader and stops the process.
#ifndef TRANSLATING_NATIVE_APP_DICTIONARY_MERGEDDICTTRANS_H_
#define TRANSLATING_NATIVE_APP_DICTIONARY_MERGEDDICTTRANS_H_

#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/strings/string_view.h"
#include "translating/native_app/dictionary/mergeddictlexicon.h"
#include "translating/native_app/dictionary/mergeddictpaths.h"
#include "translating/native_app/dictionary/mergeddictstate.h"
#include "translating/offline/service/translate.pb.h"

namespace translating {
namespace native_app {
namespace mergeddict {

// Translates `text` from `src_code` to `trg_code` (the codes of the
// DictSpec: "de", "zh-Hans", "zh-Hant"), one sentence at a time when
// `split_sentences`. The optional outputs (null when not asked for) are
// emptied and filled; `execution_info` receives the path that answered
// (SOURCE_MULTIPLE_SENTENCES for several sentences). Nothing happens without
// `translation`.
//
// A state holding no dictionary echoes the text. An empty text, or one of
// white space alone, gives an empty translation and no source; a text
// holding no sentence but markup or list marks ("<br>") comes back as
// written, with no source.
// InvalidArgument, with nothing translated, when the text is not valid
// UTF-8; the neural path's error when it failed (see TranslateSentences).
absl::Status DoTranslate(const MergedDictState& state, absl::string_view src_code,
                         absl::string_view trg_code, absl::string_view text,
                         bool split_sentences, std::string* source_transliteration,
                         std::string* translation, std::string* target_transliteration,
                         offline::service::ExecutionInfo* execution_info, Lexicon* lexicon);

// The list form: one translation per input in `outputs` (not null), the
// sentences of all inputs dispatched together with the caller's worker
// option. No transliterations, lexicon or execution information.
// InvalidArgument, with `outputs` empty, when an input is not valid UTF-8;
// the neural path's error, with `outputs` empty, when it failed.
absl::Status DoTranslate(const MergedDictState& state, const DecoderWorkerOption& option,
                         absl::string_view src_code, absl::string_view trg_code,
                         bool split_sentences, const std::vector<absl::string_view>& inputs,
                         std::vector<std::string>* outputs);

// What one call may send to the neural path. The neural model's work on a
// sentence grows with its tokens, a few milliseconds of CPU each, so one
// call sends it at most kMaxNeuralWordsPerCall words (runs of characters
// between white space; a run longer than 8 bytes counts once for each 8
// bytes begun, as a word of a language written without spaces): a text's
// first 8,192 words, some 30 to 60 CPU seconds of the model's. The
// sentences after them are translated by the phrase-based path
// (SOURCE_PBMT_FALLBACK) in a package that has one; a package without one
// refuses the call with ResourceExhausted, which says so.
inline constexpr size_t kMaxNeuralWordsPerCall = 8192;
struct NeuralBudget {
  size_t words_left = kMaxNeuralWordsPerCall;
};

// The words of `sentence` as the neural budget counts them.
size_t NeuralWords(absl::string_view sentence);

// The dispatcher: resizes the three lists (none null) to the number of
// sentences and fills them, every sentence answered by the path the table
// above gives. The neural path's error when it failed without a
// phrase-based path to take over. The sentences of one call share one
// `budget` across its batches (a budget of their own when null); a
// sentence that does not fit in what is left of it does not go to the
// neural path.
absl::Status TranslateSentences(const MergedDictState& state, const DecoderWorkerOption& option,
                                const std::vector<absl::string_view>& sentences,
                                std::vector<std::string>* translations_before_postprocess,
                                std::vector<std::string>* translations_after_postprocess,
                                std::vector<offline::service::ExecutionInfo>* execution_infos,
                                NeuralBudget* budget = nullptr);

// The probe answer of a package with a first-generation neural model: its
// model timestamp followed by "_N".
std::string GetNmtDictTimestamp(const MergedDictState& state);

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating

#endif  // TRANSLATING_NATIVE_APP_DICTIONARY_MERGEDDICTTRANS_H_
