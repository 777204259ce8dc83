#include "tolvane/device/mt/embedded/decoder.h"

#include <algorithm>
#include <utility>

#include "absl/container/flat_hash_map.h"
#include "absl/strings/str_cat.h"
#include "glog/logging.h"
#include "tolvane/device/inference/ir/command_encoder.h"
#include "tolvane/device/inference/status_util.h"
#include "tolvane/device/mt/embedded/decode_limits.h"
#include "tolvane/device/mt/embedded/translation_model_spec_util.h"
#include "tolvane/device/ops/beam_search.h"

namespace tolvane {
namespace device {
namespace mt {
namespace embedded {
namespace {

using inference::CommandEncoder;
using inference::ExecutableStateEdge;
using inference::InferenceSessionEncoder;
using inference::Shape;
using inference::Tensor;
using inference::TensorAttr;
using inference::TensorRef;

constexpr char kSrcEnc[] = "src_enc";
constexpr char kSrcEncPadding[] = "src_enc_padding";
constexpr char kStepIds[] = "step_ids";
constexpr char kEmbs[] = "embs";
constexpr char kLogProbs[] = "log_probs";
constexpr char kAttenProbs[] = "atten_probs";
constexpr char kDecoderPrefix[] = "decoder_";

bool SameInnerShape(const Shape& a, const Shape& b) {
  if (a.rank != b.rank) return false;
  for (int i = 1; i < a.rank; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// Every attention row of a hypothesis with its entries but the last put back
// into source order (the batch reversed the ids but the last).
void RestoreSourceOrder(std::vector<std::vector<float>>* rows) {
  for (std::vector<float>& row : *rows) {
    if (row.size() > 1) std::reverse(row.begin(), row.end() - 1);
  }
}

}  // namespace

Decoder::Decoder(std::shared_ptr<inference::Scheduler> scheduler, TranslationModelSpec spec,
                 std::string model_dir, ResourceMap resources)
    : scheduler_(std::move(scheduler)),
      spec_(std::move(spec)),
      model_dir_(std::move(model_dir)),
      resources_(std::move(resources)) {}

Decoder::~Decoder() = default;

absl::StatusOr<std::unique_ptr<Decoder>> Decoder::Create(
    std::shared_ptr<inference::Scheduler> scheduler, TranslationModelSpec spec,
    absl::string_view model_dir) {
  std::unique_ptr<Decoder> decoder(
      new Decoder(std::move(scheduler), std::move(spec), std::string(model_dir), {}));
  TOLVANE_RETURN_IF_ERROR(decoder->Load());
  return decoder;
}

absl::StatusOr<std::unique_ptr<Decoder>> Decoder::Create(
    std::shared_ptr<inference::Scheduler> scheduler, TranslationModelSpec spec,
    const ResourceMap& files) {
  ResourceMap resources = PipelineFiles(spec, kDecoderPrefix, files);
  std::unique_ptr<Decoder> decoder(
      new Decoder(std::move(scheduler), std::move(spec), "", std::move(resources)));
  TOLVANE_RETURN_IF_ERROR(decoder->Load());
  return decoder;
}

absl::Status Decoder::CheckParams() {
  if (scheduler_ == nullptr) return absl::InvalidArgumentError("The decoder needs a scheduler");
  if (!spec_.has_model_params()) {
    return absl::InvalidArgumentError("The model spec has no model_params");
  }
  const TranslationModelParams& params = spec_.model_params();
  TOLVANE_RETURN_IF_ERROR(
      Batch::ValidateBounds(params.max_sequence_length(), params.max_batch_size()));
  const ops::BeamSearchParams& beam = params.beam_search_params();
  if (beam.num_rows() != params.max_batch_size() || beam.beam_size() < 1) {
    return absl::InvalidArgumentError(absl::StrCat("The beam search must run max_batch_size (",
                                                   params.max_batch_size(),
                                                   ") rows of at least one hypothesis; it has ",
                                                   beam.num_rows(), " rows of ", beam.beam_size()));
  }
  if (params.decoder_params().decode_length_ratio() < 0) {
    return absl::InvalidArgumentError(absl::StrCat("Negative decode_length_ratio ",
                                                   params.decoder_params().decode_length_ratio()));
  }
  // The beam search's storage per step: one record and one attention row per
  // slot.
  const int64_t num_hyps = int64_t{beam.num_rows()} * beam.beam_size();
  const int64_t step_bytes = num_hyps > ops::BeamSearch::kMaxStorageBytes
                                 ? ops::BeamSearch::kMaxStorageBytes + 1
                                 : num_hyps * (static_cast<int64_t>(sizeof(ops::Hyp)) +
                                               int64_t{params.max_sequence_length()} * 4);
  if (step_bytes > ops::BeamSearch::kMaxStorageBytes) {
    return absl::ResourceExhaustedError(absl::StrCat(
        "One decoder step for ", num_hyps, " hypotheses of ", params.max_sequence_length(),
        " source positions exceeds the search budget of ", ops::BeamSearch::kMaxStorageBytes,
        " bytes"));
  }
  num_hyps_ = static_cast<int32_t>(num_hyps);
  max_steps_cap_ = static_cast<int32_t>(
      std::min<int64_t>(ops::BeamSearch::kMaxStorageBytes / step_bytes, INT32_MAX));
  return absl::OkStatus();
}

absl::Status Decoder::Load() {
  TOLVANE_RETURN_IF_ERROR(CheckParams());
  absl::MutexLock lock(&mutex_);
  const inference::SessionRequest requests[] = {{kDecoderInitPipeline, &init_session_},
                                                {kDecoderEmbedPipeline, &embed_session_},
                                                {kDecoderStepPipeline, &step_session_}};
  std::vector<const inference::PipelineRef*> refs;
  for (const auto& ref : spec_.pipeline_refs()) refs.push_back(&ref);
  absl::Status status;
  if (!resources_.empty()) {
    absl::flat_hash_map<std::string, absl::Span<const uint8_t>> files;
    for (const auto& [name, handle] : resources_) {
      files[name] = absl::Span<const uint8_t>(reinterpret_cast<const uint8_t*>(handle->data()),
                                              handle->length());
    }
    LOG(INFO) << "Creating decoder";
    status = inference::CreatePipelineSessionEncoders(scheduler_->device_manager(), files, refs,
                                                      requests);
  } else {
    status = inference::CreatePipelineSessionEncoders(scheduler_->device_manager(), model_dir_,
                                                      refs, requests);
  }
  TOLVANE_RETURN_IF_ERROR(status);
  TOLVANE_RETURN_IF_ERROR(CheckSessions());
  TOLVANE_ASSIGN_OR_RETURN(back_pointers_, step_session_->AllocateTensor(TensorAttr(
                                               inference::DataType::kInt32, Shape{num_hyps_})));
  return absl::OkStatus();
}

absl::Status Decoder::CheckSessions() {
  const TranslationModelParams& params = spec_.model_params();
  const int32_t h = num_hyps_;
  TOLVANE_RETURN_IF_ERROR(init_session_->LookupFeed(kSrcEnc).status());
  TOLVANE_RETURN_IF_ERROR(init_session_->LookupFeed(kSrcEncPadding).status());

  TOLVANE_ASSIGN_OR_RETURN(const Tensor* step_ids,
                           std::as_const(*embed_session_).LookupFeed(kStepIds));
  const Shape& ids_shape = step_ids->attr.shape;
  if (ids_shape.rank != 2 || ids_shape[0] != h || ids_shape[1] != 1) {
    return absl::InvalidArgumentError(
        absl::StrCat("Feed '", kStepIds, "' of pipeline ", embed_session_->name(), " has shape ",
                     ids_shape.DebugString(), "; expected [", h, ",1]"));
  }
  if (inference::DataTypeSize(step_ids->attr.data_type) != sizeof(int32_t)) {
    return absl::InvalidArgumentError(
        absl::StrCat("Feed '", kStepIds, "' of pipeline ", embed_session_->name(), " holds ",
                     step_ids->attr.DebugStringShort(), "; the words are written as int32"));
  }
  TOLVANE_ASSIGN_OR_RETURN(const Tensor* embs_out,
                           std::as_const(*embed_session_).LookupFetch(kEmbs));
  TOLVANE_ASSIGN_OR_RETURN(const Tensor* embs_in, std::as_const(*step_session_).LookupFeed(kEmbs));
  if (!SameInnerShape(embs_out->attr.shape, embs_in->attr.shape) ||
      embs_out->attr.element_count() != embs_in->attr.element_count()) {
    return absl::InvalidArgumentError(
        absl::StrCat("Fetch '", kEmbs, "' ", embs_out->attr.DebugStringShort(),
                     " does not fit the step pipeline's feed ", embs_in->attr.DebugStringShort()));
  }

  TOLVANE_ASSIGN_OR_RETURN(const Tensor* log_probs,
                           std::as_const(*step_session_).LookupFetch(kLogProbs));
  const int64_t log_prob_count = log_probs->attr.element_count();
  if (log_prob_count < h || log_prob_count % h != 0) {
    return absl::InvalidArgumentError(
        absl::StrCat("Fetch '", kLogProbs, "' holds ", log_prob_count,
                     " values; expected a vocabulary-sized row for each of ", h, " hypotheses"));
  }
  TOLVANE_ASSIGN_OR_RETURN(const Tensor* atten_probs,
                           std::as_const(*step_session_).LookupFetch(kAttenProbs));
  const int64_t atten_count = atten_probs->attr.element_count();
  if (atten_count != int64_t{h} * params.max_sequence_length()) {
    return absl::InvalidArgumentError(absl::StrCat("Fetch '", kAttenProbs, "' holds ", atten_count,
                                                   " values; expected ", h, " x ",
                                                   params.max_sequence_length()));
  }

  // State edges: gathered along axis 0 by back-pointers below h.
  for (const ExecutableStateEdge& edge : step_session_->executable_set()->state_edges()) {
    TOLVANE_ASSIGN_OR_RETURN(const Tensor* fetch,
                             std::as_const(*step_session_).LookupFetch(edge.output_edge->name()));
    TOLVANE_ASSIGN_OR_RETURN(const Tensor* feed,
                             std::as_const(*step_session_).LookupFeed(edge.input_edge->name()));
    const Shape& from = fetch->attr.shape;
    const Shape& to = feed->attr.shape;
    if (from.rank < 1 || from[0] < h || to.rank < 1 || to[0] != h || !SameInnerShape(from, to) ||
        !inference::CheckTensorCompatibility(fetch->attr, feed->attr).ok()) {
      return absl::InvalidArgumentError(
          absl::StrCat("State edge '", edge.output_edge->name(), "' -> '", edge.input_edge->name(),
                       "' of pipeline ", step_session_->name(), " (",
                       fetch->attr.DebugStringShort(), " -> ", feed->attr.DebugStringShort(),
                       ") must hold one row per hypothesis slot (", h, ") on axis 0"));
    }
  }
  // The init state: copied whole into the step inputs of the same names.
  for (const ExecutableStateEdge& edge : step_session_->executable_set()->state_edges()) {
    const Tensor* seed =
        InferenceSessionEncoder::FindTensor(init_session_->fetches(), edge.input_edge->name());
    if (seed == nullptr) continue;
    TOLVANE_ASSIGN_OR_RETURN(const Tensor* feed,
                             std::as_const(*step_session_).LookupFeed(edge.input_edge->name()));
    const Shape& from = seed->attr.shape;
    const Shape& to = feed->attr.shape;
    if (from.rank < 1 || from[0] < params.max_batch_size() || from[0] > to[0] ||
        !SameInnerShape(from, to) ||
        !inference::CheckTensorCompatibility(seed->attr, feed->attr).ok()) {
      return absl::InvalidArgumentError(
          absl::StrCat("Init state '", seed->name, "' ", seed->attr.DebugStringShort(),
                       " must give every batch row (", params.max_batch_size(),
                       ") a row of the step state ", feed->attr.DebugStringShort()));
    }
  }
  return absl::OkStatus();
}

absl::Status Decoder::Run(const Batch& batch, const Tensor& encodings,
                          std::vector<std::vector<DecodedSequence>>* output) {
  if (batch.size() == 0 || batch.max_length() == 0) return absl::OkStatus();
  const TranslationModelParams& params = spec_.model_params();
  if (batch.batch_size_ub() != params.max_batch_size()) {
    return absl::InvalidArgumentError(
        absl::StrCat("Max batch size does not match: ", batch.batch_size_ub(), " in batch but ",
                     params.max_batch_size(), " in model."));
  }
  if (batch.max_length() > params.max_sequence_length()) {
    return absl::InvalidArgumentError(absl::StrCat("A sequence of ", batch.max_length(),
                                                   " ids exceeds the model's maximum of ",
                                                   params.max_sequence_length()));
  }
  absl::MutexLock lock(&mutex_);
  std::vector<std::vector<DecodedSequence>> rows;
  TOLVANE_RETURN_IF_ERROR(Decode(batch, encodings, &rows));
  *output = std::move(rows);
  return absl::OkStatus();
}

absl::Status Decoder::Decode(const Batch& batch, const Tensor& encodings,
                             std::vector<std::vector<DecodedSequence>>* output) {
  const TranslationModelParams& params = spec_.model_params();
  const int64_t wanted_steps =
      int64_t{batch.max_length()} * params.decoder_params().decode_length_ratio();
  const int32_t max_steps =
      std::min(DecodeStepBound(wanted_steps, batch.max_length()), max_steps_cap_);
  if (max_steps < wanted_steps) {
    VLOG(1) << "Decoding at most " << max_steps << " steps instead of " << wanted_steps;
  }
  ops::BeamSearch search;
  TOLVANE_RETURN_IF_ERROR(
      search.Initialize(params.max_sequence_length(), max_steps, params.beam_search_params()));

  std::vector<int32_t> words(num_hyps_, params.beam_search_params().start_id());
  const int32_t rows = params.max_batch_size();

  // The init run's feeds.
  TOLVANE_ASSIGN_OR_RETURN(Tensor * src_enc, init_session_->LookupFeed(kSrcEnc));
  if (encodings.element_count() != src_enc->element_count()) {
    return absl::InvalidArgumentError(absl::StrCat("Encodings ", encodings.DebugStringShort(),
                                                   " do not fit feed '", kSrcEnc, "' ",
                                                   src_enc->DebugStringShort()));
  }
  TOLVANE_RETURN_IF_ERROR(init_session_->WriteFeedTensor(kSrcEnc, encodings));
  TOLVANE_ASSIGN_OR_RETURN(Tensor * padding, init_session_->LookupFeed(kSrcEncPadding));
  TOLVANE_RETURN_IF_ERROR(padding->WriteQuantized(batch.paddings()));

  // At the first step the back-pointers spread row r's init state over the
  // slots of row r.
  std::vector<int32_t> back_pointers(num_hyps_);
  for (int32_t j = 0; j < num_hyps_; ++j) back_pointers[j] = j % rows;

  TOLVANE_ASSIGN_OR_RETURN(Tensor * step_ids, embed_session_->LookupFeed(kStepIds));
  TOLVANE_ASSIGN_OR_RETURN(const Tensor* log_prob_fetch,
                           std::as_const(*step_session_).LookupFetch(kLogProbs));
  TOLVANE_ASSIGN_OR_RETURN(const Tensor* atten_fetch,
                           std::as_const(*step_session_).LookupFetch(kAttenProbs));
  const uint64_t slot_bytes = sizeof(int32_t) * static_cast<uint64_t>(num_hyps_);
  const std::vector<bool> alt_end_allowed(num_hyps_, false);
  std::vector<float> log_probs;
  std::vector<float> atten_probs;
  for (int32_t step = 0; step < max_steps; ++step) {
    // Load checked that both hold H 32-bit elements.
    TOLVANE_RETURN_IF_ERROR(step_ids->buffer->WriteData(0, words.data(), slot_bytes));
    TOLVANE_RETURN_IF_ERROR(
        back_pointers_->buffer->WriteData(0, back_pointers.data(), slot_bytes));
    const bool first = step == 0;
    TOLVANE_RETURN_IF_ERROR(scheduler_->RunRecorded(
        first ? &first_step_ : &next_step_,
        [this, first]() ABSL_NO_THREAD_SAFETY_ANALYSIS { return RecordStep(first); }));

    // Sizes were checked at load; the fetches keep their shapes.
    TOLVANE_RETURN_IF_ERROR(log_prob_fetch->ReadDequantized(&log_probs));
    TOLVANE_RETURN_IF_ERROR(atten_fetch->ReadDequantized(&atten_probs));
    TOLVANE_ASSIGN_OR_RETURN(
        const bool done, search.Step(step, batch.lengths(), alt_end_allowed, log_probs, atten_probs,
                                     &words, &back_pointers));
    if (done) break;
  }

  std::vector<std::vector<ops::Hypothesis>> top = search.GetTopHypotheses();
  const bool restore_order = !params.keep_source_order();
  for (int r = 0; r < batch.size() && r < static_cast<int>(top.size()); ++r) {
    std::vector<DecodedSequence>& row = output->emplace_back();
    for (ops::Hypothesis& hyp : top[r]) {
      if (restore_order) RestoreSourceOrder(&hyp.atten_probs);
      DecodedSequence& sequence = row.emplace_back();
      sequence.score = hyp.normalized_score;
      sequence.ids = std::move(hyp.seq_ids);
      sequence.atten_probs = std::move(hyp.atten_probs);
    }
  }
  return absl::OkStatus();
}

absl::StatusOr<std::unique_ptr<CommandEncoder>> Decoder::RecordStep(bool first) {
  auto encoder = std::make_unique<CommandEncoder>();
  if (first) {
    TOLVANE_RETURN_IF_ERROR(init_session_->EncodeRun(encoder.get()));
    TOLVANE_RETURN_IF_ERROR(
        step_session_->EncodeBeginWithStateCopy(encoder.get(), *init_session_));
  }
  TOLVANE_ASSIGN_OR_RETURN(const Tensor* embs, std::as_const(*embed_session_).LookupFetch(kEmbs));
  TOLVANE_RETURN_IF_ERROR(embed_session_->EncodeRun(encoder.get()));
  TOLVANE_RETURN_IF_ERROR(step_session_->EncodeWriteFeedTensor(encoder.get(), kEmbs, *embs));
  const Tensor& back_pointers = *back_pointers_;
  const inference::StateEdgeCopyFn gather_by_back_pointers =
      [&back_pointers](CommandEncoder* encoder, const ExecutableStateEdge& /*edge*/,
                       const Tensor& source, Tensor* target) -> absl::Status {
    TOLVANE_ASSIGN_OR_RETURN(TensorRef value, encoder->Load(source));
    TOLVANE_ASSIGN_OR_RETURN(TensorRef indices, encoder->Load(back_pointers));
    TOLVANE_ASSIGN_OR_RETURN(TensorRef gathered, encoder->Gather(value, indices, 0));
    return encoder->Store(gathered, *target);
  };
  TOLVANE_RETURN_IF_ERROR(step_session_->EncodeStep(encoder.get(), gather_by_back_pointers));
  TOLVANE_RETURN_IF_ERROR(step_session_->EncodeEnd(encoder.get()));
  return encoder;
}

absl::StatusOr<TensorAttr> Decoder::DescribeProjectedEncodingsTensor() {
  absl::MutexLock lock(&mutex_);
  TOLVANE_ASSIGN_OR_RETURN(const Tensor* feed, std::as_const(*init_session_).LookupFeed(kSrcEnc));
  return feed->attr;
}

absl::StatusOr<std::unique_ptr<Tensor>> Decoder::CreateProjectedEncodingsTensor(
    absl::Span<const float> values) {
  TOLVANE_ASSIGN_OR_RETURN(const TensorAttr attr, DescribeProjectedEncodingsTensor());
  absl::MutexLock lock(&mutex_);
  TOLVANE_ASSIGN_OR_RETURN(std::unique_ptr<Tensor> tensor, init_session_->AllocateTensor(attr));
  TOLVANE_RETURN_IF_ERROR(tensor->WriteQuantized(values));
  return tensor;
}

}  // namespace embedded
}  // namespace mt
}  // namespace device
}  // namespace tolvane
