// The offline neural translator of a language package: from a translation
// model message ("translation_model.pb"), the pre/post-processor settings
// ("processor_spec.pb"), the model's files and the neural rapid-response
// rules it translates texts of the pairs it supports.
//
// Creating always loads: a translator that exists is ready to translate.
// Creation
//   - opens the files the model message names (directory form) or takes them
//     from a map of handles by base file name;
//   - puts a sub-sentence splitter first in every language pair's
//     preprocessing, which cuts sentences to the model's maximum sequence
//     length as the model's own source tokenizer counts it (the splitter's
//     tokenizer names the source tokenizer's model file, registered for as
//     long as the translator lives, instead of carrying it as text);
//   - builds one model runner per worker, the pre/post-processor, the
//     subword processors of both sides, the rule set and the batching
//     bounds.
// The model message comes from a download: file names that are not plain base
// names, a missing tokenizer file, and a maximum length or batch size of 0
// are refused with an error instead of failing later; so are SentencePiece
// models that their loading would refuse for their size or damage, from
// their mapped bytes and before anything is built over them.
//
// Translate runs preprocessing, subword tokenizing, batching by length,
// one model run per batch, detokenizing with word alignment and
// unknown-token replacement, the rapid-response rules and postprocessing.
// Every failure of a step (a runner's included) fails the whole call: no
// sub-sentence comes back untranslated because its batch failed. A
// sub-sentence whose decode is no translation (no hypothesis ended within
// the step bound, the hypothesis is empty, or it runs into a repetition
// loop that its source does not have) keeps its raw text and says so in
// its decode_outcome (TranslationResult::FailedDecode): the caller decides
// what stands in for it.
//
// After Create the translator is only read; calls must not overlap (the
// engine serializes them). With more than one worker, batches run on the
// translator's pool, worker k using only runner k.
#ifndef TRANSLATING_OFFLINE_TRANSLATOR_API_TRANSLATOR_H_
#define TRANSLATING_OFFLINE_TRANSLATOR_API_TRANSLATOR_H_

#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "absl/base/thread_annotations.h"
#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "absl/synchronization/mutex.h"
#include "absl/types/span.h"
#include "nlp/components/shared_model_data.h"
#include "tolvane/device/mt/embedded/file_handle.h"
#include "tolvane/device/mt/embedded/translation_model_spec.pb.h"
#include "translating/offline/prepostprocessor/prepostprocessor.h"
#include "translating/offline/prepostprocessor/spm_processor.h"
#include "translating/offline/prepostprocessor/wpm_processor.h"
#include "translating/offline/rapid_response/nmt_rapid_response.h"
#include "translating/offline/translator/base/batch_dispatcher.h"
#include "translating/offline/translator/base/mt_model.h"
#include "translating/offline/translator/base/translate_instance.h"
#include "util/thread/thread_pool.h"

namespace translating {
namespace offline {
namespace translator {

using prepostprocessor::PrePostProcessorSpec;
using tolvane::device::mt::embedded::ResourceMap;
using tolvane::device::mt::embedded::TranslationModelSpec;

// The upper bounds of the length buckets the translator batches by, for a
// model that does not list its supported lengths.
inline constexpr int kBucketLengthUbs[] = {10, 14, 19, 26, 36, 50, 70, 98, 137};

// The largest sequence length and batch size a model takes:
// model_params' values for the runtime-based model; for a hybrid one (its
// inference parameters normalized) the largest supported values, or the
// single ones when it lists none. A model of neither family gives a length
// of 72 and a batch of 1. Both are checked at load, not here.
struct ModelBounds {
  int max_sequence_length = 0;
  int max_batch_size = 0;
};
ModelBounds GetModelBounds(const TranslationModelSpec& spec);

// The runner of a runtime-based model (model_params set), built over a
// scheduler of its own. The inference runtime's TensorFlow Lite driver must
// be registered (tnmtv2::RegisterTfliteDriver).
absl::StatusOr<std::unique_ptr<base::MTModel>> CreateRuntimeModel(const TranslationModelSpec& spec,
                                                                  const ResourceMap& file_handles);

// Rewrites `spec` so that every configuration's preprocessing starts with a
// sub-sentence splitter "subsplit_<source>_<target>" (languages as the
// configuration writes them) that runs `tokenizer_spec` (a component named
// "subsentence_splitter_tokenizer") after the package's own components and
// cuts at `max_length` tokens.
void AddSubSentenceSplitters(absl::string_view tokenizer_spec, int max_length,
                             PrePostProcessorSpec* spec);

class Translator {
 public:
  // Opens the files `model_spec` names in `model_dir` (plain base names
  // only), then as the handle form.
  static absl::StatusOr<std::unique_ptr<Translator>> Create(
      TranslationModelSpec model_spec, PrePostProcessorSpec pre_post_processor_spec,
      absl::string_view model_dir, absl::string_view nmt_rapid_response_data, int num_workers);
  // Takes the files from `file_handles`. Errors: the model message's own
  // (InvalidArgument, as ValidateTranslationModelSpec finds them), a file
  // name that is not a plain base name (InvalidArgument), the source
  // tokenizer's model missing (NotFound "Failed to find file handle for
  // the file." + name), maximum length or batch size below 1
  // (InvalidArgument), then the load's.
  static absl::StatusOr<std::unique_ptr<Translator>> Create(
      TranslationModelSpec model_spec, PrePostProcessorSpec pre_post_processor_spec,
      const ResourceMap& file_handles, absl::string_view nmt_rapid_response_data, int num_workers);

  Translator(const Translator&) = delete;
  Translator& operator=(const Translator&) = delete;
  ~Translator();

