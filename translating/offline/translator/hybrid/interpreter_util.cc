/*
 * Turns model bytes into TensorFlow Lite interpreters and guards each step of using them. Bytes
 * pass through BuildModel, then BuildInterpreter, then ApplyDelegate; AllocateTensors and Invoke
 * follow, both under one process-wide byte budget held in an atomic. Errors that may leave an
 * interpreter half prepared carry a payload, which RunUnlessRetired looks for to stop later runs.
 * The remaining helpers find a method's file and its signature tensors, compare type, size and
 * data before copying, and bound decode steps and batch shapes.
 */
#include "translating/offline/translator/hybrid/interpreter_util.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>

#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "glog/logging.h"
#include "tensorflow/lite/delegates/xnnpack/xnnpack_delegate.h"
#include "tensorflow/lite/kernels/register.h"
#include "tolvane/device/inference/driver/tflite/model_structure.h"
#include "tolvane/device/mt/embedded/decode_limits.h"
#include "tolvane/device/mt/embedded/file_utils.h"
#include "translating/offline/translator/hybrid/delegates.h"
#include "translating/offline/translator/hybrid/float_weights.h"
#include "translating/offline/vaultra/model_file_path.h"

namespace translating {
namespace offline {
namespace translator {
namespace hybrid {

// An empty message adds no trailing space: the text then ends with the condition.
absl::Status FailedCheckError(absl::string_view condition, absl::string_view message) {
  return absl::InternalError(
      absl::StrCat("Check failed: ", condition, message.empty() ? "" : " ", message));
}

// The renamed error is a new status made of code and message only, so payloads of an
// InvalidArgument `status` are dropped; any other status keeps its own.
absl::Status InModelFile(absl::string_view file_name, const absl::Status& status) {
  if (!absl::IsInvalidArgument(status)) return status;
  return absl::InvalidArgumentError(absl::StrCat(file_name, ": ", status.message()));
}

absl::StatusOr<std::unique_ptr<tflite::FlatBufferModel>> BuildModel(absl::Span<const char> bytes,
                                                                    absl::string_view condition,
                                                                    absl::string_view message) {
  // The verifier has to come first: the structure check below walks the flatbuffer's tables
  // through GetModel(), and offsets in unverified bytes could point outside the buffer. A null
  // result means that verification or building failed.
  std::unique_ptr<tflite::FlatBufferModel> model =
      tflite::FlatBufferModel::VerifyAndBuildFromBuffer(bytes.data(), bytes.size());
  if (model == nullptr) return FailedCheckError(condition, message);
  absl::Status structure = tolvane::device::inference::driver::tflite::CheckModelStructure(
      *model->GetModel(), bytes.size());
  if (!structure.ok()) return structure;
  // Ownership moves into WithFloatWeights, so `model` must not be used after this; the budget
  // check and the caller work on what comes back.
  absl::StatusOr<std::unique_ptr<tflite::FlatBufferModel>> floats =
      WithFloatWeights(std::move(model));
  if (!floats.ok()) return floats.status();
  // Counted on the model the interpreters are built over, whose weights
  // read as floats are constants.
  absl::Status declared = tolvane::device::inference::driver::tflite::CheckDeclaredTensorBytes(
      *(*floats)->GetModel(), MaxAllocatedBytes());
  if (!declared.ok()) return declared;
  return floats;
}

namespace {

// The built-in operators, and as the delegate applied by default the CPU
// delegate the runtime's own resolver creates (default options, the
// interpreter's CPU backend context's thread pool), given `weights`' cache.
class SharedWeightsOpResolver
    : public tflite::ops::builtin::BuiltinOpResolverWithoutDefaultDelegates {
 public:
  // The base class starts without default delegates, so the creator added here is the only one. It
  // holds `weights` as a raw pointer and runs only when the interpreter applies its default
  // delegates, long after this constructor has returned.
  explicit SharedWeightsOpResolver(SharedWeights* weights) {
    delegate_creators_.push_back([weights](TfLiteContext* context) {
      TfLiteXNNPackDelegateOptions options = TfLiteXNNPackDelegateOptionsDefault();
      options.weights_cache = weights->ForDelegate();
      // The pointer carries its own deleter, so whoever holds the delegate frees it through
      // XNNPACK; the cache in the options is only borrowed.
      return tflite::Interpreter::TfLiteDelegatePtr(
          TfLiteXNNPackDelegateCreateWithThreadpool(&options, context),
          TfLiteXNNPackDelegateDelete);
    });
  }
};

}  // namespace

absl::StatusOr<std::unique_ptr<tflite::Interpreter>> BuildInterpreter(
    const tflite::FlatBufferModel& model, tflite::ExternalCpuBackendContext* context,
    SharedWeights* weights) {
  std::unique_ptr<tflite::Interpreter> interpreter;
  TfLiteStatus built;
  // The two resolvers differ only in the default CPU delegate: with `weights` it packs into the
  // shared cache, without them the runtime's own creator is used and each interpreter packs for
  // itself.
  if (weights != nullptr) {
    built = tflite::InterpreterBuilder(model, SharedWeightsOpResolver(weights))(&interpreter);
  } else {
    built = tflite::InterpreterBuilder(model, tflite::ops::builtin::BuiltinOpResolver())(
        &interpreter);
  }
  if (built != kTfLiteOk || interpreter == nullptr) {
    return absl::InternalError("Could not build the interpreter for the tflite model");
  }
  int64_t declared = 0;
  for (size_t i = 0; i < interpreter->tensors_size(); ++i) {
    const TfLiteTensor* tensor = interpreter->tensor(static_cast<int>(i));
    // Constant tensors are read in place from the model's bytes and need no allocation, so they
    // don't count.
    if (tensor == nullptr || tensor->allocation_type == kTfLiteMmapRo) continue;
    declared += NumElements(*tensor);
    // Testing after each addition keeps the sum from overflowing: NumElements gives at most 2^40 +
    // 1, so `declared` never passes 2^27 + 2^40 + 1, however many tensors there are.
    if (declared > kMaxDeclaredElements) {
      return absl::ResourceExhaustedError(absl::StrCat("The model declares tensors of more than ",
                                                       kMaxDeclaredElements, " elements"));
    }
  }
  // Set before the first allocation, because the CPU delegate is created then and takes its thread
  // pool from this context. The interpreter does not own the context, which must outlive it.
  if (context != nullptr) interpreter->SetExternalContext(kTfLiteCpuBackendContext, context);
  return interpreter;
}

namespace {

// The payload that marks the error of a failed interpreter.
constexpr char kRetiredInterpreter[] = "translating.offline.translator/retired-interpreter";

// The failed-check error for an Internal `status`.
absl::Status InterpreterError(absl::Status status, absl::string_view condition,
                              absl::string_view message) {
  // Only the runtime's generic failure is reworded. OK passes through, and ResourceExhausted keeps
  // its code and message, which Invoke needs to decide on retiring.
  return absl::IsInternal(status) ? FailedCheckError(condition, message) : status;
}

// The payload is empty because its presence alone is the mark; code and message stay as they were.
// It must be given an error, since an OK status ignores payloads.
absl::Status Retiring(absl::Status status) {
  status.SetPayload(kRetiredInterpreter, absl::Cord());
  return status;
}

}  // namespace

namespace {
std::atomic<int64_t> max_allocated_bytes{kMaxAllocatedBytes};
}  // namespace

// Relaxed order is enough: the number stands alone, and no other data is published with it.
int64_t MaxAllocatedBytes() { return max_allocated_bytes.load(std::memory_order_relaxed); }

void SetMaxAllocatedBytes(int64_t bytes) {
  // Aborts the process on zero or a negative budget instead of returning an error.
  CHECK_GT(bytes, 0);
  max_allocated_bytes.store(bytes, std::memory_order_relaxed);
}

// Every failure here is marked, whatever its code, because preparation may have stopped halfway
// through the operators. Invoke marks only ResourceExhausted.
absl::Status AllocateTensors(tflite::Interpreter* interpreter, absl::string_view condition,
                             absl::string_view message) {
  absl::Status status = InterpreterError(
      tolvane::device::inference::driver::tflite::AllocateTensorsWithinBudget(*interpreter,
                                                                            MaxAllocatedBytes()),
      condition, message);
  return status.ok() ? status : Retiring(status);
}

absl::Status Invoke(tflite::Interpreter* interpreter, absl::string_view condition) {
  absl::Status status = InterpreterError(
      tolvane::device::inference::driver::tflite::InvokeWithinBudget(*interpreter,
                                                                   MaxAllocatedBytes()),
      condition, "");
  // A kernel that fails while running (an index out of range, say) leaves
  // the interpreter as it was; a tensor refused its size leaves operators
  // half prepared.
  return absl::IsResourceExhausted(status) ? Retiring(status) : status;
}

bool RetiresInterpreter(const absl::Status& status) {
  return status.GetPayload(kRetiredInterpreter).has_value();
}

// `retired` is the runner's own state: it starts out OK and, once set, is never cleared here. An
// error without the mark, such as a kernel's index out of range, is returned but not stored, so
// the next call runs again. Nothing here locks it, so calls sharing one `retired` must not
// overlap.
absl::Status RunUnlessRetired(absl::Status* retired, const std::function<absl::Status()>& run) {
  if (!retired->ok()) return *retired;
  absl::Status status = run();
  if (RetiresInterpreter(status)) {
    LOG(WARNING) << "The neural model's runtime failed; the model runs no more: " << status;
    *retired = status;
  }
  return status;
}

// The interpreter keeps raw pointers to the model and the weights. Both live on the heap behind
// smart pointers, so returning or moving the struct leaves those addresses unchanged.
absl::StatusOr<ModelAndInterpreter> CreateModelFromBuffer(
    const InferenceParams& params, absl::Span<const char> bytes,
    tflite::ExternalCpuBackendContext* context) {
  ModelAndInterpreter out;
  absl::StatusOr<std::unique_ptr<tflite::FlatBufferModel>> model =
      BuildModel(bytes, "model_fb != nullptr", "Could not read the FlatBufferModel from buffer");
  if (!model.ok()) return model.status();
  out.model = *std::move(model);
  out.weights = std::make_shared<SharedWeights>();
  absl::StatusOr<std::unique_ptr<tflite::Interpreter>> interpreter =
      BuildInterpreter(*out.model, context, out.weights.get());
  if (!interpreter.ok()) return interpreter.status();
  out.interpreter = *std::move(interpreter);
  // Applied while the tensors are still unallocated; the caller allocates afterwards through
  // AllocateTensors, where the budget is enforced.
  absl::Status delegated = ApplyDelegate(out.interpreter.get(), params);
  if (!delegated.ok()) return delegated;
  return out;
}

// Nothing is built until the returned function is called, and each call makes a separate
// interpreter. The parameters are copied into it, so the caller's may change or go away; the three
// pointers are not.
ShapedInterpreters::Build InterpreterBuilder(const tflite::FlatBufferModel* model,
                                             const InferenceParams& params,
                                             tflite::ExternalCpuBackendContext* context,
                                             SharedWeights* weights) {
  return [model, params, context,
          weights]() -> absl::StatusOr<std::unique_ptr<tflite::Interpreter>> {
    absl::StatusOr<std::unique_ptr<tflite::Interpreter>> built =
        BuildInterpreter(*model, context, weights);
    if (!built.ok()) return built.status();
    absl::Status delegated = ApplyDelegate(built->get(), params);
    if (!delegated.ok()) return delegated;
    return built;
  };
}

// Two lookups in a row: the method gives a file name, and that name is the key into the handles,
// as OpenMethodFiles filled them. A null handle counts as not found, so a returned MethodFile
// always has one.
absl::StatusOr<MethodFile> FindMethodFile(const ResourceMap& handles,
                                          const HybridModelParams& params, absl::string_view method,
                                          absl::string_view uri_message) {
  auto file = params.method_files().find(std::string(method));
  if (file == params.method_files().end()) {
    return absl::InternalError(absl::StrCat("Could not find the path to ", method));
  }
  auto handle = handles.find(file->second);
  if (handle == handles.end() || handle->second == nullptr) {
    return absl::InternalError(absl::StrCat(uri_message, file->second));
  }
  return MethodFile{file->second, handle->second};
}

// The first path or open error ends the loop, and the handles opened so far are released with the
// map. A `method` that the parameters don't list gives an empty map and no error; FindMethodFile
// then reports it.
absl::StatusOr<ResourceMap> OpenMethodFiles(absl::string_view model_dir,
                                            const HybridModelParams& params,
                                            absl::string_view method) {
  ResourceMap handles;
  for (const auto& [name, file_name] : params.method_files()) {
    if (!method.empty() && name != method) continue;
    absl::StatusOr<std::string> path = vaultra::ModelFilePath(model_dir, file_name);
    if (!path.ok()) return path.status();
    auto handle = vaultra::FileHandle::Create(*path);
    if (!handle.ok()) return handle.status();
    // Two methods may name the same file: it is opened for each, and the later handle replaces the
    // earlier one under the shared key.
    handles[file_name] = *std::move(handle);
  }
  return handles;
}

absl::Status CheckSignature(const tflite::Interpreter& interpreter, absl::string_view key) {
  for (const std::string* k : interpreter.signature_keys()) {
    if (*k == key) return absl::OkStatus();
  }
  return absl::InternalError(
      absl::StrCat("The interpreter does not have a signature definition named: ", key));
}

absl::Status ContainsOrError(const std::map<std::string, uint32_t>& map, absl::string_view name) {
  if (map.count(std::string(name)) > 0) return absl::OkStatus();
  return absl::InternalError(absl::StrCat(
      "Could not find ", name, ". in map: ",
      absl::StrJoin(map, "\n",
                    [](std::string* out, const std::pair<const std::string, uint32_t>& e) {
                      absl::StrAppend(out, e.first, "=", e.second);
                    })));
}

// A signature's index counts within the signature's own subgraph, while tensor(index) counts in
// the primary one. If a signature of another subgraph gives index 3, tensor(3) may exist and still
// be a different tensor, so the two pointers are compared as well as the range.
absl::StatusOr<int> SignatureTensor(const tflite::Interpreter& interpreter, const char* key,
                                    const std::string& name, bool input) {
  const auto& map = input ? interpreter.signature_inputs(key) : interpreter.signature_outputs(key);
  auto it = map.find(name);
  if (it == map.end()) {
    return absl::InternalError(absl::StrCat("Could not find ", name, " in ", key));
  }
  const int index = static_cast<int>(it->second);
  // The runtime offers the input lookup only on a non-const interpreter; nothing is modified
  // through this reference.
  auto& mutable_interpreter = const_cast<tflite::Interpreter&>(interpreter);
  const TfLiteTensor* by_signature =
      input ? mutable_interpreter.input_tensor_by_signature(name.c_str(), key)
            : interpreter.output_tensor_by_signature(name.c_str(), key);
  // The order matters: the index is compared with the tensor count before tensor(index) is called
  // with it.
  if (by_signature == nullptr || it->second >= interpreter.tensors_size() ||
      by_signature != interpreter.tensor(index)) {
    return absl::InvalidArgumentError(
        absl::StrCat("The tensor ", name, " of ", key, " is not in the model's primary subgraph"));
  }
  return index;
}

int64_t NumElements(const TfLiteTensor& tensor) {
  if (tensor.dims == nullptr || tensor.dims->size < 0) return 0;
  const int* dims = tensor.dims->data;
  const size_t rank = static_cast<size_t>(tensor.dims->size);
  // Handled before multiplying, so one zero or unresolved (-1) dimension gives 0 whatever the
  // others are: {2, -1, 4} counts 0, {2, 3, 4} counts 24.
  if (std::any_of(dims, dims + rank, [](int d) { return d <= 0; })) return 0;
  const int64_t n = tolvane::device::inference::driver::tflite::ElementCount(dims, rank);
  // A negative result and one past the limit both become 2^40 + 1, so callers can compare or add
  // the count without a special case.
  return n < 0 || n > kMaxCountedElements ? kMaxCountedElements + 1 : n;
}

std::vector<int> Dims(const TfLiteTensor& tensor) {
  if (tensor.dims == nullptr) return {};
  return std::vector<int>(tensor.dims->data, tensor.dims->data + tensor.dims->size);
}

// With the default of -1 for `elements` only the type is checked, which suits tensors that are not
// allocated yet.
absl::Status CheckTensor(const TfLiteTensor& tensor, absl::string_view what, TfLiteType type,
                         int64_t elements) {
  if (tensor.type != type) {
    return absl::InvalidArgumentError(absl::StrCat("The tensor ", what, " has type ",
                                                   TfLiteTypeGetName(tensor.type), ", expected ",
                                                   TfLiteTypeGetName(type)));
  }
  const int64_t n = NumElements(tensor);
  if (elements >= 0 && n != elements) {
    return absl::InvalidArgumentError(
        absl::StrCat("The tensor ", what, " has ", n, " elements, expected ", elements));
  }
  size_t element_size = 0;
  switch (type) {
    case kTfLiteFloat32:
    case kTfLiteInt32:
      element_size = 4;
      break;
    default:
      // For other types one byte per element is the least that is required, whatever their real
      // width.
      element_size = 1;
  }
  // The byte size is compared as well as the shape, because the copies below rely on it: a float32
  // tensor of {2, 3} needs at least 24 bytes. A tensor of no elements may have a null pointer.
  if (elements >= 0 && n > 0 &&
      (tensor.data.raw == nullptr || tensor.bytes < static_cast<size_t>(n) * element_size)) {
    return absl::InvalidArgumentError(absl::StrCat("The tensor ", what, " has no data"));
  }
  return absl::OkStatus();
}

absl::Status CopyTensor(const TfLiteTensor& src, TfLiteTensor* dest) {
  if (src.type != dest->type) {
    return absl::InvalidArgumentError(absl::StrCat(
        "The src and dest tensor have difference shapes. Source type: ", static_cast<int>(src.type),
        " Dest type: ", static_cast<int>(dest->type)));
  }
  // A tensor without dims gives the same empty vector as one of rank 0, so these two compare as
  // equal here and only the byte sizes can tell them apart.
  const std::vector<int> src_dims = Dims(src);
  const std::vector<int> dest_dims = Dims(*dest);
  if (src_dims.size() != dest_dims.size()) {
    return absl::InvalidArgumentError("The src and dest tensor have different dimensions");
  }
  if (src_dims != dest_dims) {
    return absl::InvalidArgumentError(
        absl::StrCat("The src and dest tensor have different dimensions.\n", "src_tensor dim: [",
                     absl::StrJoin(src_dims, ", "), "]\n", "dest_tensor dim: [",
                     absl::StrJoin(dest_dims, ", "), "]"));
  }
  // Equal types and dimensions; the byte sizes still come from the
  // interpreters, so copy no more than both hold.
  if (src.bytes != dest->bytes) {
    return absl::InvalidArgumentError(
        absl::StrCat("The src and dest tensor hold ", src.bytes, " and ", dest->bytes, " bytes"));
  }
  // Two empty tensors succeed without a look at their pointers, which may be null.
  if (src.bytes > 0) {
    if (src.data.raw == nullptr || dest->data.raw == nullptr) {
      return absl::InvalidArgumentError("The src or dest tensor has no data");
    }
    std::memcpy(dest->data.raw, src.data.raw, src.bytes);
  }
  return absl::OkStatus();
}

absl::Status CopyFloats(absl::Span<const float> values, TfLiteTensor* dest,
                        absl::string_view what) {
  absl::Status ok = CheckTensor(*dest, what, kTfLiteFloat32, static_cast<int64_t>(values.size()));
  if (!ok.ok()) return ok;
  // CheckTensor has established that `dest` holds this many floats. An empty copy is skipped
  // because either pointer may then be null, which memcpy does not allow even for zero bytes.
  if (!values.empty()) std::memcpy(dest->data.f, values.data(), values.size() * sizeof(float));
  return absl::OkStatus();
}

absl::Status CopyInt32s(absl::Span<const int32_t> values, TfLiteTensor* dest,
                        absl::string_view what) {
  absl::Status ok = CheckTensor(*dest, what, kTfLiteInt32, static_cast<int64_t>(values.size()));
  if (!ok.ok()) return ok;
  if (!values.empty()) std::memcpy(dest->data.i32, values.data(), values.size() * sizeof(int32_t));
  return absl::OkStatus();
}

absl::Span<const float> AsSpan(const tflite::Interpreter& interpreter, int index) {
  const TfLiteTensor* tensor = interpreter.tensor(index);
  // Passing the tensor's own count makes the count test pass trivially, but being 0 or more it
  // turns on the test for data and byte size. The span is a view: resizing or reallocating the
  // tensors invalidates it.
  if (tensor == nullptr || !CheckTensor(*tensor, "", kTfLiteFloat32, NumElements(*tensor)).ok()) {
    return {};
  }
  return absl::Span<const float>(tensor->data.f, static_cast<size_t>(NumElements(*tensor)));
}

void ZeroTensor(TfLiteTensor* tensor) {
  // A tensor of 10 bytes has its first 8 cleared; one without data is left alone.
  if (tensor->data.raw != nullptr) std::memset(tensor->data.raw, 0, tensor->bytes / 4 * 4);
}

absl::StatusOr<int32_t> StepBound(const DecoderParams& params, int32_t sequence_length,
                                  int32_t longest_source) {
  int64_t steps = 0;
  switch (params.target_seq_len_param_case()) {
    case DecoderParams::kTargetSeqLenFixed:
      steps = params.target_seq_len_fixed();
      break;
    case DecoderParams::kTargetSeqLenRatio:
      // Widened before multiplying: a ratio of 2^30 times 26 does not fit 32 bits, and a wrapped
      // product could slip under the limit below.
      steps = int64_t{params.target_seq_len_ratio()} * sequence_length;
      break;
    case DecoderParams::TARGET_SEQ_LEN_PARAM_NOT_SET:
      break;
  }
  // Tested on the steps asked for, before the longest sequence lowers them: 4,097 is an error even
  // for a short batch. What passes is at most 4,096. A ratio of 3 with length bound 8 asks for 24,
  // and a longest sequence of 4 brings that down to 2 x 4 + 10 = 18.
  if (steps > kMaxDecodeSteps) {
    return absl::ResourceExhaustedError(absl::StrCat("The decoder parameters ask for ", steps,
                                                     " decode steps; at most ", kMaxDecodeSteps,
                                                     " are allowed"));
  }
  return tolvane::device::mt::embedded::DecodeStepBound(steps, longest_source);
}

// Both lists must be in ascending order, as ProcessInferenceParams leaves them; in an unsorted
// list the binary search can miss a value that is there. Each value is tested on its own, so every
// listed batch size goes with every listed length.
bool IsSupportedShape(const std::vector<int32_t>& batch_sizes,
                      const std::vector<int32_t>& sequence_lengths, int32_t batch_size,
                      int32_t sequence_length) {
  return (batch_sizes.empty() ||
          std::binary_search(batch_sizes.begin(), batch_sizes.end(), batch_size)) &&
         (sequence_lengths.empty() ||
          std::binary_search(sequence_lengths.begin(), sequence_lengths.end(), sequence_length));
}

absl::Status UnsupportedShapeError(int32_t batch_size, int32_t sequence_length) {
  return FailedCheckError("IsSupportedBatchAndSeqLen(batch_size, sequence_length)",
                          absl::StrCat("Batch size of ", batch_size, " and sequence length of ",
                                       sequence_length, "is not supported by this model."));
}

}  // namespace hybrid
}  // namespace translator
}  // namespace offline
}  // namespace translating
