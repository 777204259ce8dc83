// The executable the TensorFlow Lite driver makes of one executable of a
// pipeline: every variant's code blob is a TensorFlow Lite flatbuffer model
// ("tflite_flatbuffer"), loaded once into an interpreter of its own whose
// tensors are allocated at load. A run points the variant's input and output
// tensors at the mapped memory of the dispatch's buffers, invokes the
// interpreter and unmaps: no copies of model, constant or tensor data.
//
// Loading checks, in this order, and refuses a malformed pipeline with
// InvalidArgument instead of reading outside it:
//   - every variant has as many input and output edges as the first one (the
//     runtime takes an executable's edges from its first variant);
//   - each variant's blob: format exactly "tflite_flatbuffer" ("Unsupported
//     executable format '<format>'; only tflite_flatbuffer is supported"),
//     data present ("No binary blob present for <name>"), a model that passes
//     the TensorFlow Lite verifier and has what the interpreter builder reads
//     unchecked (a subgraph, buffer offsets inside the model, no sparse
//     tensors) ("Unable to load model flatbuffer for <name>") and builds an interpreter ("Failed to
//     initialize interpreter for <name>") whose graph inputs and outputs all name tensors;
//   - each buffer reference names an entry with data of the executable's
//     `buffers` and a tensor of the interpreter that no operator writes and
//     that is no graph input, output or variable; the tensor then reads the
//     entry's bytes in place (Internal "Failed to alias internal tensor buffer
//     to shared data" when the size does not fit);
//   - AllocateTensors, refused when the tensors' sizes, declared or given
//     by the operators, would sum to more than 1 GiB, before the memory is
//     reserved (ResourceExhausted "Interpreter failed to allocate workspace
//     memory for <name>");
//   - each edge's `graph_io_index` names an entry of the first subgraph's
//     input (or output) list, whose tensor has a size fixed at load (a
//     tensor sized only at run time could outgrow the bound buffer).
//
// A run checks the variant and the bindings (InvalidArgument), each
// binding's attributes against its tensor (Unimplemented for a tensor type
// the runtime lacks; FailedPrecondition "Data type mismatch ..." or "Shape
// mismatch ..."), and that the mapped range holds the tensor's bytes
// (OutOfRange). Kernels may read up to 16 bytes past the end of an input
// (XNNPACK): an input whose allocation does not have them after the range is
// copied into storage of the variant that does. An interpreter failure is
// Internal "Inference failed". Operators that size the run's tensors past
// 1 GiB are refused before the memory is taken and leave the interpreter
// half prepared, so that variant then answers every run so without running;
// the executable stays usable after any other error.
//
// The executable's mutex serializes loading, runs and destruction: one
// variant's interpreter never serves two runs at once.
#ifndef TOLVANE_DEVICE_INFERENCE_DRIVER_TFLITE_TFLITE_EXECUTABLE_H_
#define TOLVANE_DEVICE_INFERENCE_DRIVER_TFLITE_TFLITE_EXECUTABLE_H_

#include <memory>
#include <vector>

#include "absl/container/inlined_vector.h"
#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/synchronization/mutex.h"
#include "tensorflow/lite/core/api/op_resolver.h"
#include "tensorflow/lite/interpreter.h"
#include "tensorflow/lite/model_builder.h"
#include "tolvane/device/inference/device_executable.h"
#include "tolvane/device/inference/device_queue.h"
#include "tolvane/device/inference/mapped_memory.h"
#include "tolvane/device/inference/tensor_attr.h"

namespace tolvane {
namespace device {
namespace inference {
namespace driver {
namespace tflite {

// One to one between kTfLiteBool, kTfLiteUInt8, kTfLiteInt16, kTfLiteInt32,
// kTfLiteFloat32 and the five DataTypes; false for every other type.
bool ConvertDataType(TfLiteType type, DataType* out);
bool ConvertDataType(DataType type, TfLiteType* out);
// InvalidArgument for a null array or more than Shape::kMaxRank sizes.
absl::StatusOr<Shape> ConvertShape(const TfLiteIntArray* dims);
// False for null dims; rank 0 equals only an empty array; otherwise equal
// ranks and every size known (not -1) and equal.
bool AreTfLiteShapesEqual(const Shape& shape, const TfLiteIntArray* dims);

class TfliteExecutable : public DeviceExecutable {
 public:
  struct LoadedVariant {
    // Reads the variant's blob in place; outlives the interpreter.
    std::unique_ptr<::tflite::FlatBufferModel> model;
    std::unique_ptr<::tflite::Interpreter> interpreter;
    // The interpreter tensor of each input and output edge, in edge order.
    std::vector<int> input_tensors;
    std::vector<int> output_tensors;
    // Per input edge: where inputs without read slack are copied (empty until
    // needed).
    std::vector<std::vector<uint8_t>> input_staging;
    // Set when a run's operators sized tensors past the budget, after which
    // the runtime has left the interpreter half prepared: it is not run
    // again.
    bool retired = false;
  };

  // `driver` outlives the executable; ownership of `file` passes in. Either a
  // fully loaded executable or the first error (see the header comment).
  static absl::StatusOr<std::unique_ptr<TfliteExecutable>> Create(
      DeviceDriver* driver, std::unique_ptr<ExecutableFile> file,
      const ::tflite::OpResolver& op_resolver, int tflite_kernel_threads);
  ~TfliteExecutable() override;

  // The mappings of one run's bindings.
  using Mappings = absl::InlinedVector<MappedMemory<uint8_t>, 8>;

  // Runs the request's variant on its bindings; called by the driver's queue
  // after it validated the request and its predicate said "run".
  absl::Status Run(const DeviceQueue::DispatchRequest& request);

 private:
  TfliteExecutable(DeviceDriver* driver, std::unique_ptr<ExecutableFile> file);

  std::string name() const;
  absl::Status LoadModel(const ::tflite::OpResolver& op_resolver, int tflite_kernel_threads);
  absl::StatusOr<LoadedVariant> LoadModelVariant(int index, const ::tflite::OpResolver& op_resolver,
                                                 int tflite_kernel_threads);
  absl::Status BindInputs(LoadedVariant& variant, const DeviceQueue::DispatchRequest& request,
                          Mappings* mappings);
  absl::Status BindOutputs(LoadedVariant& variant, const DeviceQueue::DispatchRequest& request,
                           Mappings* mappings);

  absl::Mutex mutex_;
  std::vector<LoadedVariant> loaded_variants_ ABSL_GUARDED_BY(mutex_);
};

}  // namespace tflite
}  // namespace driver
}  // namespace inference
}  // namespace device
}  // namespace tolvane

#endif  // TOLVANE_DEVICE_INFERENCE_DRIVER_TFLITE_TFLITE_EXECUTABLE_H_
