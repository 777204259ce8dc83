/*
 * Translates chosen sentences with a neural model, through one of two paths behind the
 * NeuralSentencePath interface. The first-generation path preprocesses, decodes, joins word
 * pieces, applies rapid-response rules and postprocesses here; the second hands the plain
 * sentences to an OfflineTranslator and unpacks its results. Both take the full sentence list with
 * the indices to work on, write each translation at its sentence's own index and append the
 * indices left without one to a failed list. An error status concerns the whole call and leaves
 * the caller's lists unchanged. A process-wide factory for offline translators is kept behind a
 * mutex.
 */
#include "translating/native_app/dictionary/mergeddictneural.h"

#include <glog/logging.h>

#include <utility>

#include "absl/base/thread_annotations.h"
#include "absl/strings/ascii.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "absl/strings/str_split.h"
#include "absl/synchronization/mutex.h"
#include "nlp/nmt/data/language_util.h"
#include "nlp/tavik/decoder/offline_decoder_base.h"
#include "tolvane/device/mt/embedded/decode_limits.h"
#include "translating/native_app/dictionary/mergeddictpaths.h"
#include "translating/native_app/dictionary/offline_translator_module.h"
#include "util/logging/user_text.h"

namespace translating {
namespace native_app {
namespace mergeddict {
namespace {

using offline::DecodeOut;
using offline::translator::base::DecodeOutcome;
using offline::translator::base::TranslateInstance;
using offline::translator::base::TranslationResult;

constexpr char kTraditionalChinese[] = "zh-Hant";
constexpr char kChinese[] = "zh";

// Preprocessing that fails leaves the sentence as it is.
std::string Preprocess(const MergedDictState& state, absl::string_view sentence) {
  // Without a text processor the sentence goes to the decoder unchanged, the same fallback as when
  // preprocessing fails.
  if (state.text_processing == nullptr) return std::string(sentence);
  const nlp::NMTDecoderOptions& options = state.nmt_decoder_options;
  absl::StatusOr<std::string> preprocessed = state.text_processing->Preprocess(
      state.extended_preprocessor.get(),
      static_cast<i18n::languages::Language>(options.preproc_language()), options.preproc_todo(),
      sentence);
  if (!preprocessed.ok()) {
    LOG(ERROR) << "Preprocessing failed: " << preprocessed.status();
    return std::string(sentence);
  }
  return *std::move(preprocessed);
}

// The target words on one line, then one line per source word with its
// alignment row: the user's text, at the dump level only.
void LogDecoderOutput(const std::vector<std::string>& source_words, const DecodeOut& out) {
  if (!VLOG_USER_TEXT_IS_ON) return;
  VLOG_USER_TEXT << "\t" << absl::StrJoin(out.output_tokens, "\t");
  // Stops at the shorter of the two lists, so an output with fewer alignment rows than source
  // words is not read past its end.
  for (size_t j = 0; j < source_words.size() && j < out.alignment_prob.size(); ++j) {
    VLOG_USER_TEXT << source_words[j] << "\t" << absl::StrJoin(out.alignment_prob[j], "\t");
  }
}

// A sentence the neural path gives no translation: said with its index and
// why, never with its text.
void LogFailedDecode(int sentence, DecodeOutcome outcome) {
  VLOG(1) << "Sentence #" << sentence << ": the neural decode is "
          << offline::translator::base::DecodeOutcomeName(outcome) << "; no translation";
}

// Owns the decoder and lends it to TranslateSentencesTNMTV1 for each call, together with the
// caller's thread pool.
class FirstGenerationPath : public NeuralSentencePath {
 public:
  explicit FirstGenerationPath(std::unique_ptr<vesk_nmt::OfflineBatchDecoderEigen> decoder)
      : decoder_(std::move(decoder)) {}

  absl::Status TranslateSentences(const MergedDictState& state, ::util::ThreadPool* thread_pool,
                                  const std::vector<absl::string_view>& sentences,
                                  absl::Span<const int> indices, std::vector<std::string>* before,
                                  std::vector<std::string>* after,
                                  std::vector<int>* failed) const override {
    return TranslateSentencesTNMTV1(state, *decoder_, thread_pool, sentences, indices, before,
                                    after, failed);
  }

