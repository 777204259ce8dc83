/*
 * Turns a padded, time-major batch of word ids into encodings by running an embedding pipeline
 * step by step and then a stack of layer pipelines that read the sentence in both directions.
 * Create builds the object and calls Load, which opens the sessions and lets CheckLayout refuse
 * models that the later code could not index. Run looks up or makes the ShapeWork for the batch's
 * length bound and step count, writes ids and paddings into it, submits the embedding commands and
 * then one set of commands per layer, and copies the result out. The sessions and the ShapeWork
 * tensors are shared by all runs, so Run holds the mutex from the lookup to the copy.
 */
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
// The names here and below are the model's interface: they must match the edge names inside the
// pipelines letter for letter.
constexpr absl::string_view kEmbedOutput = "output";
// Of the layer names, a layer must have input_fwd and output_fwd. The others are looked for and
// left out when absent, except that output_residual_fwd requires output_residual_bak.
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

// Tensors and recorded commands for one pair of length bound and step count. The commands are
// recorded against these very tensors, so both live and die together, and a tensor must not be
// replaced once commands use it.
struct Encoder::ShapeWork {
  // L in the shapes below: the batch's length bound, which sets the size of the embeddings, the
  // layer outputs and the encodings.
  int length_ub = 0;
  // T in the shapes below: the longest sequence really in the batch, and the number of steps
  // recorded.
  int steps = 0;
  // The ids [T, B] and each step's paddings, written by every run.
  std::unique_ptr<Tensor> ids;
  // Stays empty when the first layer takes no paddings.
  std::vector<std::unique_ptr<Tensor>> paddings;
  // [L, B, E]; layer outputs [L, B, 2E], odd layers write the second.
  std::unique_ptr<Tensor> embeddings;
  // Two are enough because a layer reads only what the one before it wrote: layer 1 reads [0] and
  // writes [1], layer 2 reads [1] and writes [0].
  std::unique_ptr<Tensor> outputs[2];
  // Residuals handed from one layer to the next, by step.
  std::vector<std::unique_ptr<Tensor>> residual_fwd;
  // Indexed by source position, not by the order in which the backward direction gets there.
  std::vector<std::unique_ptr<Tensor>> residual_bak;
  // [L, B, E], the forward output of the last layer. It is reused by the next run of this shape,
  // which is why Run hands out a copy.
  std::unique_ptr<Tensor> encodings;
  std::unique_ptr<inference::RecordedSubmission> embedding;
  // One entry per layer, null until Run first submits that layer.
  std::vector<std::unique_ptr<inference::RecordedSubmission>> layers;
};

// Only stores its arguments. The object cannot be used before Load has succeeded, which is why
// both Create functions call it before returning.
Encoder::Encoder(std::shared_ptr<inference::Scheduler> scheduler, TranslationModelSpec spec,
                 std::string model_dir, FileHandleMap file_handles)
    : scheduler_(std::move(scheduler)),
      spec_(std::move(spec)),
      model_dir_(std::move(model_dir)),
      file_handles_(std::move(file_handles)) {}

// Defined here, where ShapeWork is complete; the header only declares it, and the cached pointers
// could not be deleted there.
Encoder::~Encoder() = default;

absl::StatusOr<std::unique_ptr<Encoder>> Encoder::Create(
    std::shared_ptr<inference::Scheduler> scheduler, TranslationModelSpec spec,
    absl::string_view model_dir) {
  std::unique_ptr<Encoder> encoder(
      new Encoder(std::move(scheduler), std::move(spec), std::string(model_dir), {}));
  // On failure the half-built encoder is destroyed and the caller gets only the status.
  TOLVANE_RETURN_IF_ERROR(encoder->Load());
  return encoder;
}