  // Both codes are normalized before the look-up.
  bool IsLanguagePairSupported(absl::string_view source, absl::string_view target) const;

  // One result per text, in order. InvalidArgument "Unsupported source
  // language: <code> Supported languages: <codes>" (and the same for the
  // target) before any work; otherwise the first failure of any text's
  // step ends the call without results.
  absl::StatusOr<std::vector<base::TranslationResult>> Translate(
      absl::string_view source, absl::string_view target,
      absl::Span<const absl::string_view> texts) const;

  // What a call's batches prepared beyond single sentences' needs (runners
  // for long padded lengths, base::kKeptWorkingBytes) is given back at the
  // end of the call, unless it is kept: between KeepWorkingMemory(true) and
  // KeepWorkingMemory(false) (they nest), for the calls of one long text's
  // batches, which would otherwise prepare the same runners again each
  // time. The last false gives it back. Any thread.
  void KeepWorkingMemory(bool keep) const;

  // Replaces each target token that contains "<unk>" by the source token
  // whose alignment row gives it the highest positive weight (the first of
  // equal ones), or by the empty string when no row does. Alignment rows
  // are per source token; a row too short for a target position gives it
  // no weight. Returns whether a token contained "<unk>"; Internal
  // "Check failed: source_tokens.size() >= alignment_probs.size() (a vs. b)"
  // when there are more rows than source tokens.
  static absl::StatusOr<bool> ReplaceUnkTokens(absl::Span<const std::string> source_tokens,
                                               absl::Span<const std::string> target_tokens,
                                               absl::Span<const std::vector<float>> alignment_probs,
                                               std::vector<std::string>* output);

  // Word alignment from subword attention (one row per output id, one
  // entry per source id): one row per source word, one entry per target
  // word, each the attention the target word's subwords put on the source
  // word's subwords (the source end-of-sentence position and the last
  // output step left out), averaged over the target word's subwords.
  // Empty starts leave `output` as it was. Internal "Check failed: ..."
  // naming the condition when the attention is empty or ragged, or a
  // word's span of subwords is empty or runs past the attention.
  static absl::Status InduceTokenAlignment(absl::Span<const int> source_word_starts,
                                           absl::Span<const int> target_word_starts,
                                           absl::Span<const std::vector<float>> atten_probs,
                                           std::vector<std::vector<float>>* output);

  // Replaces the neural rapid-response rules with those of `data` (a rule
  // file's bytes; none when empty). Not while a text is translated. An
  // error (rules that do not parse) leaves the translator without rules.
  absl::Status SetNMTRapidResponseData(absl::string_view data);

  bool is_spm_model() const { return is_spm_model_; }
  const base::BatchDispatcherSpec& batch_dispatcher_spec() const { return batch_spec_; }
  // As rewritten by Create.
  const PrePostProcessorSpec& pre_post_processor_spec() const { return pre_post_processor_spec_; }

 private:
  Translator(TranslationModelSpec model_spec, PrePostProcessorSpec pre_post_processor_spec,
             const ResourceMap& file_handles, absl::string_view nmt_rapid_response_data,
             int num_workers);

  absl::Status Load();
  absl::Status LoadSupportedLanguages() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  absl::Status LoadPrePostProcessor(bool is_spm_model) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  absl::Status LoadSpmProcessors() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  absl::Status LoadWpmProcessors() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  absl::Status LoadNMTRapidResponse(bool skip_spaces) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mutex_);

  absl::StatusOr<base::TranslationResult> PreprocessAndTokenize(absl::string_view source,
                                                                absl::string_view target,
                                                                absl::string_view text) const;
  absl::Status TranslateOneBatch(int worker,
                                 const std::vector<base::TranslateInstance*>& batch) const;
  absl::Status DetokenizeAndRapidResponse(base::TranslateInstance* instance) const;
  absl::Status PostProcess(absl::string_view text, base::TranslationResult* result) const;

  // Members in the order they are built; destroyed runners first.
  TranslationModelSpec model_spec_;
  PrePostProcessorSpec pre_post_processor_spec_;
  ResourceMap file_handles_;
  std::string nmt_rapid_response_data_;
  base::BatchDispatcherSpec batch_spec_;
  absl::Mutex mutex_;
  std::set<std::string> supported_source_languages_;
  std::set<std::string> supported_target_languages_;
  bool is_spm_model_ = false;
  std::unique_ptr<util::ThreadPool> thread_pool_;
  std::unique_ptr<NMTRapidResponse> nmt_rapid_response_;
  std::shared_ptr<prepostprocessor::WpmProcessor> source_wpm_processor_;
  std::shared_ptr<prepostprocessor::WpmProcessor> target_wpm_processor_;
  std::unique_ptr<prepostprocessor::SpmProcessor> source_spm_processor_;
  std::unique_ptr<prepostprocessor::SpmProcessor> target_spm_processor_;
  std::unique_ptr<prepostprocessor::PrePostProcessor> pre_post_processor_;
  // Names the source tokenizer's model file to the splitters' tokenizers.
  std::unique_ptr<nlp::SharedModelData::Registration> splitter_tokenizer_model_;
  int num_workers_ = 1;
  // Runner i is used by worker i only; each serves one batch at a time.
  std::vector<std::unique_ptr<base::MTModel>> models_;
  // KeepWorkingMemory(true) calls not yet ended by a false.
  mutable std::atomic<int> working_memory_keepers_{0};
};

}  // namespace translator
}  // namespace offline
}  // namespace translating

#endif  // TRANSLATING_OFFLINE_TRANSLATOR_API_TRANSLATOR_H_
