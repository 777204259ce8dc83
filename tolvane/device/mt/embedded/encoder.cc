#include "tolvane/device/mt/embedded/encoder.h"

#include <glog/logging.h>

#include <cstdint>
#include <limits>
#include <set>
#include <utility>

#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "absl/types/span.h"
#include "tolvane/device/inference/ir/command_encoder.h"
#include "tolvane/device/inference/status_util.h"
#include "tolvane/device/mt/embedded/pipeline_ref.pb.h"
#include "tolvane/device/mt/embedded/translation_model_spec_util.h"

namespace tolvane {
namespace device {
namespace mt {
namespace embedded {
namespace {

using inference::CommandEncoder;
using inference::InferenceSessionEncoder;
using inference::Shape;
using inference::Tensor;
using inference::TensorAttr;

using FileHandleMap = absl::flat_hash_map<std::string, std::shared_ptr<const FileHandle>>;

// Feeds and fetches of the pipelines.
constexpr absl::string_view kEmbedInput = "input";
constexpr absl::string_view kEmbedOutput = "output";
constexpr absl::string_view kInputFwd = "input_fwd";
constexpr absl::string_view kInputBak = "input_bak";
constexpr absl::string_view kInputResidualFwd = "input_residual_fwd";
constexpr absl::string_view kInputResidualBak = "input_residual_bak";
constexpr absl::string_view kPaddingFwd = "padding_fwd";
constexpr absl::string_view kPaddingBak = "padding_bak";
constexpr absl::string_view kOutputFwd = "output_fwd";
constexpr absl::string_view kOutputBak = "output_bak";
constexpr absl::string_view kOutputResidualFwd = "output_residual_fwd";
constexpr absl::string_view kOutputResidualBak = "output_residual_bak";

// The prefix that makes a pipeline reference the encoder's.
constexpr absl::string_view kEncoderPrefix = "encoder_";

}  // namespace

Encoder::Encoder(std::shared_ptr<inference::Scheduler> scheduler, TranslationModelSpec spec,
                 std::string model_dir, FileHandleMap file_handles)
    : scheduler_(std::move(scheduler)),
      spec_(std::move(spec)),
      model_dir_(std::move(model_dir)),
      file_handles_(std::move(file_handles)) {}

Encoder::~Encoder() = default;

absl::StatusOr<std::unique_ptr<Encoder>> Encoder::Create(
    std::shared_ptr<inference::Scheduler> scheduler, TranslationModelSpec spec,
    absl::string_view model_dir) {
  std::unique_ptr<Encoder> encoder(
      new Encoder(std::move(scheduler), std::move(spec), std::string(model_dir), {}));
  TOLVANE_RETURN_IF_ERROR(encoder->Load());
  return encoder;
}

absl::StatusOr<std::unique_ptr<Encoder>> Encoder::Create(
    std::shared_ptr<inference::Scheduler> scheduler, TranslationModelSpec spec,
    const FileHandleMap& file_handles) {
  FileHandleMap kept = PipelineFiles(spec, kEncoderPrefix, file_handles);
  std::unique_ptr<Encoder> encoder(
      new Encoder(std::move(scheduler), std::move(spec), std::string(), std::move(kept)));
  TOLVANE_RETURN_IF_ERROR(encoder->Load());
  return encoder;
}

absl::Status Encoder::Load() {
  absl::MutexLock lock(&mutex_);
  if (scheduler_ == nullptr) {
    return absl::InvalidArgumentError("The encoder needs a scheduler");
  }
  const TranslationModelParams& params = spec_.model_params();
  if (params.max_batch_size() < 1) {
    return absl::InvalidArgumentError(
        absl::StrCat("max_batch_size must be positive; the model has ", params.max_batch_size()));
  }
  const int64_t last_layer = params.encoder_params().last_layer();
  if (last_layer < 0) {
    return absl::InvalidArgumentError(
        absl::StrCat("encoder_params.last_layer must not be negative; the model has ", last_layer));
  }

  std::set<std::string> layer_names;
  for (const inference::PipelineRef& ref : spec_.pipeline_refs()) {
    if (absl::StartsWith(ref.name(), kLayerPipelinePrefix)) layer_names.insert(ref.name());
  }
  // Layer k runs the k-th name; a model with more or fewer layer pipelines
  // than its last layer says would leave layers out or index past the end.
  if (static_cast<int64_t>(layer_names.size()) != last_layer + 1) {
    return absl::InvalidArgumentError(absl::StrCat(
        "The encoder's last layer is ", last_layer, ", so it needs ", last_layer + 1,
        " layer pipelines named ", kLayerPipelinePrefix, "*; the model has ",
        layer_names.size()));
  }
  layer_names_.assign(layer_names.begin(), layer_names.end());

  std::vector<inference::SessionRequest> requests;
  requests.reserve(layer_names_.size() + 1);
  requests.emplace_back(std::string(kEmbedPipelineName), &embed_session_);
  layer_sessions_.clear();
  layer_sessions_.resize(layer_names_.size());
  for (size_t k = 0; k < layer_names_.size(); ++k) {
    requests.emplace_back(layer_names_[k], &layer_sessions_[k]);
  }
  std::vector<const inference::PipelineRef*> refs;
  refs.reserve(spec_.pipeline_refs_size());
  for (const inference::PipelineRef& ref : spec_.pipeline_refs()) refs.push_back(&ref);

  if (!file_handles_.empty()) {
    absl::flat_hash_map<std::string, absl::Span<const uint8_t>> files;
    for (const auto& [name, handle] : file_handles_) {
      files.emplace(name, absl::MakeConstSpan(reinterpret_cast<const uint8_t*>(handle->data()),
                                              handle->length()));
    }
    TOLVANE_RETURN_IF_ERROR(inference::CreatePipelineSessionEncoders(
        scheduler_->device_manager(), files, refs, requests));
  } else {
    TOLVANE_RETURN_IF_ERROR(inference::CreatePipelineSessionEncoders(
        scheduler_->device_manager(), model_dir_, refs, requests));
  }
  return CheckLayout();
}

// What Run relies on beyond what the sessions checked when they loaded. Every
// check here stands for a read of a tensor that would otherwise not exist or
// hold values no step wrote.
absl::Status Encoder::CheckLayout() const {
  const int batch = spec_.model_params().max_batch_size();

  TOLVANE_RETURN_IF_ERROR(embed_session_->LookupFeed(kEmbedInput).status());
  TOLVANE_ASSIGN_OR_RETURN(const Tensor* embed_output, embed_session_->LookupFetch(kEmbedOutput));
  const Shape& embed_shape = embed_output->attr.shape;
  const int width = embed_shape.rank > 0 ? embed_shape[embed_shape.rank - 1] : 0;
  if (width < 1 || embed_shape.element_count() != static_cast<int64_t>(batch) * width) {
    return absl::InvalidArgumentError(absl::StrCat(
        "Fetch 'output' of pipeline ", embed_session_->name(), " has shape ",
        embed_shape.DebugString(), "; the encoder needs ", batch,
        " embeddings (max_batch_size) of one width, the last dimension"));
  }
  const auto check_output = [&](const InferenceSessionEncoder& session,
                                absl::string_view name) -> absl::Status {
    TOLVANE_ASSIGN_OR_RETURN(const Tensor* fetch, session.LookupFetch(name));
    const Shape& shape = fetch->attr.shape;
    if (shape.rank != 3 || shape[0] != 1 || shape[1] != batch || shape[2] != width) {
      return absl::InvalidArgumentError(absl::StrCat(
          "Fetch '", name, "' of pipeline ", session.name(), " has shape ", shape.DebugString(),
          "; the encoder reads it as [1,", batch, ",", width, "]"));
    }
    return absl::OkStatus();
  };

  const InferenceSessionEncoder& first = *layer_sessions_.front();
  bool any_residual_feed = false;
  for (size_t k = 0; k < layer_sessions_.size(); ++k) {
    const InferenceSessionEncoder& session = *layer_sessions_[k];
    TOLVANE_RETURN_IF_ERROR(session.LookupFeed(kInputFwd).status());
    TOLVANE_RETURN_IF_ERROR(check_output(session, kOutputFwd));
    if (session.HasFetch(kOutputBak)) TOLVANE_RETURN_IF_ERROR(check_output(session, kOutputBak));
    if (session.HasFetch(kOutputResidualFwd)) {
      TOLVANE_RETURN_IF_ERROR(session.LookupFetch(kOutputResidualBak).status());
    }
    // The padding tensors are made after layer 0's feed.
    if ((session.HasFeed(kPaddingFwd) || session.HasFeed(kPaddingBak)) &&
        !first.HasFeed(kPaddingFwd)) {
      return absl::InvalidArgumentError(absl::StrCat(
          "Layer pipeline ", layer_names_[k], " takes paddings but the first layer pipeline ",
          layer_names_[0], " has no feed 'padding_fwd'"));
    }
    if (session.HasFeed(kInputResidualBak) && !session.HasFeed(kInputResidualFwd)) {
      return absl::InvalidArgumentError(absl::StrCat(
          "Layer pipeline ", layer_names_[k],
          " takes 'input_residual_bak' without 'input_residual_fwd'"));
    }
    if (session.HasFeed(kInputResidualFwd)) {
      any_residual_feed = true;
      // A layer's residual comes from the layer before it: its residual
      // fetch, or else a copy of that layer's own input, which for the first
      // layer (the embeddings) is not a layer output.
      if (k == 0) {
        return absl::InvalidArgumentError(absl::StrCat(
            "The first layer pipeline ", layer_names_[0],
            " takes a residual, but no layer comes before it"));
      }
      if (k == 1 && !first.HasFetch(kOutputResidualFwd)) {
        return absl::InvalidArgumentError(absl::StrCat(
            "Layer pipeline ", layer_names_[1], " takes a residual, but the first layer pipeline ",
            layer_names_[0], " has no fetch 'output_residual_fwd'"));
      }
    }
  }
  if (!any_residual_feed) {
    for (size_t k = 0; k < layer_sessions_.size(); ++k) {
      if (layer_sessions_[k]->HasFetch(kOutputResidualFwd)) {
        return absl::InvalidArgumentError(absl::StrCat(
            "Layer pipeline ", layer_names_[k],
            " fetches 'output_residual_fwd' but no layer pipeline takes 'input_residual_fwd'"));
      }
    }
  }
  return absl::OkStatus();
}

absl::Status Encoder::Run(const Batch& batch, EncodedBatch* out) {
  CHECK(out != nullptr);
  // A result left from an earlier run would be taken for this batch's.
  out->encodings.reset();
  if (batch.size() == 0 || batch.max_length() == 0) return absl::OkStatus();
  if (!batch.time_major()) {
    return absl::InvalidArgumentError("The encoder needs a time-major batch");
  }
  const int model_batch = spec_.model_params().max_batch_size();
  if (batch.batch_size_ub() != model_batch) {
    return absl::InvalidArgumentError(absl::StrCat("Max batch size does not match: ",
                                                   batch.batch_size_ub(), " in batch but ",
                                                   model_batch, " in model."));
  }
  absl::MutexLock lock(&mutex_);
  TOLVANE_ASSIGN_OR_RETURN(std::unique_ptr<Tensor> embeddings, EmbedIds(batch));
  TOLVANE_ASSIGN_OR_RETURN(out->encodings, EncodeSequences(batch, *embeddings));
  return absl::OkStatus();
}

absl::StatusOr<std::unique_ptr<Tensor>> Encoder::EmbedIds(const Batch& batch) {
  const int length_ub = batch.sequence_length_ub();
  const int batch_ub = batch.batch_size_ub();
  auto encoder = std::make_unique<CommandEncoder>();
  TOLVANE_ASSIGN_OR_RETURN(Tensor * output, embed_session_->LookupFetch(kEmbedOutput));
  const int width = output->attr.shape[output->attr.shape.rank - 1];
  // The largest tensor of a run, a layer output, has L x B x 2E elements,
  // which shapes count in 32 bits.
  if (int64_t{length_ub} * batch_ub * 2 * width > std::numeric_limits<int32_t>::max()) {
    return absl::InvalidArgumentError(absl::StrCat(
        "A batch of ", length_ub, " positions by ", batch_ub, " sentences with embeddings of ",
        width, " values is too large for the encoder's tensors"));
  }
  TOLVANE_ASSIGN_OR_RETURN(
      std::unique_ptr<Tensor> embeddings,
      embed_session_->AllocateTensor(TensorAttr(
          output->attr.data_type, Shape{length_ub, batch_ub, width}, output->attr.qparams)));
  const absl::Span<const int32_t> ids = absl::MakeConstSpan(batch.ids());
  for (int i = 0; i < batch.max_length(); ++i) {
    TOLVANE_RETURN_IF_ERROR(embed_session_->EncodeWriteFeedTensor(
        encoder.get(), kEmbedInput, Shape{1, batch_ub},
        ids.subspan(static_cast<size_t>(i) * batch_ub, batch_ub)));
    TOLVANE_RETURN_IF_ERROR(embed_session_->EncodeRun(encoder.get()));
    TOLVANE_RETURN_IF_ERROR(encoder->Copy(*output, {}, *embeddings, {i}));
  }
  TOLVANE_RETURN_IF_ERROR(scheduler_->Execute(std::move(encoder)));
  return embeddings;
}

absl::StatusOr<std::unique_ptr<Tensor>> Encoder::EncodeSequences(const Batch& batch,
                                                                const Tensor& embeddings) {
  const int length_ub = batch.sequence_length_ub();
  const int batch_ub = batch.batch_size_ub();
  const int steps = batch.max_length();
  const int width = embeddings.attr.shape[2];
  const int last = static_cast<int>(layer_sessions_.size()) - 1;
  const TensorAttr output_attr(embeddings.attr.data_type, Shape{length_ub, batch_ub, 2 * width},
                               embeddings.attr.qparams);

  TOLVANE_ASSIGN_OR_RETURN(std::unique_ptr<Tensor> encodings,
                           layer_sessions_[last]->AllocateTensor(embeddings.attr));

  // Residuals handed from one layer to the next, by step.
  std::vector<std::unique_ptr<Tensor>> residual_fwd;
  std::vector<std::unique_ptr<Tensor>> residual_bak;
  for (const auto& session : layer_sessions_) {
    if (!session->HasFeed(kInputResidualFwd)) continue;
    const TensorAttr attr = (*session->LookupFeed(kInputResidualFwd))->attr;
    for (int t = 0; t < steps; ++t) {
      TOLVANE_ASSIGN_OR_RETURN(residual_fwd.emplace_back(),
                               layer_sessions_[0]->AllocateTensor(attr));
      TOLVANE_ASSIGN_OR_RETURN(residual_bak.emplace_back(),
                               layer_sessions_[0]->AllocateTensor(attr));
    }
    break;
  }
  // Paddings of each step, in the first layer's padding type.
  std::vector<std::unique_ptr<Tensor>> padding_fwd;
  std::vector<std::unique_ptr<Tensor>> padding_bak;
  if (layer_sessions_[0]->HasFeed(kPaddingFwd)) {
    const TensorAttr attr = (*layer_sessions_[0]->LookupFeed(kPaddingFwd))->attr;
    for (int t = 0; t < steps; ++t) {
      TOLVANE_ASSIGN_OR_RETURN(padding_fwd.emplace_back(),
                               layer_sessions_[0]->AllocateTensor(attr));
      TOLVANE_ASSIGN_OR_RETURN(padding_bak.emplace_back(),
                               layer_sessions_[0]->AllocateTensor(attr));
    }
  }
  const absl::Span<const float> paddings = absl::MakeConstSpan(batch.paddings());
  const auto step_paddings = [&](int t) {
    return paddings.subspan(static_cast<size_t>(t) * batch_ub, batch_ub);
  };

  // The input of the layer being recorded; the output of the one before.
  std::unique_ptr<Tensor> previous_output;
  for (int k = 0; k <= last; ++k) {
    InferenceSessionEncoder& session = *layer_sessions_[k];
    auto encoder = std::make_unique<CommandEncoder>();
    const Tensor& input = k == 0 ? embeddings : *previous_output;
    TOLVANE_ASSIGN_OR_RETURN(std::unique_ptr<Tensor> output, session.AllocateTensor(output_attr));
    TOLVANE_ASSIGN_OR_RETURN(Tensor * output_fwd, session.LookupFetch(kOutputFwd));
    Tensor* output_bak = session.HasFetch(kOutputBak) ? *session.LookupFetch(kOutputBak) : nullptr;
    const bool has_input_bak = session.HasFeed(kInputBak);
    const bool has_residual_fwd = session.HasFeed(kInputResidualFwd);
    const bool has_residual_bak = session.HasFeed(kInputResidualBak);
    const bool has_padding_fwd = session.HasFeed(kPaddingFwd);
    const bool has_padding_bak = session.HasFeed(kPaddingBak);
    const bool fetches_residual = session.HasFetch(kOutputResidualFwd);
    // Every layer after the first that takes a residual gets it from the
    // layer before: the residual fetch, or else a copy of that layer's input.
    // Load refused a second layer without a residual fetch before it, so a
    // copy is never made from the embeddings.
    const bool copies_residual =
        !fetches_residual && k < last && layer_sessions_[k + 1]->HasFeed(kInputResidualFwd);

    if (k == last) TOLVANE_RETURN_IF_ERROR(encoder->StoreZeros(*encodings));
    TOLVANE_RETURN_IF_ERROR(session.EncodeBegin(encoder.get()));
    for (int t = 0; t < steps; ++t) {
      const int tb = steps - 1 - t;
      TOLVANE_ASSIGN_OR_RETURN(Tensor * input_fwd, session.LookupFeed(kInputFwd));
      TOLVANE_RETURN_IF_ERROR(encoder->Copy(input, {t}, *input_fwd, {}));
      if (has_input_bak) {
        TOLVANE_RETURN_IF_ERROR(encoder->Copy(input, {tb}, **session.LookupFeed(kInputBak), {}));
      }
      if (has_residual_fwd) {
        TOLVANE_RETURN_IF_ERROR(
            session.EncodeWriteFeedTensor(encoder.get(), kInputResidualFwd, *residual_fwd[t]));
      }
      if (has_residual_bak) {
        TOLVANE_RETURN_IF_ERROR(
            session.EncodeWriteFeedTensor(encoder.get(), kInputResidualBak, *residual_bak[tb]));
      }
      if (has_padding_fwd) {
        TOLVANE_RETURN_IF_ERROR(padding_fwd[t]->WriteQuantized(step_paddings(t)));
        TOLVANE_RETURN_IF_ERROR(
            session.EncodeWriteFeedTensor(encoder.get(), kPaddingFwd, *padding_fwd[t]));
      }
      if (has_padding_bak) {
        TOLVANE_RETURN_IF_ERROR(padding_bak[tb]->WriteQuantized(step_paddings(tb)));
        TOLVANE_RETURN_IF_ERROR(
            session.EncodeWriteFeedTensor(encoder.get(), kPaddingBak, *padding_bak[tb]));
      }
      TOLVANE_RETURN_IF_ERROR(session.EncodeStep(encoder.get()));
      for (int b = 0; b < batch_ub; ++b) {
        TOLVANE_RETURN_IF_ERROR(encoder->Copy(*output_fwd, {0, b}, *output, {t, b}));
        if (k == last) {
          TOLVANE_RETURN_IF_ERROR(encoder->Copy(*output_fwd, {0, b}, *encodings, {t, b}));
        }
      }
      if (output_bak != nullptr) {
        for (int b = 0; b < batch_ub; ++b) {
          TOLVANE_RETURN_IF_ERROR(encoder->Copy(*output_bak, {0, b}, *output, {tb, b, width}));
        }
      }
      if (fetches_residual) {
        TOLVANE_RETURN_IF_ERROR(
            session.EncodeReadFetchTensor(encoder.get(), kOutputResidualFwd, residual_fwd[t].get()));
        TOLVANE_RETURN_IF_ERROR(session.EncodeReadFetchTensor(encoder.get(), kOutputResidualBak,
                                                              residual_bak[tb].get()));
      } else if (copies_residual) {
        TOLVANE_RETURN_IF_ERROR(encoder->Copy(input, {t}, *residual_fwd[t], {}));
        TOLVANE_RETURN_IF_ERROR(encoder->Copy(input, {tb}, *residual_bak[tb], {}));
      }
    }
    TOLVANE_RETURN_IF_ERROR(session.EncodeEnd(encoder.get()));
    TOLVANE_RETURN_IF_ERROR(scheduler_->Execute(std::move(encoder)));
    previous_output = std::move(output);
  }
  return encodings;
}

}  // namespace embedded
}  // namespace mt
}  // namespace device
}  // namespace tolvane
