/*
 * Turns texts into translations with one loaded model per worker. Create settles and checks the
 * model settings, adds sub-sentence splitters to the preprocessing settings, and has Load build
 * the models, language sets, tokenizers and replacement rules. Translate then splits each text
 * into instances, groups them into batches by token count, runs the batches on the models, and
 * turns the output ids back into text. The instances live inside the results, and the later steps
 * fill them in through pointers. An instance without a usable model output keeps its source text,
 * so a sentence is passed through rather than lost.
 */
#include "translating/offline/translator/api/translator.h"

#include <glog/logging.h>

#include <algorithm>
#include <iterator>
#include <string_view>
#include <utility>

#include "absl/strings/ascii.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_format.h"
#include "absl/strings/str_join.h"
#include "absl/strings/str_replace.h"
#include "absl/strings/str_split.h"
#include "nlp/components/shared_model_data.h"
#include "nlp/nmt/data/language_util.h"
#include "tolvane/device/inference/scheduler.h"
#include "tolvane/device/mt/embedded/batch.h"
#include "tolvane/device/mt/embedded/decode_limits.h"
#include "tolvane/device/mt/embedded/file_utils.h"
#include "tolvane/device/mt/embedded/translation_model_spec_util.h"
#include "translating/offline/translator/hybrid/inference_params.h"
#include "translating/offline/translator/hybrid/interpreter_util.h"
#include "translating/offline/translator/hybrid/model.h"
#include "translating/offline/translator/tnmtv2/model.h"
#include "translating/offline/translator/transformer/vexa/model.h"
#include "translating/offline/vaultra/model_file_path.h"
#include "util/sentencepiece/sentencepiece_model_check.h"
#include "util/thread/blocking_counter.h"

