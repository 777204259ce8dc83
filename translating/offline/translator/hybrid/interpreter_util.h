// What the TensorFlow Lite runners share: building interpreters over mapped
// model bytes, finding signature tensors, checking and copying tensors,
// step bounds, and the internal error of a failed condition.
//
// Models come from downloaded packages. Everything a runner reads from a
// model (signatures, tensor types and shapes after allocation) is checked
// before it is used, and a mismatch is an error status, never an access
// out of a tensor's bounds.
#ifndef TRANSLATING_OFFLINE_TRANSLATOR_HYBRID_INTERPRETER_UTIL_H_
#define TRANSLATING_OFFLINE_TRANSLATOR_HYBRID_INTERPRETER_UTIL_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "absl/types/span.h"
#include "tensorflow/lite/external_cpu_backend_context.h"
#include "tensorflow/lite/interpreter.h"
#include "tensorflow/lite/model.h"
#include "tolvane/device/mt/embedded/file_handle.h"
#include "tolvane/device/mt/embedded/hybrid_model_params.pb.h"
#include "translating/offline/translator/hybrid/shaped_interpreters.h"

namespace translating {
namespace offline {
namespace translator {
namespace hybrid {

using ResourceMap = tolvane::device::mt::embedded::ResourceMap;

// Bounds on what a package may ask a runner to allocate per batch.
// Decode steps of one batch (the step bound from the decoder parameters).
inline constexpr int64_t kMaxDecodeSteps = 4096;
// Floats of any one tensor the runner sizes itself (source tensors, states,
// caches).
inline constexpr int64_t kMaxTensorFloats = int64_t{1} << 25;
// Elements of all non-constant tensors of a model as declared (before any
// resizing); a model declaring more is refused before it allocates.
inline constexpr int64_t kMaxDeclaredElements = int64_t{1} << 27;
// The widest encoding, state or cache vector a model may declare.
inline constexpr int64_t kMaxModelWidth = int64_t{1} << 14;
// The interpreter thread count a package may ask for.
inline constexpr int kMaxThreads = 16;
// Bytes of all tensors of one interpreter once allocated, shapes computed
// from its model's constants included: the budget unless a process sets its
// own (the largest encoder shape of the packages we ship takes about
// 122 MiB).
inline constexpr int64_t kMaxAllocatedBytes = int64_t{1} << 30;
// The budget in force for every interpreter of the process:
// kMaxAllocatedBytes unless SetMaxAllocatedBytes set another.
int64_t MaxAllocatedBytes();
// Sets the budget of every interpreter allocated or run from now on; a
// process under a memory limit of its own (a fuzzer, whose models are
// tiny) sets it at start-up, before any interpreter runs. `bytes` must be
// positive (a programming error otherwise).
void SetMaxAllocatedBytes(int64_t bytes);

// The internal error of a failed condition: "Check failed: " and the
// condition, then the message given with it.
absl::Status FailedCheckError(absl::string_view condition, absl::string_view message = "");

// `status`, an error of building the model held in the file `file_name`:
// a model refused for what it holds (InvalidArgument, as the structure
// check's "Malformed model: ...") says which file, "<file_name>: " before
// its message; other errors are returned as they are.
absl::Status InModelFile(absl::string_view file_name, const absl::Status& status);

// A model verified over `bytes` (not copied: they must outlive it), or the
// failed-check error on `condition` with `message`; then the structure
// check of tolvane/device/inference/driver/tflite/model_structure.h. A
// model whose weights are int8 or float16 constants turned into float32 by
// dequantize operators comes back as a model of its own holding them as
// float32 (float_weights.h), so that every interpreter built over it reads
// one copy of them. Last, the tensors of all its subgraphs, constants aside,
// must need at most MaxAllocatedBytes() as declared (CheckDeclaredTensorBytes
// there): a model whose shapes alone pass the budget is refused before any
// interpreter is built over it.
absl::StatusOr<std::unique_ptr<tflite::FlatBufferModel>> BuildModel(absl::Span<const char> bytes,
                                                                    absl::string_view condition,
                                                                    absl::string_view message);
// An interpreter over `model` with the built-in op resolver; Internal
// "Could not build the interpreter for the tflite model" on failure, and
// ResourceExhausted when its tensors as declared exceed
// kMaxDeclaredElements. The context, when not null, becomes its CPU
// backend context. Its CPU (XNNPACK) delegate is the one the runtime
// applies by default, when the interpreter's tensors are first allocated,
// with the same options; given `weights`, it packs the model's weights into
// that cache (SharedWeights::ForDelegate), which must outlive it.
absl::StatusOr<std::unique_ptr<tflite::Interpreter>> BuildInterpreter(
    const tflite::FlatBufferModel& model, tflite::ExternalCpuBackendContext* context,
    SharedWeights* weights = nullptr);

// Allocates the interpreter's tensors: the failed-check error on
// `condition` with `message` when it cannot, and ResourceExhausted when they
// would hold more than MaxAllocatedBytes() (a model can size its tensors from
// its constants far beyond what it declares), before the memory is
// reserved, or when the system refuses the memory they would take.
absl::Status AllocateTensors(tflite::Interpreter* interpreter, absl::string_view condition,
                             absl::string_view message = "");
// Runs the interpreter: the failed-check error on `condition` when the run
// fails, ResourceExhausted as for AllocateTensors (operators may size
// tensors while they run).
absl::Status Invoke(tflite::Interpreter* interpreter, absl::string_view condition);
// Whether `status` is an error of AllocateTensors, or of Invoke refusing a
// tensor its size: the runtime may have left that interpreter half prepared
// (allocating again can crash in the runtime), so the runner that owns it
// retires it. A kernel failing while it runs leaves the interpreter usable.
bool RetiresInterpreter(const absl::Status& status);
// A runner's run through its interpreters: once a run's error retires them,
// that error (logged once) answers every later run, which never reaches
// them.
absl::Status RunUnlessRetired(absl::Status* retired, const std::function<absl::Status()>& run);

struct ModelAndInterpreter {
  std::unique_ptr<tflite::FlatBufferModel> model;
  // The packed weights the interpreters of the model share (declared
  // before them: it outlives them).
  std::shared_ptr<SharedWeights> weights;
  std::unique_ptr<tflite::Interpreter> interpreter;
};

// A verified model over `bytes` (not copied: they must outlive it) and an
// interpreter built with the built-in op resolver, given the shared CPU
// backend context (when not null), new shared packed weights and the
// parameters' delegate. No threads, options or allocation.
absl::StatusOr<ModelAndInterpreter> CreateModelFromBuffer(
    const InferenceParams& params, absl::Span<const char> bytes,
    tflite::ExternalCpuBackendContext* context);
// Builds further interpreters over `model` as CreateModelFromBuffer built
// its first, sharing `weights` (when not null). `model`, `context` and
// `weights` must outlive what it builds.
ShapedInterpreters::Build InterpreterBuilder(const tflite::FlatBufferModel* model,
                                             const InferenceParams& params,
                                             tflite::ExternalCpuBackendContext* context,
                                             SharedWeights* weights);

// The model file of `method` from the parameters' method-to-file map and the
// handle map. `uri_message` begins the error for a file without handle.
struct MethodFile {
  std::string file_name;
  std::shared_ptr<const tolvane::device::mt::embedded::FileHandle> handle;
};
absl::StatusOr<MethodFile> FindMethodFile(const ResourceMap& handles,
                                          const HybridModelParams& params, absl::string_view method,
                                          absl::string_view uri_message);

// Opens every file of the method-to-file map (only that of `method` when
// given) from `model_dir` (plain base names only) into a handle map keyed
// by file name.
absl::StatusOr<ResourceMap> OpenMethodFiles(absl::string_view model_dir,
                                            const HybridModelParams& params,
                                            absl::string_view method = "");

// Internal "The interpreter does not have a signature definition named: "
// + key unless the interpreter has that signature.
absl::Status CheckSignature(const tflite::Interpreter& interpreter, absl::string_view key);

// OK when `name` is a key of the map; otherwise Internal "Could not find "
// name ". in map: " and every entry as name=index, one a line.
absl::Status ContainsOrError(const std::map<std::string, uint32_t>& map, absl::string_view name);

// The primary-subgraph index of the signature tensor `name` (an input or an
// output of signature `key`). InvalidArgument when the signature's tensor
// does not lie in the primary subgraph, which is where the runners resize
// and read their tensors.
absl::StatusOr<int> SignatureTensor(const tflite::Interpreter& interpreter, const char* key,
                                    const std::string& name, bool input);

// More elements than any tensor holds.
inline constexpr int64_t kMaxCountedElements = int64_t{1} << 40;
// The number of elements of a tensor (1 for rank 0, 0 without dims or with
// a dimension of 0 or less), kMaxCountedElements + 1 for any count past
// kMaxCountedElements.
int64_t NumElements(const TfLiteTensor& tensor);
// The dimensions as a vector.
std::vector<int> Dims(const TfLiteTensor& tensor);

// InvalidArgument naming `what` unless the tensor has `type` and (when
// `elements` >= 0, for allocated tensors) exactly that many elements with
// data behind them.
absl::Status CheckTensor(const TfLiteTensor& tensor, absl::string_view what, TfLiteType type,
                         int64_t elements = -1);

// Copies `src` into `dest`, which must have the same element type and
// dimensions; InvalidArgument otherwise.
absl::Status CopyTensor(const TfLiteTensor& src, TfLiteTensor* dest);

// Copies `values` into a float32 tensor of exactly as many elements.
absl::Status CopyFloats(absl::Span<const float> values, TfLiteTensor* dest, absl::string_view what);
// Copies `values` into an int32 tensor of exactly as many elements.
absl::Status CopyInt32s(absl::Span<const int32_t> values, TfLiteTensor* dest,
                        absl::string_view what);

// The primary-subgraph tensor at `index` viewed as floats (product of its
// dimensions); empty when it is not float32 or has no data.
absl::Span<const float> AsSpan(const tflite::Interpreter& interpreter, int index);

// Zeroes the whole tensor (its byte size rounded down to a multiple of 4).
void ZeroTensor(TfLiteTensor* tensor);

// The decode-step bound of a batch with length bound `sequence_length` and
// longest sequence `longest_source`: target_seq_len_fixed, or
// target_seq_len_ratio x the length bound, or 0 when neither is set;
// negative values give 0; ResourceExhausted above kMaxDecodeSteps. Then at
// most what DecodeStepBound (tolvane/device/mt/embedded/decode_limits.h)
// allows for the longest sequence.
absl::StatusOr<int32_t> StepBound(const DecoderParams& params, int32_t sequence_length,
                                  int32_t longest_source);

// Shape support of a runner: true when each list is empty or holds the
// value (the lists are sorted ascending).
bool IsSupportedShape(const std::vector<int32_t>& batch_sizes,
                      const std::vector<int32_t>& sequence_lengths, int32_t batch_size,
                      int32_t sequence_length);
// The failed-check error of a batch shape a runner does not support.
absl::Status UnsupportedShapeError(int32_t batch_size, int32_t sequence_length);

}  // namespace hybrid
}  // namespace translator
}  // namespace offline
}  // namespace translating

#endif  // TRANSLATING_OFFLINE_TRANSLATOR_HYBRID_INTERPRETER_UTIL_H_
