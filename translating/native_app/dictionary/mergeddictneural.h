// The neural sentence paths of the engine: the first-generation decoder
// carried inside a package, and the second-generation offline translator of
// a neural model package.
//
// First generation (TranslateSentencesTNMTV1), per listed sentence: the
// sentence is preprocessed with the decoder options' language and to-do
// list (a failure leaves it as it is), all of them are decoded in one call,
// the word pieces of source and output are joined into words with their
// alignment, the neural rapid-response rules rewrite the words, and the
// words joined with single spaces are the translation before
// postprocessing. Postprocessing that fails keeps the unprocessed text.
//
// Second generation (TranslateSentencesTNMTV2): the listed sentences go to
// the translator in one call with the pair's normalized codes ("zh-Hant"
// becomes "zh" where the translator lacks the pair); each sentence's
// translation before postprocessing is its sub-sentences' joined with single
// spaces, after postprocessing the translator's full translation.
//
// A sentence whose decode is no translation is listed as failed instead of
// being answered with its own text: a decode that never emitted its end
// token, one whose output is empty, or one that runs into a repetition loop
// its source does not have (tolvane/device/mt/embedded/decode_limits.h); for
// the second generation, any of its sub-sentences so decoded. The drivers
// return an error instead of leaving sentences empty: a decoder or
// translator that answers with the wrong number of results, an alignment
// that does not fit its tokens, or a failing translator. The dispatcher
// (mergeddicttrans.h) then sends the failed sentences (all of them on an
// error) to the phrase-based path when the package has one, and fails the
// request otherwise.
//
// What a sentence and its translation hold is logged only at the dump level
// (util/logging/user_text.h); below it, indices, counts and outcomes.
//
// The offline translator is built by a factory installed for the process:
// from the start the engine's own, loaded as a module on first use
// (offline_translator_module.h), or what
// SetOfflineTranslatorFactory put in its place; without one (after
// SetOfflineTranslatorFactory(nullptr)) neural model packages load without
// their path. Both run on the caller's thread under
// the dictionary manager's lock; the first-generation decoder may spread its
// batches over the caller's pool.
#ifndef TRANSLATING_NATIVE_APP_DICTIONARY_MERGEDDICTNEURAL_H_
#define TRANSLATING_NATIVE_APP_DICTIONARY_MERGEDDICTNEURAL_H_

#include <memory>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "absl/types/span.h"
#include "nlp/tavik/nmt_decoder/offline_batch_decoder_eigen.h"
#include "tolvane/device/mt/embedded/file_handle.h"
#include "translating/native_app/dictionary/mergeddictstate.h"
#include "translating/offline/translator/base/translate_instance.h"
#include "util/thread/thread_pool.h"

namespace translating {
namespace native_app {
namespace mergeddict {

// --- first generation

// Translates the listed sentences with `decoder` (see above), appending
// those it gives no translation to `failed`. Null outputs are programming
// errors; an empty list does nothing.
absl::Status TranslateSentencesTNMTV1(const MergedDictState& state,
                                      const vesk_nmt::OfflineBatchDecoderEigen& decoder,
                                      ::util::ThreadPool* thread_pool,
                                      const std::vector<absl::string_view>& sentences,
                                      absl::Span<const int> indices,
                                      std::vector<std::string>* translations_before_postprocess,
                                      std::vector<std::string>* translations_after_postprocess,
                                      std::vector<int>* failed);

// The first-generation path over its decoder.
std::unique_ptr<NeuralSentencePath> MakeFirstGenerationPath(
    std::unique_ptr<vesk_nmt::OfflineBatchDecoderEigen> decoder);

// --- second generation

// The offline translator as the engine drives it.
class OfflineTranslator {
 public:
  virtual ~OfflineTranslator() = default;
  // Whether the translator has a model for the pair (normalized codes).
  virtual bool IsLanguagePairSupported(absl::string_view source,
                                       absl::string_view target) const = 0;
  // One result per text, in order.
  virtual absl::StatusOr<std::vector<offline::translator::base::TranslationResult>> Translate(
      const std::vector<std::string>& texts, absl::string_view source,
      absl::string_view target) const = 0;
  // Replaces the neural rapid-response rules with those of the rule file
  // bytes `rules` (none when empty); rules that do not parse are left out
  // (logged). Not while a text is translated.
  virtual absl::Status SetRapidResponseRules(absl::string_view rules);
  // As NeuralSentencePath::KeepWorkingMemory.
  virtual void KeepWorkingMemory(bool /*keep*/) const {}
};

// What the engine hands the factory of a neural model package: the model
// and processor settings files, mapped, and the package's other files, as a
// directory or as handles by base file name, with the rules' bytes.
struct OfflineTranslatorFiles {
  std::shared_ptr<const tolvane::device::mt::embedded::FileHandle> model_spec;
  std::shared_ptr<const tolvane::device::mt::embedded::FileHandle> processor_spec;
  // Empty for a package given as a file map.
  std::string model_dir;
  // The map's files but those two and the rule file.
  tolvane::device::mt::embedded::ResourceMap resources;
  std::string rapid_response_rules;
  int num_workers = 1;
};

class OfflineTranslatorFactory {
 public:
  virtual ~OfflineTranslatorFactory() = default;
  // An error fails the package's load.
  virtual absl::StatusOr<std::unique_ptr<OfflineTranslator>> Create(
      const OfflineTranslatorFiles& files) const = 0;
};

// Installs the factory for loads to come; null removes it. Any thread.
void SetOfflineTranslatorFactory(std::shared_ptr<const OfflineTranslatorFactory> factory);
std::shared_ptr<const OfflineTranslatorFactory> GetOfflineTranslatorFactory();

// Translates the listed sentences with `translator` (see above), appending
// those it gives no translation to `failed`.
absl::Status TranslateSentencesTNMTV2(const MergedDictState& state,
                                      const OfflineTranslator& translator,
                                      const std::vector<absl::string_view>& sentences,
                                      absl::Span<const int> indices,
                                      std::vector<std::string>* translations_before_postprocess,
                                      std::vector<std::string>* translations_after_postprocess,
                                      std::vector<int>* failed);

// The second-generation path over its translator.
std::unique_ptr<NeuralSentencePath> MakeSecondGenerationPath(
    std::unique_ptr<OfflineTranslator> translator);

// Whether `name` is a plain file name: not empty, not "." or "..", without
// "/" or "\\" and without NUL. Package file maps name their files this way.
bool IsBaseFileName(absl::string_view name);

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating

#endif  // TRANSLATING_NATIVE_APP_DICTIONARY_MERGEDDICTNEURAL_H_