absl::StatusOr<std::unique_ptr<Encoder>> Encoder::Create(
    std::shared_ptr<inference::Scheduler> scheduler, TranslationModelSpec spec,
    const FileHandleMap& file_handles) {
  // Reads the spec, so it has to come before the spec is moved in the next statement. The kept
  // entries share ownership of the files, whose bytes stay available after the caller drops its
  // map.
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
  // This is the B of every tensor made here and the row count a batch must be bounded by, so zero
  // is of no use.
  if (params.max_batch_size() < 1) {
    return absl::InvalidArgumentError(
        absl::StrCat("max_batch_size must be positive; the model has ", params.max_batch_size()));
  }
  // An index, not a count: 0 means one layer. The 64-bit type keeps last_layer + 1 from
  // overflowing at the largest 32-bit value.
  const int64_t last_layer = params.encoder_params().last_layer();
  if (last_layer < 0) {
    return absl::InvalidArgumentError(
        absl::StrCat("encoder_params.last_layer must not be negative; the model has ", last_layer));
  }

  // The set drops repeated names and sorts the rest as text, and that order is the order in which
  // the layers run. Names must therefore sort in running order; as text, a plain 10 comes before a
  // plain 2.
  std::set<std::string> layer_names;
  for (const inference::PipelineRef& ref : spec_.pipeline_refs()) {
    if (absl::StartsWith(ref.name(), kLayerPipelinePrefix)) layer_names.insert(ref.name());
  }
  // Layer k runs the k-th name; a model with more or fewer layer pipelines
  // than its last layer says would leave layers out or index past the end.
  if (static_cast<int64_t>(layer_names.size()) != last_layer + 1) {
    // For example, a last layer of 3 needs exactly four distinct names.
    return absl::InvalidArgumentError(absl::StrCat(
        "The encoder's last layer is ", last_layer, ", so it needs ", last_layer + 1,
        " layer pipelines named ", kLayerPipelinePrefix, "*; the model has ",
        layer_names.size()));
  }
  layer_names_.assign(layer_names.begin(), layer_names.end());

  std::vector<inference::SessionRequest> requests;
  requests.reserve(layer_names_.size() + 1);
  // Each request pairs a pipeline name with the member that receives its session.
  requests.emplace_back(std::string(kEmbedPipelineName), &embed_session_);
  layer_sessions_.clear();
  // Brought to its final size before the loop takes addresses of its elements. Growing it
  // afterwards would move them and leave the requests pointing at freed memory.
  layer_sessions_.resize(layer_names_.size());
  for (size_t k = 0; k < layer_names_.size(); ++k) {
    requests.emplace_back(layer_names_[k], &layer_sessions_[k]);
  }
  std::vector<const inference::PipelineRef*> refs;
  refs.reserve(spec_.pipeline_refs_size());
  // The pointers refer to entries of spec_, which must not change while the sessions are created.
  for (const inference::PipelineRef& ref : spec_.pipeline_refs()) refs.push_back(&ref);

  if (!file_handles_.empty()) {
    // The spans only point at the bytes; file_handles_ owns them and outlives this call. When it
    // is empty, the pipelines are read from model_dir_ instead.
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
  // Comes last because it asks the sessions for their feeds and fetches, which exist only now.
  return CheckLayout();
}

// What Run relies on beyond what the sessions checked when they loaded. Every
// check here stands for a read of a tensor that would otherwise not exist or
// hold values no step wrote.
absl::Status Encoder::CheckLayout() const {
  const int batch = spec_.model_params().max_batch_size();

  TOLVANE_ASSIGN_OR_RETURN(const Tensor* embed_input, embed_session_->LookupFeed(kEmbedInput));
  TOLVANE_ASSIGN_OR_RETURN(const Tensor* embed_output, embed_session_->LookupFetch(kEmbedOutput));
  const Shape& embed_shape = embed_output->attr.shape;
  // A shape without dimensions yields width 0 and is refused just below, so nothing later divides
  // up or indexes such a shape.
  const int width = embed_shape.rank > 0 ? embed_shape[embed_shape.rank - 1] : 0;
  // Dimensions before the last may be split in any way as long as they multiply to B. With B = 8
  // and width 512, both [8,512] and [1,8,512] pass, while [2,8,512] holds twice the values and
  // fails.
  if (width < 1 || embed_shape.element_count() != static_cast<int64_t>(batch) * width) {
    return absl::InvalidArgumentError(absl::StrCat(
        "Fetch 'output' of pipeline ", embed_session_->name(), " has shape ",
        embed_shape.DebugString(), "; the encoder needs ", batch,
        " embeddings (max_batch_size) of one width, the last dimension"));
  }
  // Run writes the ids as raw bytes, four per id, so the element count and the element size both
  // have to match.
  if (embed_input->attr.element_count() != batch ||
      inference::DataTypeSize(embed_input->attr.data_type) != sizeof(int32_t)) {
    return absl::InvalidArgumentError(absl::StrCat(
        "Feed 'input' of pipeline ", embed_session_->name(), " holds ",
        embed_input->attr.DebugStringShort(), "; the encoder writes ", batch,
        " int32 ids (max_batch_size) into it"));
  }
  // The exact shape matters because RecordLayer addresses sentence b of this fetch as {0, b} and
  // copies its E values into one half of a 2E-wide row. Another width would leave gaps or run into
  // the other half.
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

  // There is at least one layer, since Load requires one more name than a last layer that is not
  // negative.
  const InferenceSessionEncoder& first = *layer_sessions_.front();
  bool any_residual_feed = false;
  for (size_t k = 0; k < layer_sessions_.size(); ++k) {
    const InferenceSessionEncoder& session = *layer_sessions_[k];
    // Only the status is of interest; the lookup proves that the feed exists, so recording can
    // rely on it.
    TOLVANE_RETURN_IF_ERROR(session.LookupFeed(kInputFwd).status());
    TOLVANE_RETURN_IF_ERROR(check_output(session, kOutputFwd));
    if (session.HasFetch(kOutputBak)) TOLVANE_RETURN_IF_ERROR(check_output(session, kOutputBak));
    if (session.HasFetch(kOutputResidualFwd)) {
      // RecordLayer reads both residual fetches as soon as the forward one is present.
      TOLVANE_RETURN_IF_ERROR(session.LookupFetch(kOutputResidualBak).status());
    }
    // The padding tensors are made after layer 0's feed.
    if ((session.HasFeed(kPaddingFwd) || session.HasFeed(kPaddingBak)) &&
        !first.HasFeed(kPaddingFwd)) {
      // Without this, the list of padding tensors would be empty and recording this layer would
      // index past its end.
      return absl::InvalidArgumentError(absl::StrCat(
          "Layer pipeline ", layer_names_[k], " takes paddings but the first layer pipeline ",
          layer_names_[0], " has no feed 'padding_fwd'"));
    }
    // MakeShapeWork allocates the residual tensors of both directions only when it finds a forward
    // residual feed, so a backward feed alone could find none.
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
      // Only layer 1 needs this test. From layer 2 on, the layer before has a layer output as its
      // input, and RecordLayer can copy that as the residual.
      if (k == 1 && !first.HasFetch(kOutputResidualFwd)) {
        return absl::InvalidArgumentError(absl::StrCat(
            "Layer pipeline ", layer_names_[1], " takes a residual, but the first layer pipeline ",
            layer_names_[0], " has no fetch 'output_residual_fwd'"));
      }
    }
  }
  // With no layer taking a residual, no residual tensors are made, and a layer that fetches one
  // would have nowhere to put it.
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

// Success does not imply a result: an empty batch returns OK with encodings left null. They are
// also null after an error, because they are set only at the very end.
absl::Status Encoder::Run(const Batch& batch, EncodedBatch* out) {
  CHECK(out != nullptr);
  // A result left from an earlier run would be taken for this batch's.
  out->encodings.reset();
  if (batch.size() == 0 || batch.max_length() == 0) return absl::OkStatus();
  // Ids and paddings are cut into steps as consecutive groups of B values, which holds only when
  // position is the outer dimension.
  if (!batch.time_major()) {
    return absl::InvalidArgumentError("The encoder needs a time-major batch");
  }
  const int model_batch = spec_.model_params().max_batch_size();
  // The bounds must be equal, not just small enough, because B is also the stride from one step to
  // the next in the batch's arrays.
  if (batch.batch_size_ub() != model_batch) {
    return absl::InvalidArgumentError(absl::StrCat("Max batch size does not match: ",
                                                   batch.batch_size_ub(), " in batch but ",
                                                   model_batch, " in model."));
  }
  const int length_ub = batch.sequence_length_ub();
  const int steps = batch.max_length();
  // Taken after the checks, which touch no shared state, and held to the end. A second run could
  // otherwise overwrite the tensors in use or push this shape out of the cache.
  absl::MutexLock lock(&mutex_);
  TOLVANE_ASSIGN_OR_RETURN(ShapeWork * work, FindShapeWork(length_ub, steps));

  const size_t per_step = static_cast<size_t>(model_batch);
  // Writes only the T steps that hold words. With three steps and B = 2 that is 6 ids, 24 bytes,
  // even if the batch is bounded at a greater length.
  TOLVANE_RETURN_IF_ERROR(work->ids->buffer->WriteData(0, batch.ids().data(),
                                                       sizeof(int32_t) * steps * per_step));
  const absl::Span<const float> paddings = absl::MakeConstSpan(batch.paddings());
  // Does nothing for models without paddings. With B = 4, step 2 takes the values 8 to 11.
  for (size_t t = 0; t < work->paddings.size(); ++t) {
    TOLVANE_RETURN_IF_ERROR(
        work->paddings[t]->WriteQuantized(paddings.subspan(t * per_step, per_step)));
  }
  // The callback builds the commands, and the submission is kept in the shape's slot. The lambda
  // opts out of the thread analysis, which cannot see inside it that Run holds the mutex.
  TOLVANE_RETURN_IF_ERROR(scheduler_->RunRecorded(
      &work->embedding, [this, work]() ABSL_NO_THREAD_SAFETY_ANALYSIS {
        return RecordEmbedding(*work);
      }));
  // The layers must go in order, since each one reads the output and the residuals left by the one
  // before.
  for (int k = 0; k < static_cast<int>(layer_sessions_.size()); ++k) {
    TOLVANE_RETURN_IF_ERROR(scheduler_->RunRecorded(
        &work->layers[k], [this, work, k]() ABSL_NO_THREAD_SAFETY_ANALYSIS {
          return RecordLayer(*work, k);
        }));
  }
  // The next run of this shape overwrites the shape's encodings.
  TOLVANE_ASSIGN_OR_RETURN(std::unique_ptr<Tensor> encodings,
                           layer_sessions_.back()->AllocateTensor(work->encodings->attr));
  // The whole tensor is copied, including the zeros after the last step, so the caller gets L
  // positions whatever T is.
  TOLVANE_RETURN_IF_ERROR(encodings->buffer->CopyData(0, work->encodings->buffer.get(), 0,
                                                      work->encodings->buffer->byte_length()));
  out->encodings = std::move(encodings);
  return absl::OkStatus();
}

// A small cache with the latest used shape in front. The caller must hold the mutex for as long as
// it uses the returned pointer, because a later call may drop the entry.
absl::StatusOr<Encoder::ShapeWork*> Encoder::FindShapeWork(int length_ub, int steps) {
  for (auto it = shapes_.begin(); it != shapes_.end(); ++it) {
    if ((*it)->length_ub == length_ub && (*it)->steps == steps) {
      // Moves the list node to the front without copying it, so the ShapeWork and its recorded
      // commands stay where they are.
      shapes_.splice(shapes_.begin(), shapes_, it);
      return shapes_.front().get();
    }
  }
  // Made before anything is dropped: if an allocation fails, the cached shapes are all still
  // there. The price is that one shape more than the limit exists for a moment.
  TOLVANE_ASSIGN_OR_RETURN(std::unique_ptr<ShapeWork> work, MakeShapeWork(length_ub, steps));
  // The last entry is the one unused for longest. Its tensors and recorded commands go with it,
  // and that shape has to be recorded again if it returns.
  if (shapes_.size() >= kRecordedShapes) shapes_.pop_back();
  shapes_.push_front(std::move(work));
  return shapes_.front().get();
}

absl::StatusOr<std::unique_ptr<Encoder::ShapeWork>> Encoder::MakeShapeWork(int length_ub,
                                                                           int steps) const {
  const int batch_ub = spec_.model_params().max_batch_size();
  TOLVANE_ASSIGN_OR_RETURN(const Tensor* input, embed_session_->LookupFeed(kEmbedInput));
  TOLVANE_ASSIGN_OR_RETURN(const Tensor* output, embed_session_->LookupFetch(kEmbedOutput));
  // CheckLayout made sure that there is a last dimension and that it is at least 1.
  const int width = output->attr.shape[output->attr.shape.rank - 1];
  // The largest tensor of a run, a layer output, has L x B x 2E elements,
  // which shapes count in 32 bits.
  if (int64_t{length_ub} * batch_ub * 2 * width > std::numeric_limits<int32_t>::max()) {
    // The product is formed in 64 bits, as its first factor is. For example, 1024 positions x 1024
    // sentences x 2 x 1024 values is 2^31, one more than the limit, and is refused.
    return absl::InvalidArgumentError(absl::StrCat(
        "A batch of ", length_ub, " positions by ", batch_ub, " sentences with embeddings of ",
        width, " values is too large for the encoder's tensors"));
  }
  auto work = std::make_unique<ShapeWork>();
  work->length_ub = length_ub;
  work->steps = steps;
  // Has T rows, not L, since no step reads beyond T. Type and quantization are those of the
  // embedding feed, so a row can be stored into it unchanged.
  TOLVANE_ASSIGN_OR_RETURN(work->ids, embed_session_->AllocateTensor(TensorAttr(
                                          input->attr.data_type, Shape{steps, batch_ub},
                                          input->attr.qparams)));
  // Sized for L positions although only the first T are filled; the layers do not read beyond T
  // either.
  const TensorAttr embeddings_attr(output->attr.data_type, Shape{length_ub, batch_ub, width},
                                   output->attr.qparams);
  TOLVANE_ASSIGN_OR_RETURN(work->embeddings, embed_session_->AllocateTensor(embeddings_attr));
  // Each position holds the forward values in elements 0 to E - 1 and the backward values in E to
  // 2E - 1.
  const TensorAttr output_attr(embeddings_attr.data_type, Shape{length_ub, batch_ub, 2 * width},
                               embeddings_attr.qparams);
  const InferenceSessionEncoder& first = *layer_sessions_.front();
  for (auto& layer_output : work->outputs) {
    TOLVANE_ASSIGN_OR_RETURN(layer_output, first.AllocateTensor(output_attr));
  }
  TOLVANE_ASSIGN_OR_RETURN(work->encodings, layer_sessions_.back()->AllocateTensor(embeddings_attr));
  for (const auto& session : layer_sessions_) {
    if (!session->HasFeed(kInputResidualFwd)) continue;
    // The first layer that takes a residual sets the type and shape for the one set of tensors
    // that all layers share, and the break below ends the search there.
    const TensorAttr attr = (*session->LookupFeed(kInputResidualFwd))->attr;
    for (int t = 0; t < steps; ++t) {
      // emplace_back adds an empty pointer, which the allocation then fills. Forward and backward
      // grow together, so both have T entries.
      TOLVANE_ASSIGN_OR_RETURN(work->residual_fwd.emplace_back(), first.AllocateTensor(attr));
      TOLVANE_ASSIGN_OR_RETURN(work->residual_bak.emplace_back(), first.AllocateTensor(attr));
    }
    break;
  }
  // Paddings of each step, in the first layer's padding type; both
  // directions read step t's from the same tensor.
  if (first.HasFeed(kPaddingFwd)) {
    const TensorAttr attr = (*first.LookupFeed(kPaddingFwd))->attr;
    for (int t = 0; t < steps; ++t) {
      TOLVANE_ASSIGN_OR_RETURN(work->paddings.emplace_back(), first.AllocateTensor(attr));
    }
  }
  // Creates null entries only; Run fills them as it submits the layers.
  work->layers.resize(layer_sessions_.size());
  return work;
}

// Records T rounds of load, run and copy. The pipeline has a single feed and a single fetch, so
// each round must save its output before the next one overwrites it.
absl::StatusOr<std::unique_ptr<CommandEncoder>> Encoder::RecordEmbedding(
    const ShapeWork& work) const {
  auto encoder = std::make_unique<CommandEncoder>();
  TOLVANE_ASSIGN_OR_RETURN(Tensor * input, embed_session_->LookupFeed(kEmbedInput));
  TOLVANE_ASSIGN_OR_RETURN(Tensor * output, embed_session_->LookupFetch(kEmbedOutput));
  for (int i = 0; i < work.steps; ++i) {
    TOLVANE_ASSIGN_OR_RETURN(inference::TensorRef ids, encoder->Load(*work.ids, {i}));
    TOLVANE_RETURN_IF_ERROR(encoder->Store(ids, *input));
    TOLVANE_RETURN_IF_ERROR(embed_session_->EncodeRun(encoder.get()));
    // Puts all B embeddings of this step at position i of the [L, B, E] tensor.
    TOLVANE_RETURN_IF_ERROR(encoder->Copy(*output, {}, *work.embeddings, {i}));
  }
  return encoder;
}

// Records one layer over all T steps. In the same step the forward direction handles position t
// and the backward direction position tb, and results are filed under the position they belong to.
absl::StatusOr<std::unique_ptr<CommandEncoder>> Encoder::RecordLayer(const ShapeWork& work,
                                                                    int k) const {
  const int batch_ub = spec_.model_params().max_batch_size();
  const int steps = work.steps;
  const int width = work.embeddings->attr.shape[2];
  const int last = static_cast<int>(layer_sessions_.size()) - 1;
  InferenceSessionEncoder& session = *layer_sessions_[k];
  auto encoder = std::make_unique<CommandEncoder>();
  // Layer 0 reads rows of width E, later layers rows of width 2E. For k = 1 the input is
  // outputs[0] and the output outputs[1], so a layer does not write the tensor it reads.
  const Tensor& input = k == 0 ? *work.embeddings : *work.outputs[(k + 1) % 2];
  const Tensor& output = *work.outputs[k % 2];
  TOLVANE_ASSIGN_OR_RETURN(Tensor * output_fwd, session.LookupFetch(kOutputFwd));
  // Null when the layer has no backward output; the second half of its output rows is then not
  // written.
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

  // Must come before the steps. They fill only positions 0 to T - 1, and the ones from T to L - 1
  // would otherwise hold whatever the memory held.
  if (k == last) TOLVANE_RETURN_IF_ERROR(encoder->StoreZeros(*work.encodings));
  TOLVANE_RETURN_IF_ERROR(session.EncodeBegin(encoder.get()));
  for (int t = 0; t < steps; ++t) {
    // With four steps, t = 0, 1, 2, 3 goes with tb = 3, 2, 1, 0.
    const int tb = steps - 1 - t;
    TOLVANE_ASSIGN_OR_RETURN(Tensor * input_fwd, session.LookupFeed(kInputFwd));
    TOLVANE_RETURN_IF_ERROR(encoder->Copy(input, {t}, *input_fwd, {}));
    if (has_input_bak) {
      TOLVANE_RETURN_IF_ERROR(encoder->Copy(input, {tb}, **session.LookupFeed(kInputBak), {}));
    }
    if (has_residual_fwd) {
      // The tensor still holds what the layer before left for position t, as this layer writes its
      // own residual only after the step.
      TOLVANE_RETURN_IF_ERROR(
          session.EncodeWriteFeedTensor(encoder.get(), kInputResidualFwd, *work.residual_fwd[t]));
    }
    if (has_residual_bak) {
      TOLVANE_RETURN_IF_ERROR(
          session.EncodeWriteFeedTensor(encoder.get(), kInputResidualBak, *work.residual_bak[tb]));
    }
    if (has_padding_fwd) {
      TOLVANE_RETURN_IF_ERROR(
          session.EncodeWriteFeedTensor(encoder.get(), kPaddingFwd, *work.paddings[t]));
    }
    if (has_padding_bak) {
      // The padding has to match the position being read, so the backward direction takes that of
      // tb.
      TOLVANE_RETURN_IF_ERROR(
          session.EncodeWriteFeedTensor(encoder.get(), kPaddingBak, *work.paddings[tb]));
    }
    // Goes after all feeds are written and before any fetch is read, as the next round reuses
    // both.
    TOLVANE_RETURN_IF_ERROR(session.EncodeStep(encoder.get()));
    // Copied sentence by sentence because the rows differ in width: the source rows of E values
    // lie side by side, while in the output they start 2E apart.
    for (int b = 0; b < batch_ub; ++b) {
      TOLVANE_RETURN_IF_ERROR(encoder->Copy(*output_fwd, {0, b}, output, {t, b}));
      if (k == last) {
        // The encodings take only the forward values, in rows of width E; the backward half of the
        // last layer stays in the output tensor.
        TOLVANE_RETURN_IF_ERROR(encoder->Copy(*output_fwd, {0, b}, *work.encodings, {t, b}));
      }
    }
    if (output_bak != nullptr) {
      for (int b = 0; b < batch_ub; ++b) {
        // The third index starts the copy at element E, the backward half of position tb. Forward
        // and backward values for a position are thus written in different rounds, and both are in
        // place once the loop ends.
        TOLVANE_RETURN_IF_ERROR(encoder->Copy(*output_bak, {0, b}, output, {tb, b, width}));
      }
    }
    // Replaces the residuals read earlier in this round, at the same indices. That order lets the
    // layers share one set of tensors.
    if (fetches_residual) {
      TOLVANE_RETURN_IF_ERROR(session.EncodeReadFetchTensor(encoder.get(), kOutputResidualFwd,
                                                            work.residual_fwd[t].get()));
      TOLVANE_RETURN_IF_ERROR(session.EncodeReadFetchTensor(encoder.get(), kOutputResidualBak,
                                                            work.residual_bak[tb].get()));
    } else if (copies_residual) {
      // The input at t and tb stands in as the residual of this layer, and the next layer reads it
      // under the same positions.
      TOLVANE_RETURN_IF_ERROR(encoder->Copy(input, {t}, *work.residual_fwd[t], {}));
      TOLVANE_RETURN_IF_ERROR(encoder->Copy(input, {tb}, *work.residual_bak[tb], {}));
    }
  }
  TOLVANE_RETURN_IF_ERROR(session.EncodeEnd(encoder.get()));
  return encoder;
}

}  // namespace embedded
}  // namespace mt
}  // namespace device
}  // namespace tolvane