 private:
  const std::unique_ptr<vesk_nmt::OfflineBatchDecoderEigen> decoder_;
};

// Owns the translator and passes calls on to it. The thread pool of the interface goes unused,
// because TranslateSentencesTNMTV2 takes none.
class SecondGenerationPath : public NeuralSentencePath {
 public:
  explicit SecondGenerationPath(std::unique_ptr<OfflineTranslator> translator)
      : translator_(std::move(translator)) {}

  absl::Status TranslateSentences(const MergedDictState& state, ::util::ThreadPool*,
                                  const std::vector<absl::string_view>& sentences,
                                  absl::Span<const int> indices, std::vector<std::string>* before,
                                  std::vector<std::string>* after,
                                  std::vector<int>* failed) const override {
    return TranslateSentencesTNMTV2(state, *translator_, sentences, indices, before, after,
                                    failed);
  }

  absl::Status SetRapidResponseRules(absl::string_view rules) override {
    return translator_->SetRapidResponseRules(rules);
  }

  // Can be const because the constness of the member covers the pointer and not the translator it
  // points to.
  void KeepWorkingMemory(bool keep) const override { translator_->KeepWorkingMemory(keep); }

 private:
  const std::unique_ptr<OfflineTranslator> translator_;
};

// Constant initialization makes the mutex usable from other static initializers, whatever order
// they run in.
absl::Mutex factory_mu(absl::kConstInit);
// The reference is to the shared slot itself, so the lock must be held for as long as the
// reference is used, not only during this call.
std::shared_ptr<const OfflineTranslatorFactory>& InstalledFactory()
    ABSL_EXCLUSIVE_LOCKS_REQUIRED(factory_mu) {
  // Created on first use with the module-based factory as the default, and never destroyed, so it
  // stays valid for code that runs during process exit.
  static auto* factory = new std::shared_ptr<const OfflineTranslatorFactory>(
      std::make_shared<ModuleOfflineTranslatorFactory>(DefaultOfflineTranslatorModulePath()));
  return *factory;
}

}  // namespace

// The answer of a translator that does not override this. The status lets a caller tell missing
// support from rules that were rejected.
absl::Status OfflineTranslator::SetRapidResponseRules(absl::string_view) {
  return absl::UnimplementedError("This translator cannot replace its rapid-response rules.");
}

// Works in two phases: everything that can return an error runs on local lists, and only then are
// the results moved to the caller's. Both translation lists must already be long enough for every
// index, since they are assigned by position and not grown. The failed list is appended to, not
// cleared.
absl::Status TranslateSentencesTNMTV1(const MergedDictState& state,
                                      const vesk_nmt::OfflineBatchDecoderEigen& decoder,
                                      ::util::ThreadPool* thread_pool,
                                      const std::vector<absl::string_view>& sentences,
                                      absl::Span<const int> indices,
                                      std::vector<std::string>* translations_before_postprocess,
                                      std::vector<std::string>* translations_after_postprocess,
                                      std::vector<int>* failed) {
  CHECK(translations_before_postprocess != nullptr) << "translations_before_postprocess";
  CHECK(translations_after_postprocess != nullptr) << "translations_after_postprocess";
  CHECK(failed != nullptr) << "failed";
  if (indices.empty()) return absl::OkStatus();

  std::vector<std::string> processed_inputs;
  processed_inputs.reserve(indices.size());
  // From here on k counts the chosen sentences and i is the index in the full list. With indices
  // {2, 5}, the input at k = 1 is sentence 5.
  for (int i : indices) processed_inputs.push_back(Preprocess(state, sentences[i]));
  vesk_nmt::DecodeOuts decode_outs;
  decoder.Decode(processed_inputs, thread_pool, &decode_outs);
  // The results are matched to their inputs by position alone, so with a different count they
  // could not be assigned and the loop below might read past the end.
  if (decode_outs.size() != processed_inputs.size()) {
    return absl::InternalError(
        absl::StrCat("decode_outs.size() == processed_inputs.size(): the decoder returned ",
                     decode_outs.size(), " results for ", processed_inputs.size(), " sentences."));
  }

  // Built aside, so that an error leaves the caller's lists as they were.
  std::vector<std::string> before(indices.size());
  std::vector<std::string> after(indices.size());
  // Success needs its own flag: a sentence whose output is only whitespace fails after its text
  // was already stored in before.
  std::vector<bool> translated(indices.size(), false);
  for (size_t k = 0; k < indices.size(); ++k) {
    const int i = indices[k];
    const std::string& processed = processed_inputs[k];
    VLOG_USER_TEXT << "Sentence #" << i << ": " << sentences[i];
    VLOG_USER_TEXT << "NMT preproc: " << processed;
    // A missing result ends the whole call with an error, whereas a decode that ran but ended
    // badly costs only its own sentence.
    if (decode_outs[k] == nullptr) {
      return absl::InternalError(
          absl::StrCat("The decoder returned no result for sentence ", i, "."));
    }
    const DecodeOut& decoded = *decode_outs[k];
    const std::vector<std::string> source_pieces =
        absl::StrSplit(processed, ' ', absl::SkipEmpty());
    VLOG(1) << "Sentence #" << i << ": " << source_pieces.size() << " pieces decoded into "
            << decoded.output_tokens.size();
    std::vector<std::string> source_words;
    DecodeOut words;
    // Turns word pieces back into words on both sides and carries the alignment along. The rules
    // and the logging below work on these words, while the repetition check uses the pieces as
    // decoded.
    const absl::Status joined =
        OfflineDecoderBase::UndoWPMSegmentWithAlign(source_pieces, decoded, &source_words, &words);
    if (!joined.ok()) {
      return absl::InternalError(absl::StrCat("The decoder's output for sentence ", i,
                                              " does not fit its source: ", joined.message()));
    }
    VLOG_USER_TEXT << "NMT decoder output: ";
    LogDecoderOutput(source_words, words);
    // Tested after the logging above, so the output of a failed decode can still be seen at the
    // dump level. As this test comes first, an output that is both unfinished and repetitive is
    // reported as unfinished.
    if (decoded.unfinished) {
      LogFailedDecode(i, DecodeOutcome::kUnfinished);
      continue;
    }
    if (tolvane::device::mt::embedded::DecodeRepeatsItself(decoded.output_tokens,
                                                           source_pieces)) {
      LogFailedDecode(i, DecodeOutcome::kRepetitionLoop);
      continue;
    }
    // A null pointer means there are no rules. ApplyRules edits the words in place, so it has to
    // run before they are joined, and the changed output is logged a second time.
    if (state.nmt_rapid_response != nullptr &&
        state.nmt_rapid_response->ApplyRules(source_words, &words)) {
      VLOG(1) << "Sentence #" << i << ": NMT rapid response applied";
      LogDecoderOutput(source_words, words);
    }
    before[k] = absl::StrJoin(words.output_tokens, " ");
    // Tested after the rules, so a rule that leaves no words makes the sentence fail instead of
    // yielding an empty translation.
    if (absl::StripAsciiWhitespace(before[k]).empty()) {
      LogFailedDecode(i, DecodeOutcome::kEmpty);
      continue;
    }
    VLOG_USER_TEXT << "NMT trans before postprocess: " << before[k];
    // Postprocessing is given the sentence as the caller passed it, not the preprocessed text the
    // decoder saw.
    after[k] = PostprocessTranslation(state, sentences[i], before[k]);
    VLOG_USER_TEXT << "NMT trans after postprocess: " << after[k];
    translated[k] = true;
  }
  // Reached only when no sentence returned an error. A failed sentence has its index recorded and
  // its entries in both translation lists left as they were.
  for (size_t k = 0; k < indices.size(); ++k) {
    if (!translated[k]) {
      failed->push_back(indices[k]);
      continue;
    }
    (*translations_before_postprocess)[indices[k]] = std::move(before[k]);
    (*translations_after_postprocess)[indices[k]] = std::move(after[k]);
  }
  return absl::OkStatus();
}

// Takes over the decoder. A null one aborts here, at construction, rather than at the first
// sentence.
std::unique_ptr<NeuralSentencePath> MakeFirstGenerationPath(
    std::unique_ptr<vesk_nmt::OfflineBatchDecoderEigen> decoder) {
  CHECK(decoder != nullptr) << "decoder";
  return std::make_unique<FirstGenerationPath>(std::move(decoder));
}

// A null factory is stored as given and does not bring back the default. The old factory is
// released while the mutex is held, so if this was its last owner, its destructor must not call
// back into these two functions.
void SetOfflineTranslatorFactory(std::shared_ptr<const OfflineTranslatorFactory> factory) {
  absl::MutexLock lock(&factory_mu);
  InstalledFactory() = std::move(factory);
}

// Returns a shared owner, so the factory stays alive for the caller even if another thread
// installs a new one meanwhile.
std::shared_ptr<const OfflineTranslatorFactory> GetOfflineTranslatorFactory() {
  absl::MutexLock lock(&factory_mu);
  return InstalledFactory();
}

// Unlike the first-generation function, this passes the sentences on without preprocessing. Every
// error return comes before the first write to the output lists, so they need no local copies. The
// lists must already cover every index.
absl::Status TranslateSentencesTNMTV2(const MergedDictState& state,
                                      const OfflineTranslator& translator,
                                      const std::vector<absl::string_view>& sentences,
                                      absl::Span<const int> indices,
                                      std::vector<std::string>* translations_before_postprocess,
                                      std::vector<std::string>* translations_after_postprocess,
                                      std::vector<int>* failed) {
  CHECK(translations_before_postprocess != nullptr) << "translations_before_postprocess";
  CHECK(translations_after_postprocess != nullptr) << "translations_after_postprocess";
  CHECK(failed != nullptr) << "failed";
  if (indices.empty()) return absl::OkStatus();
  std::vector<std::string> texts;
  texts.reserve(indices.size());
  for (int i : indices) texts.emplace_back(sentences[i]);

  std::string source = nlp::nmt::data::NormalizeLanguageCode(state.src_lang);
  std::string target = nlp::nmt::data::NormalizeLanguageCode(state.trg_lang);
  // Traditional Chinese is requested as such when the translator supports the pair, and as plain
  // Chinese otherwise: an unsupported zh-Hant to en becomes zh to en. The replaced pair is not
  // checked again here; if it cannot be translated either, that has to show in the status of
  // Translate.
  if ((source == kTraditionalChinese || target == kTraditionalChinese) &&
      !translator.IsLanguagePairSupported(source, target)) {
    if (source == kTraditionalChinese) source = kChinese;
    if (target == kTraditionalChinese) target = kChinese;
  }
  absl::StatusOr<std::vector<TranslationResult>> results =
      translator.Translate(texts, source, target);
  if (!results.ok()) return results.status();
  // Results belong to sentences by position, so a different count would put translations at the
  // wrong index or read past the end.
  if (results->size() != texts.size()) {
    return absl::InternalError(absl::StrCat("The translator returned ", results->size(),
                                            " results for ", texts.size(), " sentences."));
  }
  for (size_t k = 0; k < indices.size(); ++k) {
    const int i = indices[k];
    TranslationResult& result = (*results)[k];
    VLOG(1) << "Sentence #" << i << ": " << result.instances.size() << " sub-sentences";
    if (VLOG_USER_TEXT_IS_ON) {
      VLOG_USER_TEXT << "Sentence #" << i << ": " << sentences[i];
      VLOG_USER_TEXT << result.DebugString();
    }
    // One failed sub-sentence fails the whole sentence. The parts that did succeed are dropped, so
    // the caller never gets a translation with a gap in it.
    if (const TranslateInstance* instance = result.FailedDecode()) {
      LogFailedDecode(i, instance->decode_outcome);
      failed->push_back(i);
      continue;
    }
    std::string before;
    // Joins the sub-sentences' texts from before postprocessing with single spaces, "a" and "b"
    // giving "a b". Empty parts at the start add no leading space.
    for (const TranslateInstance& instance : result.instances) {
      if (!before.empty()) before += ' ';
      before += instance.postprocessor_input;
    }
    (*translations_before_postprocess)[i] = std::move(before);
    (*translations_after_postprocess)[i] = std::move(result.full_translation);
  }
  return absl::OkStatus();
}

// Takes over the translator, and aborts on a null one just as the first-generation function does.
std::unique_ptr<NeuralSentencePath> MakeSecondGenerationPath(
    std::unique_ptr<OfflineTranslator> translator) {
  CHECK(translator != nullptr) << "translator";
  return std::make_unique<SecondGenerationPath>(std::move(translator));
}

// Accepts a name only if it stays within one directory: "a/b", "a\b" and ".." are refused, while
// "..a" is a plain name and passes. The explicit length 3 is needed because the set of refused
// characters ends in a zero byte, which a view made from the bare literal would leave out.
bool IsBaseFileName(absl::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(absl::string_view("/\\\0", 3)) == absl::string_view::npos;
}

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating
