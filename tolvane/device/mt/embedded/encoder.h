// The encoder half of the runtime-based neural model. It turns a time-major
// source batch into one encodings tensor of shape [L, B, E] (L the batch's
// sequence-length bound, B the model's batch size, E the embedding width):
//
//   1. the pipeline "encoder_embed_ids_0" embeds the ids one time step per
//      run (feed "input" [1, B] int32, fetch "output" with E last);
//   2. the layer pipelines, whose names begin with "encoder_swizzled_birnn_"
//      and run in ascending byte order of their names, step through the T
//      stored positions (T the batch's longest sentence): step t advances the
//      forward direction at position t and the backward direction at
//      T - 1 - t. Layer k's input is the embeddings (k = 0) or layer k - 1's
//      output, which holds the forward output in its first E values of a row
//      and the backward output in the second E.
//
// The encodings hold the last layer's forward output in rows 0 .. T - 1 and
// zeros in rows T .. L - 1.
//
// Optional feeds and fetches of a layer pipeline:
//   "input_bak"            row T - 1 - t of the layer's input
//   "input_residual_fwd"   the residual of step t (see below)
//   "input_residual_bak"   the residual of step T - 1 - t
//   "padding_fwd"          the batch paddings of step t (B values)
//   "padding_bak"          the batch paddings of step T - 1 - t
//   "output_bak"           the backward output
//   "output_residual_fwd"  the residual handed to the next layers, with
//   "output_residual_bak"  its backward half (required with the former)
// Residuals: a layer that fetches "output_residual_fwd" hands those values
// on; otherwise, when the next layer reads a residual, the layer hands on its
// own input (to the last layer too).
//
// Load refuses, with InvalidArgument naming the pipeline, a model that would
// make a run read a tensor that does not exist or that no step wrote:
//   - a max_batch_size below 1 or a negative last_layer;
//   - a number of layer pipelines other than last_layer + 1;
//   - an embedding feed "input" that does not hold B 32-bit elements (the
//     ids are written as int32);
//   - an embedding fetch "output" that does not hold B rows of E values, or
//     an "output_fwd"/"output_bak" whose shape is not [1, B, E];
//   - padding feeds on a layer while the first layer has no "padding_fwd"
//     (the padding tensors take its attributes);
//   - a residual feed on the first layer (nothing comes before it), on the
//     second layer without a residual fetch on the first (the first layer's
//     input is the embeddings, not a layer output), "input_residual_bak"
//     without "input_residual_fwd" on a layer, and a residual fetch while no
//     layer takes a residual.
// A missing "output" of the embedding or "input_fwd", "output_fwd" of a layer,
// or "output_residual_bak" beside "output_residual_fwd", is the session's
// NotFound error ("Fetch tensor 'output_fwd' not found on pipeline <name>").
//
// All work of the embedding, and of each layer, is recorded into one command
// encoder and run as one submission on the scheduler, which the model shares
// with its decoder. The work depends on the batch only through its shape (the
// sequence-length bound L and the T stored positions; B is the model's), so
// it is recorded once per shape and replayed by later runs of that shape
// (Scheduler::RunRecorded): each shape keeps the tensors its submissions read
// and write, the ids and paddings are written into them before the
// submissions run, and each run gets a copy of the encodings. The most
// recently used kRecordedShapes shapes are kept.
//
// Load and every Run hold the encoder's mutex: runs of one encoder never
// overlap. No thread is started.
#ifndef TOLVANE_DEVICE_MT_EMBEDDED_ENCODER_H_
#define TOLVANE_DEVICE_MT_EMBEDDED_ENCODER_H_

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "absl/base/thread_annotations.h"
#include "absl/container/flat_hash_map.h"
#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "absl/synchronization/mutex.h"
#include "tolvane/device/inference/inference_session_encoder.h"
#include "tolvane/device/inference/ir/command_encoder.h"
#include "tolvane/device/inference/scheduler.h"
#include "tolvane/device/inference/tensor.h"
#include "tolvane/device/mt/embedded/batch.h"
#include "tolvane/device/mt/embedded/file_handle.h"
#include "tolvane/device/mt/embedded/translation_model_spec.pb.h"