namespace translating {
namespace offline {
namespace translator {
namespace {

using base::TranslateInstance;
using base::TranslationResult;
using prepostprocessor::SentencePieceModelParams;
using tolvane::device::mt::embedded::Batch;
using tolvane::device::mt::embedded::DecodedSequence;
using tolvane::device::mt::embedded::FileHandle;
using tolvane::device::ops::WpmProcessorParams;

constexpr char kTokenizerName[] = "subsentence_splitter_tokenizer";
// The length GetModelBounds reports for a spec with neither kind of parameters; the batch size is
// then 1.
constexpr int kDefaultMaxSequenceLength = 72;

// The internal error of a broken condition, with both sides of a
// comparison.
template <typename A, typename B>
absl::Status CheckFailed(absl::string_view condition, const A& a, const B& b) {
  // Sizes 3 and 4 add "(3 vs. 4)" to the condition's text.
  return hybrid::FailedCheckError(condition, absl::StrCat("(", a, " vs. ", b, ")"));
}

bool IsHybrid(const TranslationModelSpec& spec) { return spec.has_hybrid_model_params(); }

// Both sides SentencePiece; any other hybrid model counts as WordPiece.
bool IsSpmModel(const TranslationModelSpec& spec) {
  if (!IsHybrid(spec)) return false;
  const hybrid::HybridModelParams& params = spec.hybrid_model_params();
  return params.has_source_spm_params() && params.has_target_spm_params();
}

// Returns a reference into the spec, so the spec must outlive it. Where the parameters are unset,
// protobuf hands back the default message, whose file names are empty.
const WpmProcessorParams& SourceWpmParams(const TranslationModelSpec& spec) {
  if (IsHybrid(spec)) return spec.hybrid_model_params().source_wpm_params();
  return spec.model_params().source_wpm_params();
}

const WpmProcessorParams& TargetWpmParams(const TranslationModelSpec& spec) {
  if (IsHybrid(spec)) return spec.hybrid_model_params().target_wpm_params();
  return spec.model_params().target_wpm_params();
}

// Every file the model message makes the translator open, in the order they
// are opened; a name may repeat.
std::vector<std::string> ModelFileNames(const TranslationModelSpec& spec) {
  // The directory form of Create opens what this returns, and CheckModelFileNames checks the same
  // list, so a new kind of model file has to be added here to get both.
  std::vector<std::string> names;
  auto add_wpm = [&names](const WpmProcessorParams& params) {
    names.push_back(params.model_file());
    names.push_back(params.vocab_file());
  };
  if (IsHybrid(spec)) {
    const hybrid::HybridModelParams& params = spec.hybrid_model_params();
    // By method name, so that the first failure does not depend on the
    // map's order.
    std::vector<std::pair<std::string, std::string>> methods(params.method_files().begin(),
                                                             params.method_files().end());
    std::sort(methods.begin(), methods.end());
    for (const auto& method : methods) names.push_back(method.second);
    // With SentencePiece on one side only, the WordPiece names are listed, in line with
    // IsSpmModel.
    if (IsSpmModel(spec)) {
      names.push_back(params.source_spm_params().model_file());
      names.push_back(params.target_spm_params().model_file());
    } else {
      add_wpm(SourceWpmParams(spec));
      add_wpm(TargetWpmParams(spec));
    }
  } else if (spec.has_model_params()) {
    for (const auto& ref : spec.pipeline_refs()) names.push_back(ref.file());
    add_wpm(SourceWpmParams(spec));
    add_wpm(TargetWpmParams(spec));
  }
  return names;
}

// Looks at names only and opens nothing. It also covers the form of Create that is given its
// handles, where no path is ever built from the names.
absl::Status CheckModelFileNames(const TranslationModelSpec& spec) {
  for (const std::string& name : ModelFileNames(spec)) {
    absl::Status status = vaultra::CheckModelFileName(name);
    if (!status.ok()) {
      return absl::InvalidArgumentError(absl::StrCat(
          "The model spec names a file that is not a plain file name: ", status.message()));
    }
  }
  return absl::OkStatus();
}

absl::StatusOr<std::shared_ptr<const FileHandle>> FindFileHandle(const ResourceMap& handles,
                                                                 const std::string& name) {
  const auto it = handles.find(name);
  // A null handle in the map counts as a missing file, so callers can use the returned pointer
  // without testing it.
  if (it == handles.end() || it->second == nullptr) {
    return absl::NotFoundError(absl::StrCat("Failed to find file handle for the file.", name));
  }
  return it->second;
}

absl::StatusOr<std::unique_ptr<prepostprocessor::SpmProcessor>> CreateSpmProcessor(
    const ResourceMap& handles, const SentencePieceModelParams& params) {
  absl::StatusOr<std::shared_ptr<const FileHandle>> handle =
      FindFileHandle(handles, params.model_file());
  if (!handle.ok()) return handle.status();
  // The handle moves into the processor's creation, while the map keeps its own share of the file.
  return prepostprocessor::SpmProcessor::Create(params, *std::move(handle));
}

// SentencePiece models are refused here, from their mapped bytes, when
// SentencePiece must not be given them (too large for the memory they would
// take, or damaged): before anything is built over them, so that a large
// downloaded model costs no more than its mapping.
absl::Status CheckSpmModels(const TranslationModelSpec& spec, const ResourceMap& handles) {
  if (!IsHybrid(spec)) return absl::OkStatus();
  const hybrid::HybridModelParams& params = spec.hybrid_model_params();
  for (const bool source : {true, false}) {
    // Each side is judged alone, unlike in IsSpmModel: TokenizerSpec gives the splitter the source
    // model as soon as the source side has SentencePiece parameters, whatever the target has.
    if (!(source ? params.has_source_spm_params() : params.has_target_spm_params())) continue;
    const std::string& name = source ? params.source_spm_params().model_file()
                                     : params.target_spm_params().model_file();
    const auto it = handles.find(name);
    if (it == handles.end() || it->second == nullptr) continue;  // reported where it is used
    std::string error;
    // A view over the mapped bytes, with no copy, which is what keeps the check cheap for a large
    // file.
    if (!util::CheckSentencePieceModel(std::string_view(it->second->data(), it->second->length()),
                                       &error)) {
      return absl::InvalidArgumentError(
          absl::StrCat("Failed to load the SentencePiece model ", name, ": ", error));
    }
  }
  return absl::OkStatus();
}

// The splitter's tokenizer: the model's source tokenizer, given its model by
// reference to the mapped file (its bytes are neither copied nor turned
// into text), and the registration that keeps the reference valid.
struct SplitterTokenizer {
  // Names the model by its registration's name, so it can be resolved only while the registration
  // below is alive.
  std::string spec;
  // Create moves this into the translator before Load, since the preprocessor built there refers
  // to it.
  std::unique_ptr<nlp::SharedModelData::Registration> model;
};

absl::StatusOr<SplitterTokenizer> TokenizerSpec(const TranslationModelSpec& spec,
                                                const ResourceMap& handles) {
  // Only the source side matters here, as the splitter works on source text. A hybrid model with
  // SentencePiece on the source alone gets a SentencePiece splitter although IsSpmModel is false
  // for it.
  const bool spm = IsHybrid(spec) && spec.hybrid_model_params().has_source_spm_params();
  const std::string& name = spm ? spec.hybrid_model_params().source_spm_params().model_file()
                                : SourceWpmParams(spec).model_file();
  absl::StatusOr<std::shared_ptr<const FileHandle>> handle = FindFileHandle(handles, name);
  if (!handle.ok()) return handle.status();
  // Taken before the handle is moved from in the next call. The view points at the file's bytes,
  // not at the shared pointer, so the move does not disturb it.
  const absl::string_view bytes((*handle)->data(), (*handle)->length());
  SplitterTokenizer tokenizer;
  tokenizer.model = nlp::SharedModelData::Register(*std::move(handle), bytes);
  // For a WordPiece model this gives
  // "PreprocWordPieceModelMobile/subsentence_splitter_tokenizer:mode=annotate:model_pb_ref="
  // followed by the registered name.
  tokenizer.spec = absl::StrCat(spm ? "PreprocSentencePieceModel" : "PreprocWordPieceModelMobile",
                                "/", kTokenizerName, ":mode=annotate:",
                                spm ? "serialized_model_ref=" : "model_pb_ref=",
                                tokenizer.model->name());
  return tokenizer;
}

base::BatchDispatcherSpec MakeBatchDispatcherSpec(const TranslationModelSpec& spec) {
  // Called twice on the same settings: by Create to refuse bad bounds early, and by Load to keep
  // the result for Translate. It must therefore depend on nothing but the spec, and the spec's
  // length and size lists must already be sorted.
  const ModelBounds bounds = GetModelBounds(spec);
  base::BatchDispatcherSpec batch_spec;
  // The default buckets, which stay in place for runtime-based models and for hybrid ones that
  // list no supported lengths.
  batch_spec.bucket_length_ubs.assign(std::begin(kBucketLengthUbs), std::end(kBucketLengthUbs));
  batch_spec.length_ub = bounds.max_sequence_length;
  batch_spec.batch_size_ub = bounds.max_batch_size;
  if (IsHybrid(spec)) {
    // A model of fixed shapes pads each batch to the shortest supported
    // length that holds it: one bucket per supported length, so that the
    // batches of a bucket share one shape, and batch sizes it supports.
    const hybrid::InferenceParams& params = spec.hybrid_model_params().inference_params();
    if (!params.supported_sequence_lengths().empty()) {
      // Sorted at load; a length listed twice is one bucket.
      batch_spec.bucket_length_ubs.clear();
      for (const int32_t length : params.supported_sequence_lengths()) {
        // Keeps the bucket bounds positive and strictly rising: lengths 0, 4, 8, 8 give buckets 4
        // and 8. This relies on ascending input, because a smaller length after a larger one would
        // be dropped.
        if (length > 0 && (batch_spec.bucket_length_ubs.empty() ||
                           length > batch_spec.bucket_length_ubs.back())) {
          batch_spec.bucket_length_ubs.push_back(length);
        }
      }
    }
    // Stays empty when the model lists no sizes.
    batch_spec.batch_sizes.assign(params.supported_batch_sizes().begin(),
                                  params.supported_batch_sizes().end());
    // The token limit is set for hybrid models alone; the others keep the default of the batch
    // spec.
    batch_spec.max_batch_tokens = base::kMaxBatchTokens;
  }
  return batch_spec;
}

// Shows the code as the caller wrote it next to the supported codes in normalized form, which come
// out sorted because they are held in a std::set.
absl::Status UnsupportedLanguage(absl::string_view side, absl::string_view code,
                                 const std::set<std::string>& supported) {
  return absl::InvalidArgumentError(
      absl::StrCat("Unsupported ", side, " language: ", code,
                   " Supported languages: ", absl::StrJoin(supported, ", ")));
}

// SentencePiece tokens are joined with nothing between them, so any spacing must already be part
// of the tokens. WordPiece output is a list of words and gets one space between each two.
std::string JoinTokens(const std::vector<std::string>& tokens, bool spm) {
  return absl::StrJoin(tokens, spm ? "" : " ");
}

}  // namespace

// Takes the last entry of each list as the largest, so hybrid parameters must have been through
// ProcessInferenceParams first. Lengths 4 and 8 with sizes 1 and 4 give the bounds 8 and 4. An
// empty list falls back to the single configured value.
ModelBounds GetModelBounds(const TranslationModelSpec& spec) {
  ModelBounds bounds;
  if (spec.has_model_params()) {
    bounds.max_sequence_length = spec.model_params().max_sequence_length();
    bounds.max_batch_size = spec.model_params().max_batch_size();
  } else if (IsHybrid(spec)) {
    const hybrid::InferenceParams& params = spec.hybrid_model_params().inference_params();
    const auto& lengths = params.supported_sequence_lengths();
    const auto& sizes = params.supported_batch_sizes();
    bounds.max_sequence_length = lengths.empty() ? params.sequence_length() : *lengths.rbegin();
    bounds.max_batch_size = sizes.empty() ? params.batch_size() : *sizes.rbegin();
  } else {
    bounds.max_sequence_length = kDefaultMaxSequenceLength;
    bounds.max_batch_size = 1;
  }
  return bounds;
}

// Makes a new scheduler on each call, so the models of several workers do not share one. The
// second step turns the concrete model pointer into the base type that Load stores.
absl::StatusOr<std::unique_ptr<base::MTModel>> CreateRuntimeModel(const TranslationModelSpec& spec,
                                                                  const ResourceMap& file_handles) {
  absl::StatusOr<std::unique_ptr<tnmtv2::Model>> model = tnmtv2::Model::Create(
      std::make_shared<tolvane::device::inference::Scheduler>(), spec, file_handles);
  if (!model.ok()) return model.status();
  return std::unique_ptr<base::MTModel>(*std::move(model));
}

void AddSubSentenceSplitters(absl::string_view tokenizer_spec, int max_length,
                             PrePostProcessorSpec* spec) {
  std::vector<std::string> components = {std::string(tokenizer_spec)};
  // Read in full before the loop below adds splitters to the same field, so no splitter's list
  // contains another splitter. Quotes are doubled because the list ends up inside a quoted value:
  // a component's "x" becomes ""x"".
  for (const std::string& component : spec->preproc_components()) {
    components.push_back(absl::StrReplaceAll(component, {{"\"", "\"\""}}));
  }
  const std::string epp = absl::StrJoin(components, ",");
  for (PrePostProcessorSpec::Config& config : *spec->mutable_configs()) {
    const std::string todo =
        absl::StrCat(absl::StrJoin(config.preproc_source_todos(), ":"), ":", kTokenizerName);
    spec->add_preproc_components(absl::StrFormat(
        "PreprocSubSentenceSplitter/subsplit_%s_%s:epp_components=\"%s\":max_length=%d:"
        "split_hierarchically=true:todo=\"%s\"",
        config.source_language(), config.target_language(), epp, max_length, todo));
    auto* todos = config.mutable_preproc_source_todos();
    todos->Add(
        absl::StrFormat("subsplit_%s_%s", config.source_language(), config.target_language()));
    // Moves the entry just added from the end to the front and keeps the order of the others: lc,
    // subsplit_en_de becomes subsplit_en_de, lc.
    std::rotate(todos->begin(), todos->end() - 1, todos->end());
  }
}

// Opens the files named by the spec below model_dir, then hands over to the form that takes
// handles, where the remaining checks are made.
absl::StatusOr<std::unique_ptr<Translator>> Translator::Create(
    TranslationModelSpec model_spec, PrePostProcessorSpec pre_post_processor_spec,
    absl::string_view model_dir, absl::string_view nmt_rapid_response_data, int num_workers) {
  // Tested before any file is opened. Without either kind of parameters the name list would be
  // empty and there would be nothing to load.
  if (!model_spec.has_model_params() && !IsHybrid(model_spec)) {
    return absl::InvalidArgumentError("One of model_params or hybrid_model_params should be set.");
  }
  ResourceMap handles;
  for (const std::string& name : ModelFileNames(model_spec)) {
    // The name list may repeat, for instance when source and target share a vocabulary. Each name
    // is opened once and its handle is shared.
    if (handles.contains(name)) continue;
    // The name is checked while the path is built, so a name that is not a plain file name is
    // refused before an open is tried with it.
    absl::StatusOr<std::string> path = vaultra::ModelFilePath(model_dir, name);
    if (!path.ok()) {
      return absl::InvalidArgumentError(absl::StrCat(
          "The model spec names a file that is not a plain file name: ", path.status().message()));
    }
    absl::StatusOr<std::shared_ptr<const vaultra::FileHandle>> handle =
        vaultra::FileHandle::Create(*path);
    if (!handle.ok()) return handle.status();
    handles[name] = *std::move(handle);
  }
  return Create(std::move(model_spec), std::move(pre_post_processor_spec), handles,
                nmt_rapid_response_data, num_workers);
}

// The order of the steps matters: the hybrid parameters are put in order, the settings are
// checked, and the splitters are added, all before the translator exists. A failure at any step
// returns its status, and the partly built translator, if there is one, is destroyed on the way
// out.
absl::StatusOr<std::unique_ptr<Translator>> Translator::Create(
    TranslationModelSpec model_spec, PrePostProcessorSpec pre_post_processor_spec,
    const ResourceMap& file_handles, absl::string_view nmt_rapid_response_data, int num_workers) {
  // Has to come first, because GetModelBounds reads the last entry of the length and size lists as
  // the largest, and the bucket lengths are collected on the assumption that they rise.
  if (IsHybrid(model_spec)) {
    hybrid::ProcessInferenceParams(
        model_spec.mutable_hybrid_model_params()->mutable_inference_params());
  }
  absl::Status status = tolvane::device::mt::embedded::ValidateTranslationModelSpec(model_spec);
  if (!status.ok()) return status;
  status = CheckModelFileNames(model_spec);
  if (!status.ok()) return status;
  // Bounds the batches could not be built with are refused here, before
  // anything is built over them.
  status = base::ValidateBatchDispatcherSpec(MakeBatchDispatcherSpec(model_spec));
  if (!status.ok()) {
    return absl::InvalidArgumentError(absl::StrCat(
        "The model's maximum sequence length and batch size must be positive: ", status.message()));
  }
  // Comes before TokenizerSpec, so a refused model is neither registered nor named in a splitter.
  status = CheckSpmModels(model_spec, file_handles);
  if (!status.ok()) return status;
  absl::StatusOr<SplitterTokenizer> tokenizer = TokenizerSpec(model_spec, file_handles);
  if (!tokenizer.ok()) return tokenizer.status();
  // The splitter's limit is one below the model's bound, so a bound of 8 gives pieces of at most 7
  // by the splitter's count. The ids of a sentence can include an end id, which needs a position
  // of its own.
  AddSubSentenceSplitters(tokenizer->spec, GetModelBounds(model_spec).max_sequence_length - 1,
                          &pre_post_processor_spec);

  // Both specs are moved from here, so anything worked out from them, such as the splitter limit,
  // has to be computed above.
  std::unique_ptr<Translator> translator(
      new Translator(std::move(model_spec), std::move(pre_post_processor_spec), file_handles,
                     nmt_rapid_response_data, num_workers));
  // Must be in place before Load, which creates the preprocessor whose settings refer to the
  // registered model by name. It then lives as long as the translator.
  translator->splitter_tokenizer_model_ = std::move(tokenizer->model);
  status = translator->Load();
  if (!status.ok()) return status;
  return translator;
}

// Stores the settings and builds nothing; Load does the work that can fail. A worker count below
// 2, zero and negative values included, becomes 1, so later code can divide the batches without
// testing it.
Translator::Translator(TranslationModelSpec model_spec,
                       PrePostProcessorSpec pre_post_processor_spec,
                       const ResourceMap& file_handles, absl::string_view nmt_rapid_response_data,
                       int num_workers)
    : model_spec_(std::move(model_spec)),
      pre_post_processor_spec_(std::move(pre_post_processor_spec)),
      file_handles_(file_handles),
      nmt_rapid_response_data_(nmt_rapid_response_data),
      num_workers_(num_workers < 2 ? 1 : num_workers) {}

// Fixes the order of release instead of leaving it to the order of the members: models from last
// to first, then the preprocessor, the tokenizers, the rules and finally the threads. The
// tokenizer registration is not reset here, so it goes with the members afterwards and outlives
// the preprocessor that refers to it.
Translator::~Translator() {
  for (auto it = models_.rbegin(); it != models_.rend(); ++it) it->reset();
  pre_post_processor_.reset();
  source_spm_processor_.reset();
  target_spm_processor_.reset();
  source_wpm_processor_.reset();
  target_wpm_processor_.reset();
  nmt_rapid_response_.reset();
  thread_pool_.reset();
}

// Builds everything Translate reads. The order counts for is_spm_model_, which must be set before
// the tokenizers are chosen, and for the rules, whose treatment of spaces depends on it.
absl::Status Translator::Load() {
  absl::MutexLock lock(&mutex_);
  if (model_spec_.has_metadata()) {
    LOG(INFO) << tolvane::device::mt::embedded::ModelLoadLogLine(model_spec_.metadata());
  }
  // A single worker needs no pool: Translate then runs the batches on the caller's thread.
  if (num_workers_ > 1)
    thread_pool_ = std::make_unique<util::ThreadPool>("translate", num_workers_);

  // One model per worker, so that the tasks of a Translate call never run the same model at once.
  // The model's working state is thus multiplied by the number of workers, while the file handles
  // are shared.
  models_.resize(num_workers_);
  for (int i = 0; i < num_workers_; ++i) {
    absl::StatusOr<std::unique_ptr<base::MTModel>> model;
    if (IsHybrid(model_spec_)) {
      const hybrid::HybridModelParams& params = model_spec_.hybrid_model_params();
      // Such a model is refused with an Unavailable status rather than InvalidArgument, which lets
      // a caller tell a missing feature from bad settings.
      if (params.single_graph()) {
        return absl::UnavailableError("Binary built without support for single graph model.");
      }
      model = params.transformer() ? transformer::Model::Create(file_handles_, params)
                                   : hybrid::Model::Create(file_handles_, params);
    } else {
      model = CreateRuntimeModel(model_spec_, file_handles_);
    }
    if (!model.ok()) return model.status();
    models_[i] = *std::move(model);
  }

  absl::Status status = LoadSupportedLanguages();
  if (!status.ok()) return status;
  // Decided once and then used by Translate and its helpers, so that encoding, decoding and
  // joining agree on the kind of tokens.
  is_spm_model_ = IsSpmModel(model_spec_);
  status = LoadPrePostProcessor(is_spm_model_);
  if (!status.ok()) return status;
  // Exactly one pair of processors is loaded; the other pair stays null. Code that uses a
  // processor must branch on is_spm_model_ first.
  status = is_spm_model_ ? LoadSpmProcessors() : LoadWpmProcessors();
  if (!status.ok()) return status;
  status = LoadNMTRapidResponse(/*skip_spaces=*/!is_spm_model_);
  if (!status.ok()) return status;
  // Checked by Create before anything was built.
  batch_spec_ = MakeBatchDispatcherSpec(model_spec_);
  return absl::OkStatus();
}

// The preprocessing settings supply the sets, and the model's lists are then held against them.
// Codes are normalized on both sides, so two spellings of one language match, and two spellings
// within the preprocessing list count as a duplicate.
absl::Status Translator::LoadSupportedLanguages() {
  for (const std::string& code : pre_post_processor_spec_.source_languages()) {
    if (!supported_source_languages_.insert(nlp::nmt::data::NormalizeLanguageCode(code)).second) {
      return absl::InvalidArgumentError(
          absl::StrCat("Duplicate source language code in prepostprocessor spec: ", code));
    }
  }
  for (const std::string& code : pre_post_processor_spec_.target_languages()) {
    if (!supported_target_languages_.insert(nlp::nmt::data::NormalizeLanguageCode(code)).second) {
      return absl::InvalidArgumentError(
          absl::StrCat("Duplicate target language code in prepostprocessor spec: ", code));
    }
  }
  // With duplicates already refused, the set's size equals the length of the preprocessing list,
  // so this compares the lengths of the two lists. The membership loops below then catch lists of
  // equal length with different languages.
  if (static_cast<size_t>(model_spec_.source_languages_size()) !=
      supported_source_languages_.size()) {
    return absl::InvalidArgumentError(
        "Source languages in model spec do not match prepostprocessor spec.");
  }
  if (static_cast<size_t>(model_spec_.target_languages_size()) !=
      supported_target_languages_.size()) {
    return absl::InvalidArgumentError(
        "Target languages in model spec do not match prepostprocessor spec.");
  }
  for (const std::string& code : model_spec_.source_languages()) {
    if (!supported_source_languages_.count(nlp::nmt::data::NormalizeLanguageCode(code))) {
      return absl::InvalidArgumentError(absl::StrCat("Unsupported source locale: ", code));
    }
  }
  for (const std::string& code : model_spec_.target_languages()) {
    if (!supported_target_languages_.count(nlp::nmt::data::NormalizeLanguageCode(code))) {
      return absl::InvalidArgumentError(absl::StrCat("Unsupported target locale: ", code));
    }
  }
  return absl::OkStatus();
}

absl::Status Translator::LoadPrePostProcessor(bool is_spm_model) {
  absl::StatusOr<std::unique_ptr<prepostprocessor::PrePostProcessor>> processor =
      prepostprocessor::PrePostProcessor::Create(pre_post_processor_spec_,
                                                 /*skip_postprocessing=*/is_spm_model);
  if (!processor.ok()) return processor.status();
  pre_post_processor_ = *std::move(processor);
  return absl::OkStatus();
}

absl::Status Translator::LoadSpmProcessors() {
  // Load calls this only when IsSpmModel holds, which implies a hybrid model; the test guards the
  // parameter access below against a new caller.
  if (!IsHybrid(model_spec_)) {
    return absl::InternalError("Sentencepiece model is only supported in hybrid model.");
  }
  const hybrid::HybridModelParams& params = model_spec_.hybrid_model_params();
  absl::StatusOr<std::unique_ptr<prepostprocessor::SpmProcessor>> source =
      CreateSpmProcessor(file_handles_, params.source_spm_params());
  if (!source.ok()) return source.status();
  absl::StatusOr<std::unique_ptr<prepostprocessor::SpmProcessor>> target =
      CreateSpmProcessor(file_handles_, params.target_spm_params());
  if (!target.ok()) return target.status();
  // Stored only after both sides were created, so a failure leaves neither member set.
  source_spm_processor_ = *std::move(source);
  target_spm_processor_ = *std::move(target);
  return absl::OkStatus();
}

// The source and target processors are loaded separately even if they name the same files. As with
// SentencePiece, the members are set only when both loads succeed.
absl::Status Translator::LoadWpmProcessors() {
  auto source = std::make_shared<prepostprocessor::WpmProcessor>();
  absl::Status status = source->Load(SourceWpmParams(model_spec_), file_handles_);
  if (!status.ok()) return status;
  auto target = std::make_shared<prepostprocessor::WpmProcessor>();
  status = target->Load(TargetWpmParams(model_spec_), file_handles_);
  if (!status.ok()) return status;
  source_wpm_processor_ = std::move(source);
  target_wpm_processor_ = std::move(target);
  return absl::OkStatus();
}

// Replaces the rules of a loaded translator. The old rules are dropped before the new data is
// read, so empty data switches the rules off, and data that fails to load leaves none in force and
// returns the error.
absl::Status Translator::SetNMTRapidResponseData(absl::string_view data) {
  absl::MutexLock lock(&mutex_);
  nmt_rapid_response_data_ = std::string(data);
  nmt_rapid_response_.reset();
  return LoadNMTRapidResponse(/*skip_spaces=*/!is_spm_model_);
}

// Both callers hold mutex_ already, so it must not be locked again here. Empty data is no error:
// the rules stay null and DetokenizeAndRapidResponse skips them.
absl::Status Translator::LoadNMTRapidResponse(bool skip_spaces) {
  if (nmt_rapid_response_data_.empty()) return absl::OkStatus();
  absl::StatusOr<std::unique_ptr<NMTRapidResponse>> rules =
      NMTRapidResponse::Create(nmt_rapid_response_data_, skip_spaces);
  if (!rules.ok()) return rules.status();
  nmt_rapid_response_ = *std::move(rules);
  return absl::OkStatus();
}

// Tests the two sides independently, so any supported source combined with any supported target
// passes, including a language paired with itself if it is in both sets. Whether the preprocessing
// settings have an entry for the pair is not looked at.
bool Translator::IsLanguagePairSupported(absl::string_view source, absl::string_view target) const {
  return supported_source_languages_.count(nlp::nmt::data::NormalizeLanguageCode(source)) &&
         supported_target_languages_.count(nlp::nmt::data::NormalizeLanguageCode(target));
}

// Returns one result per text, in the order given, or the first error; there are no partial
// results. Texts are prepared one after another, the instances of all texts are batched together,
// and the outputs are then put back per text.
absl::StatusOr<std::vector<TranslationResult>> Translator::Translate(
    absl::string_view source, absl::string_view target,
    absl::Span<const absl::string_view> texts) const {
  const std::string source_code = nlp::nmt::data::NormalizeLanguageCode(source);
  const std::string target_code = nlp::nmt::data::NormalizeLanguageCode(target);
  if (!supported_source_languages_.count(source_code)) {
    return UnsupportedLanguage("source", source, supported_source_languages_);
  }
  if (!supported_target_languages_.count(target_code)) {
    return UnsupportedLanguage("target", target, supported_target_languages_);
  }

  std::vector<TranslationResult> results;
  results.reserve(texts.size());
  // A text that fails to prepare ends the call here, before any model has run.
  for (absl::string_view text : texts) {
    absl::StatusOr<TranslationResult> result =
        PreprocessAndTokenize(source_code, target_code, text);
    if (!result.ok()) return result.status();
    results.push_back(*std::move(result));
  }
  // These pointers reach into the vectors held by results. Nothing may be added to or removed from
  // results or its instance lists from here to the return, or the batches would write through
  // dangling pointers.
  std::vector<TranslateInstance*> instances;
  for (TranslationResult& result : results) {
    for (TranslateInstance& instance : result.instances) instances.push_back(&instance);
  }

  base::BatchDispatcher<TranslateInstance*> dispatcher(batch_spec_);
  for (TranslateInstance* instance : instances) {
    // There is nothing to translate in such an instance. It stays in the instances list, so
    // DetokenizeAndRapidResponse still sees it and passes its raw text on.
    if (instance->preprocessor_output_tokens.empty() || instance->tokenizer_output_ids.empty()) {
      continue;
    }
    // A sentence that encodes to nothing but the end id has no content either. This reads the
    // SentencePiece processor, which is null for WordPiece models, so the flag must be tested
    // first.
    if (is_spm_model_ && instance->tokenizer_output_ids.size() == 1 &&
        instance->tokenizer_output_ids[0] == source_spm_processor_->EosId()) {
      continue;
    }
    // Batches are grouped by number of ids, not by number of words or characters. The original
    // order need not survive, as each element points back to its own instance.
    dispatcher.AddElement(static_cast<int>(instance->tokenizer_output_ids.size()), instance);
  }
  const std::vector<std::vector<TranslateInstance*>> batches = dispatcher.DispatchAll();

  absl::Status status;
  // On the caller's thread the first failed batch ends the loop, and the batches after it are not
  // run.
  if (num_workers_ == 1) {
    for (const std::vector<TranslateInstance*>& batch : batches) {
      VLOG(1) << "Translating a batch on model 0 with size: " << batch.size();
      status = TranslateOneBatch(0, batch);
      if (!status.ok()) break;
    }
  } else {
    // Every batch reports its own status; the first failure in batch
    // order fails the call once all workers are done.
    std::vector<absl::Status> statuses(batches.size());
    // Counts workers rather than batches, because one task is scheduled per worker whatever the
    // number of batches.
    util::BlockingCounter done(num_workers_);
    for (int k = 0; k < num_workers_; ++k) {
      thread_pool_->Schedule([this, k, &batches, &statuses, &done] {
        // Worker k takes every num_workers_-th batch starting at k: with 2 workers and 5 batches,
        // worker 0 runs 0, 2 and 4 and worker 1 runs 1 and 3. Each status slot is written by a
        // single task, so the vector needs no lock. A worker beyond the last batch does nothing
        // but count down.
        for (size_t b = k; b < batches.size(); b += num_workers_) {
          VLOG(1) << "Translating a batch on model " << k << " with size: " << batches[b].size();
          statuses[b] = TranslateOneBatch(k, batches[b]);
        }
        // Has to be reached on each path through the task, or the wait below never ends; that is
        // why a failed batch is recorded and does not leave the loop.
        done.DecrementCount();
      });
    }
    // The tasks hold references to batches, statuses and the counter on this stack frame, so the
    // function must not return or read the statuses before this.
    done.Wait();
    for (const absl::Status& batch_status : statuses) {
      if (!batch_status.ok()) {
        status = batch_status;
        break;
      }
    }
  }

  // What the batches prepared beyond single sentences' needs is not kept
  // for the calls to come, whether they succeeded or not, unless a long
  // text's batches keep it.
  if (working_memory_keepers_.load() == 0) {
    for (const std::unique_ptr<base::MTModel>& model : models_) model->ReleaseWorkingMemory();
  }
  if (!status.ok()) return status;
  // Covers the skipped instances too, since their pass-through text is set here.
  for (TranslateInstance* instance : instances) {
    absl::Status status = DetokenizeAndRapidResponse(instance);
    if (!status.ok()) return status;
  }
  // Results were appended in the order of texts, so the index pairs each one with its original
  // text.
  for (size_t i = 0; i < results.size(); ++i) {
    absl::Status status = PostProcess(texts[i], &results[i]);
    if (!status.ok()) return status;
  }
  return results;
}

// A count rather than a flag, so several holders can overlap. Each call with true needs one
// matching call with false: after two with true, the first false releases nothing and the second
// frees the memory.
void Translator::KeepWorkingMemory(bool keep) const {
  if (keep) {
    ++working_memory_keepers_;
    return;
  }
  // The count is lowered and tested in one step. When the last holder leaves, the memory that
  // Translate held back from releasing is freed here.
  if (--working_memory_keepers_ > 0) return;
  for (const std::unique_ptr<base::MTModel>& model : models_) model->ReleaseWorkingMemory();
}

// Produces one instance per piece of text returned by the preprocessor, first splitting them all
// into words and then encoding each into ids. The language codes arrive here already normalized by
// Translate.
absl::StatusOr<TranslationResult> Translator::PreprocessAndTokenize(absl::string_view source,
                                                                    absl::string_view target,
                                                                    absl::string_view text) const {
  absl::StatusOr<std::vector<prepostprocessor::PreProcessorOutput>> outputs =
      pre_post_processor_->Preprocess(source, target, text);
  if (!outputs.ok()) return outputs.status();
  TranslationResult result;
  result.source_language = std::string(source);
  result.target_language = std::string(target);
  // Taken from the last piece alone; PostProcess hands it back to the postprocessor. A text
  // without pieces gives false.
  result.has_period_trick = !outputs->empty() && outputs->back().has_period_trick;
  for (prepostprocessor::PreProcessorOutput& output : *outputs) {
    TranslateInstance instance;
    instance.raw_query = std::move(output.raw_text);
    // Runs of spaces yield no empty tokens, so a blank piece ends with an empty token list and is
    // later skipped by Translate.
    instance.preprocessor_output_tokens =
        absl::StrSplit(output.preprocessed_text, ' ', absl::SkipEmpty());
    result.instances.push_back(std::move(instance));
  }
  for (TranslateInstance& instance : result.instances) {
    if (is_spm_model_) {
      absl::StatusOr<prepostprocessor::SpmProcessor::EncodeOutput> encoded =
          source_spm_processor_->Encode(absl::StrJoin(instance.preprocessor_output_tokens, " "));
      if (!encoded.ok()) return encoded.status();
      // For SentencePiece the words are replaced by the pieces, so an unknown output token is
      // later replaced by a source piece. In the WordPiece branch the tokens stay whole words, and
      // the word starts record where each word's ids begin.
      instance.preprocessor_output_tokens = std::move(encoded->pieces);
      instance.tokenizer_output_ids = std::move(encoded->ids);
    } else {
      absl::Status status = source_wpm_processor_->ConvertTokensToSequence(
          instance.preprocessor_output_tokens, &instance.tokenizer_output_ids,
          &instance.tokenizer_output_word_starts);
      if (!status.ok()) return status;
    }
  }
  return result;
}

// Runs one batch on the model of the given worker and writes ids and attention back into the
// instances. The caller must make sure no other task uses that worker number at the same time.
absl::Status Translator::TranslateOneBatch(int worker,
                                           const std::vector<TranslateInstance*>& batch) const {
  if (batch.empty()) return absl::OkStatus();
  const int num_instances = static_cast<int>(batch.size());
  int longest = 0;
  for (const TranslateInstance* instance : batch) {
    // The longest id sequence of the batch, from which a hybrid model's shape is chosen.
    longest = std::max(longest, static_cast<int>(instance->tokenizer_output_ids.size()));
  }
  int length_ub = 0;
  int batch_size_ub = 0;
  bool reverse = false;
  bool time_major = false;
  if (IsHybrid(model_spec_)) {
    // The shape depends on this batch: with supported lengths 4 and 8, a batch whose longest
    // sequence is 5 needs the length 8. An error means no shape fits.
    absl::StatusOr<tolvane::device::mt::embedded::BatchBounds> bounds =
        tolvane::device::mt::embedded::HybridBatchBounds(
            model_spec_.hybrid_model_params().inference_params(), num_instances, longest);
    if (!bounds.ok()) return bounds.status();
    length_ub = bounds->sequence_length_ub;
    batch_size_ub = bounds->batch_size_ub;
  } else {
    // A runtime-based model uses its maximum shape for each batch, however small. Its input is
    // laid out time-major and reversed unless the settings keep the source order.
    const auto& params = model_spec_.model_params();
    length_ub = params.max_sequence_length();
    batch_size_ub = params.max_batch_size();
    reverse = !params.keep_source_order();
    time_major = true;
  }
  // Checked before the Batch is built from these numbers.
  absl::Status status = Batch::ValidateBounds(length_ub, batch_size_ub);
  if (!status.ok()) return status;
  Batch model_batch(length_ub, batch_size_ub, reverse, time_major);
  for (int i = 0; i < num_instances; ++i) {
    const TranslateInstance& instance = *batch[i];
    if (!model_batch.AddSequence(instance.preprocessor_output_tokens,
                                 instance.tokenizer_output_ids)) {
      // The instance's text stays out of the message: it ends up in logs.
      return absl::InternalError(
          absl::StrCat("Number of input does not match batch size: ", num_instances, " vs ",
                       batch_size_ub, "; Or invalid input: instance ", i, " of the batch"));
    }
  }
  std::vector<std::vector<DecodedSequence>> rows;
  status = models_[worker]->Run(model_batch, &rows);
  if (!status.ok()) return status;
  // Rows are matched to instances by position below, so a different count would read past the end
  // of rows or leave instances without an answer.
  if (static_cast<int>(rows.size()) != num_instances) {
    return absl::InternalError("Number of translations do not match the number of input.");
  }
  for (int i = 0; i < num_instances; ++i) {
    // No hypothesis was finished. The ids stay empty, which makes DetokenizeAndRapidResponse fall
    // back to the source text, and the other instances of the batch are unaffected.
    if (rows[i].empty()) {
      batch[i]->decode_outcome = base::DecodeOutcome::kUnfinished;
      continue;
    }
    // The first hypothesis is the one used; any further ones are dropped with rows.
    DecodedSequence& best = rows[i][0];
    batch[i]->model_output_ids = std::move(best.ids);
    batch[i]->model_output_attention_prob = std::move(best.atten_probs);
  }
  return absl::OkStatus();
}

absl::Status Translator::DetokenizeAndRapidResponse(TranslateInstance* instance) const {
  // The fallback is set first, so each early return below with an OK status leaves the source text
  // as the output. It is overwritten only once a translation has passed the checks.
  instance->postprocessor_input = instance->raw_query;
  // Covers instances that were never put in a batch as well as unfinished ones. It also protects
  // the next step, where size minus one would wrap around for an empty list.
  if (instance->model_output_ids.empty()) return absl::OkStatus();
  // The hypothesis ends with the end id.
  const absl::Span<const int32_t> output =
      absl::MakeConstSpan(instance->model_output_ids).first(instance->model_output_ids.size() - 1);
  if (output.empty()) {
    instance->decode_outcome = base::DecodeOutcome::kEmpty;
    return absl::OkStatus();
  }
  // Compared with the source ids as well as with itself. An output judged to be looping is
  // discarded in favour of the source text.
  if (tolvane::device::mt::embedded::DecodeRepeatsItself(output, instance->tokenizer_output_ids)) {
    instance->decode_outcome = base::DecodeOutcome::kRepetitionLoop;
    return absl::OkStatus();
  }
  const std::vector<std::vector<float>>& attention = instance->model_output_attention_prob;
  if (is_spm_model_) {
    // Decode gets the full id list, end id included, whereas the checks above looked at the list
    // without it.
    absl::StatusOr<std::vector<std::string>> tokens =
        target_spm_processor_->Decode(instance->model_output_ids);
    if (!tokens.ok()) return tokens.status();
    instance->detokenizer_output_tokens = *std::move(tokens);
    // Both tests are needed before the sizes are used: attention[0] must exist, and rows - 1 and
    // columns - 1 are unsigned and would wrap around at zero.
    if (attention.empty()) {
      return hybrid::FailedCheckError("!instance->model_output_attention_prob.empty()");
    }
    if (attention[0].empty()) {
      return hybrid::FailedCheckError("!instance->model_output_attention_prob[0].empty()");
    }
    const size_t rows = attention.size();
    const size_t columns = attention[0].size();
    for (const std::vector<float>& row : attention) {
      if (row.size() != columns) {
        return CheckFailed("instance->model_output_attention_prob[0].size() == row.size()", columns,
                           row.size());
      }
    }
    std::vector<std::vector<float>>& alignment = instance->detokenizer_output_alignment_prob;
    // Turns attention[output step][source position] into alignment[source position][output step]
    // and leaves out the last entry of each, the end of the sentence. An attention of 3 steps by 4
    // positions becomes 3 rows of 2.
    alignment.assign(columns - 1, std::vector<float>(rows - 1));
    for (size_t j = 0; j + 1 < columns; ++j) {
      for (size_t i = 0; i + 1 < rows; ++i) alignment[j][i] = attention[i][j];
    }
  } else {
    absl::Status status = target_wpm_processor_->ConvertSequenceToTokens(
        instance->model_output_ids, &instance->detokenizer_output_tokens,
        &instance->detokenizer_output_word_starts);
    if (!status.ok()) return status;
    // Here the alignment goes from source words to target words, not from piece to piece, so it
    // matches the whole-word tokens kept by PreprocessAndTokenize.
    status = InduceTokenAlignment(instance->tokenizer_output_word_starts,
                                  instance->detokenizer_output_word_starts, attention,
                                  &instance->detokenizer_output_alignment_prob);
    if (!status.ok()) return status;
  }

  std::vector<std::string> replaced;
  // Works on the alignment built above, whose rows are source tokens in both branches.
  absl::StatusOr<bool> has_unk =
      ReplaceUnkTokens(instance->preprocessor_output_tokens, instance->detokenizer_output_tokens,
                       instance->detokenizer_output_alignment_prob, &replaced);
  if (!has_unk.ok()) return has_unk.status();
  if (*has_unk) instance->detokenizer_output_tokens = std::move(replaced);
  // Replacing unknown tokens can leave nothing but blanks, so the test comes after it. The source
  // text set at the top then stands.
  if (absl::StripAsciiWhitespace(JoinTokens(instance->detokenizer_output_tokens, is_spm_model_))
          .empty()) {
    instance->decode_outcome = base::DecodeOutcome::kEmpty;
    return absl::OkStatus();
  }
  instance->decode_outcome = base::DecodeOutcome::kTranslated;

  // Rules see the instance after unknown tokens were replaced, and only if it counts as
  // translated. When ApplyRules reports a match, the tokens it produced are used in place of the
  // decoded ones.
  if (nmt_rapid_response_ != nullptr && nmt_rapid_response_->ApplyRules(instance)) {
    instance->postprocessor_input =
        JoinTokens(instance->rapid_response_output_tokens, is_spm_model_);
  } else {
    instance->postprocessor_input = JoinTokens(instance->detokenizer_output_tokens, is_spm_model_);
  }
  return absl::OkStatus();
}

// Replaces each target token that contains the unknown marker by the source token most strongly
// aligned with it. alignment_probs has one row per source token and one column per target token.
// Returns whether a marker was found; output is a full copy of the target either way.
absl::StatusOr<bool> Translator::ReplaceUnkTokens(
    absl::Span<const std::string> source_tokens, absl::Span<const std::string> target_tokens,
    absl::Span<const std::vector<float>> alignment_probs, std::vector<std::string>* output) {
  // Rows index source_tokens below, so there must not be more rows than tokens. Fewer are fine:
  // InduceTokenAlignment may leave out words at the end.
  if (source_tokens.size() < alignment_probs.size()) {
    return CheckFailed("source_tokens.size() >= alignment_probs.size()", source_tokens.size(),
                       alignment_probs.size());
  }
  output->assign(target_tokens.begin(), target_tokens.end());
  bool has_unk = false;
  for (size_t i = 0; i < target_tokens.size(); ++i) {
    // A substring match: a word that merely contains the marker is replaced as a whole.
    if (target_tokens[i].find("<unk>") == std::string::npos) continue;
    has_unk = true;
    // Starting at zero with a strict comparison means the first of equal values wins: 0.2, 0.7,
    // 0.7 picks row 1. If no value is above zero, no row is picked and the token becomes empty.
    float best = 0.0f;
    int best_row = -1;
    for (size_t j = 0; j < alignment_probs.size(); ++j) {
      if (i < alignment_probs[j].size() && alignment_probs[j][i] > best) {
        best = alignment_probs[j][i];
        best_row = static_cast<int>(j);
      }
    }
    (*output)[i] = best_row < 0 ? std::string() : source_tokens[best_row];
  }
  return has_unk;
}

// Condenses attention between subword units into one value per pair of source and target words. A
// word covers the positions from its start up to the next word's start. The checks on the starts
// come before the sums, so the indexing stays within the attention matrix.
absl::Status Translator::InduceTokenAlignment(absl::Span<const int> source_word_starts,
                                              absl::Span<const int> target_word_starts,
                                              absl::Span<const std::vector<float>> atten_probs,
                                              std::vector<std::vector<float>>* output) {
  // With no words on one side there is nothing to align, and output is left as it was.
  if (source_word_starts.empty() || target_word_starts.empty()) return absl::OkStatus();
  const absl::Span<const std::vector<float>> atten_probs_from_decoded_seq = atten_probs;
  if (atten_probs_from_decoded_seq.empty()) {
    return hybrid::FailedCheckError("!atten_probs_from_decoded_seq.empty()");
  }
  for (size_t i = 1; i < atten_probs_from_decoded_seq.size(); ++i) {
    if (atten_probs_from_decoded_seq[0].size() != atten_probs_from_decoded_seq[i].size()) {
      return CheckFailed(
          "atten_probs_from_decoded_seq[0].size() == atten_probs_from_decoded_seq[i].size()",
          atten_probs_from_decoded_seq[0].size(), atten_probs_from_decoded_seq[i].size());
    }
  }
  // Source positions without the end of the sentence, and output steps.
  const int num_cols = static_cast<int>(atten_probs_from_decoded_seq[0].size()) - 1;
  // Counts the end step too, which is why the last target word below stops at num_rows - 1.
  const int num_rows = static_cast<int>(atten_probs_from_decoded_seq.size());
  std::vector<std::vector<float>> alignment;
  for (size_t w = 0; w < source_word_starts.size(); ++w) {
    const int col_start = source_word_starts[w];
    // Words that begin past the last source position are left out along with those after them, so
    // the result can have fewer rows than there are source words.
    if (col_start >= num_cols) break;
    const int col_end = std::min(
        w + 1 < source_word_starts.size() ? source_word_starts[w + 1] : num_cols, num_cols);
    // An empty or backward range means the word starts do not rise strictly, which is reported
    // instead of giving the word a row of zeros.
    if (!(col_end > col_start)) return CheckFailed("col_end > col_start", col_end, col_start);
    if (col_start < 0) return CheckFailed("col_start >= 0", col_start, 0);
    std::vector<float> row;
    row.reserve(target_word_starts.size());
    for (size_t v = 0; v < target_word_starts.size(); ++v) {
      const int row_start = target_word_starts[v];
      // The last word runs up to the end step, which it does not include: starts 0 and 2 with 5
      // output steps give the ranges 0 to 2 and 2 to 4.
      const int row_end =
          v + 1 < target_word_starts.size() ? target_word_starts[v + 1] : num_rows - 1;
      if (!(row_end > row_start)) return CheckFailed("row_end > row_start", row_end, row_start);
      if (row_start < 0) return CheckFailed("row_start >= 0", row_start, 0);
      // A start beyond the decoded steps would make the sum below read outside the matrix.
      if (row_end > num_rows) return CheckFailed("row_end <= num_rows", row_end, num_rows);
      float sum = 0.0f;
      for (int k = row_start; k < row_end; ++k) {
        for (int l = col_start; l < col_end; ++l) sum += atten_probs_from_decoded_seq[k][l];
      }
      // Summed over the source word's positions but averaged over the output steps. Two steps with
      // attention 0.3, 0.4 and 0.1, 0.2 on a two-piece source word give 1.0 / 2 = 0.5.
      row.push_back(sum / static_cast<float>(row_end - row_start));
    }
    alignment.push_back(std::move(row));
  }
  *output = std::move(alignment);
  return absl::OkStatus();
}

// Puts the sentences of one text back together and lets the postprocessor finish them, with the
// original text at hand. Untranslated sentences take part with their source text.
absl::Status Translator::PostProcess(absl::string_view text, TranslationResult* result) const {
  std::string joined;
  for (const TranslateInstance& instance : result->instances) {
    // The space goes in only once there is text before it, so empty sentences at the start do not
    // leave leading blanks.
    if (!joined.empty()) joined += ' ';
    joined += instance.postprocessor_input;
  }
  absl::StatusOr<std::string> translation = pre_post_processor_->Postprocess(
      result->source_language, result->target_language, text, joined, result->has_period_trick);
  if (!translation.ok()) return translation.status();
  result->full_translation = *std::move(translation);
  return absl::OkStatus();
}

}  // namespace translator
}  // namespace offline
}  // namespace translating