namespace tolvane {
namespace device {
namespace mt {
namespace embedded {

// The result of Encoder::Run.
struct EncodedBatch {
  // [L, B, E] with the embeddings' type and quantization; unset after a run
  // of an empty batch or a failed run.
  std::unique_ptr<inference::Tensor> encodings;
};

class Encoder {
 public:
  // The name of the embedding pipeline and the prefix of the layer
  // pipelines' names.
  static constexpr absl::string_view kEmbedPipelineName = "encoder_embed_ids_0";
  static constexpr absl::string_view kLayerPipelinePrefix = "encoder_swizzled_birnn_";
  // How many batch shapes keep their recorded work.
  static constexpr size_t kRecordedShapes = 16;

  // Loads the pipelines from the files of the model's pipeline references in
  // `model_dir` (file names are joined to it with one "/"; an empty
  // directory opens the bare file names).
  static absl::StatusOr<std::unique_ptr<Encoder>> Create(
      std::shared_ptr<inference::Scheduler> scheduler, TranslationModelSpec spec,
      absl::string_view model_dir);
  // Loads the pipelines from the handles of the files that the model's
  // "encoder_" references name; the encoder keeps those handles. When the map
  // holds none of them, the pipelines are opened by their bare file names.
  static absl::StatusOr<std::unique_ptr<Encoder>> Create(
      std::shared_ptr<inference::Scheduler> scheduler, TranslationModelSpec spec,
      const absl::flat_hash_map<std::string, std::shared_ptr<const FileHandle>>& file_handles);

  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;
  ~Encoder();

  // Encodes `batch` into `out->encodings`, which is emptied first: a batch
  // without a stored position is OK with no encodings (the decoders expect
  // that). InvalidArgument for a batch that is not time-major, whose batch
  // bound is not the model's max_batch_size ("Max batch size does not match:
  // <batch> in batch but <model> in model.") or whose tensors would exceed
  // 2^31 - 1 elements. Lookup, allocation, recording and execution errors are
  // returned as they are; the encodings then stay empty. `out` must not be
  // null.
  absl::Status Run(const Batch& batch, EncodedBatch* out);

  const TranslationModelSpec& spec() const { return spec_; }
  const std::string& model_dir() const { return model_dir_; }
  const absl::flat_hash_map<std::string, std::shared_ptr<const FileHandle>>& file_handles()
      const {
    return file_handles_;
  }
  // The names of the layer pipelines in layer order (ascending byte order).
  const std::vector<std::string>& layer_names() const { return layer_names_; }

 private:
  Encoder(std::shared_ptr<inference::Scheduler> scheduler, TranslationModelSpec spec,
          std::string model_dir,
          absl::flat_hash_map<std::string, std::shared_ptr<const FileHandle>> file_handles);

  // The tensors and recorded submissions of one batch shape.
  struct ShapeWork;

  absl::Status Load();
  absl::Status CheckLayout() const ABSL_EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  // The work of the shape, made (and the least recently used shape dropped)
  // when it is not kept.
  absl::StatusOr<ShapeWork*> FindShapeWork(int length_ub, int steps)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  absl::StatusOr<std::unique_ptr<ShapeWork>> MakeShapeWork(int length_ub, int steps) const
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  absl::StatusOr<std::unique_ptr<inference::CommandEncoder>> RecordEmbedding(
      const ShapeWork& work) const ABSL_EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  absl::StatusOr<std::unique_ptr<inference::CommandEncoder>> RecordLayer(const ShapeWork& work,
                                                                         int k) const
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mutex_);

  std::shared_ptr<inference::Scheduler> scheduler_;
  TranslationModelSpec spec_;
  std::string model_dir_;
  absl::flat_hash_map<std::string, std::shared_ptr<const FileHandle>> file_handles_;
  absl::Mutex mutex_;
  std::unique_ptr<inference::InferenceSessionEncoder> embed_session_ ABSL_GUARDED_BY(mutex_);
  std::vector<std::unique_ptr<inference::InferenceSessionEncoder>> layer_sessions_
      ABSL_GUARDED_BY(mutex_);
  std::vector<std::string> layer_names_;
  // Most recently used first.
  std::list<std::unique_ptr<ShapeWork>> shapes_ ABSL_GUARDED_BY(mutex_);
};

}  // namespace embedded
}  // namespace mt
}  // namespace device
}  // namespace tolvane

#endif  // TOLVANE_DEVICE_MT_EMBEDDED_ENCODER_H_
