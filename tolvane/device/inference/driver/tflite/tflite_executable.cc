/*
 * Turns the TensorFlow Lite flatbuffers inside an executable file into interpreters and runs
 * dispatches on them. Create loads the variants in order, and a variant that fails a step makes
 * the whole load fail. Within a variant the model is checked and measured first, then built,
 * pointed at shared constants and allocated, and last its edges are resolved to tensor numbers.
 * Run finds the loaded variant of a request, points its tensors at the mapped buffers through Bind
 * and invokes within the memory budget. Both paths hold mutex_, since interpreters and staging
 * copies are state that runs share.
 */
#include "tolvane/device/inference/driver/tflite/tflite_executable.h"

#include <glog/logging.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "absl/types/span.h"
#include "tensorflow/lite/interpreter_builder.h"
#include "tensorflow/lite/schema/schema_generated.h"
#include "tolvane/device/inference/buffer.h"
#include "tolvane/device/inference/driver/tflite/model_structure.h"
#include "tolvane/device/inference/status_util.h"

namespace tolvane {
namespace device {
namespace inference {
namespace driver {
namespace tflite {
namespace {

constexpr char kTfliteFormat[] = "tflite_flatbuffer";
// The most memory the tensors of one variant may ask for.
constexpr int64_t kMaxWorkspaceBytes = int64_t{1} << 30;

using Edges = flatbuffers::Vector<flatbuffers::Offset<ExecutableEdgeDef>>;

size_t EdgeCount(const Edges* edges) { return edges == nullptr ? 0 : edges->size(); }

std::string EdgeName(const ExecutableEdgeDef* edge) {
  return edge->graph_node_name() != nullptr ? edge->graph_node_name()->str() : std::string();
}

// A view, not a copy, so it is valid while `array` lives. Null gives an empty span, the same as a
// rank 0 array; a caller that must tell the two apart checks for null first.
absl::Span<const int> IntArray(const TfLiteIntArray* array) {
  if (array == nullptr) return {};
  return absl::MakeConstSpan(array->data, array->size);
}

// The interpreter tensor of each edge: the entry `graph_io_index` of `io` (the
// first subgraph's inputs or outputs). The tensor must exist and keep the
// size it has after allocation, so that a bound buffer can be checked against
// it before a run.
absl::StatusOr<std::vector<int>> ResolveEdges(const ::tflite::Interpreter& interpreter,
                                              const Edges* edges, const std::vector<int>& io,
                                              const char* side, const std::string& name) {
  // Entry k belongs to edge k, whatever order the graph lists its tensors in. With io = {0, 1} and
  // edges naming graph inputs 1 and 0, the result is {1, 0}; Bind relies on this to pair binding k
  // with its tensor.
  std::vector<int> tensors;
  for (size_t k = 0; k < EdgeCount(edges); ++k) {
    const ExecutableEdgeDef* edge = edges->Get(k);
    const int io_index = edge->graph_io_index();
    if (io_index < 0 || static_cast<size_t>(io_index) >= io.size()) {
      return absl::InvalidArgumentError(
          absl::StrCat("The ", side, " edge ", k, " ('", EdgeName(edge), "') of ", name,
                       " names graph ", side, " ", io_index, " of ", io.size()));
    }
    const int tensor = io[io_index];  // in range: the model's structure is checked
    // Allocation settles whether an operator's output is dynamic, so edges are resolved after it;
    // before, such a tensor could still look fixed.
    if (interpreter.tensor(tensor)->allocation_type == kTfLiteDynamic) {
      return absl::InvalidArgumentError(
          absl::StrCat("The ", side, " edge ", k, " ('", EdgeName(edge), "') of ", name,
                       " names a tensor whose size is known only at run time"));
    }
    tensors.push_back(tensor);
  }
  return tensors;
}

// Whether a kernel may write `tensor` (or the caller binds it), so that it
// cannot read constant bytes in place.
bool IsWritten(const ::tflite::Interpreter& interpreter, int tensor) {
  const auto contains = [tensor](absl::Span<const int> list) {
    return std::find(list.begin(), list.end(), tensor) != list.end();
  };
  // Runs replace the data pointer of inputs and outputs, and variables hold state that operators
  // update, so shared bytes must not stand behind them.
  if (contains(interpreter.inputs()) || contains(interpreter.outputs()) ||
      contains(interpreter.variables())) {
    return true;
  }
  for (int node : interpreter.execution_plan()) {
    const auto* node_and_registration = interpreter.node_and_registration(node);
    if (node_and_registration != nullptr &&
        contains(IntArray(node_and_registration->first.outputs))) {
      return true;
    }
  }
  return false;
}

// Whether at least kReadSlack bytes that may be read follow the mapped range.
constexpr uint64_t kReadSlack = 16;
// Counts from the end of the mapped range, not from the end of the tensor: a range of 16 bytes at
// offset 0 passes in a 32 byte allocation (0 + 16 + 16 <= 32) but not by size in a 31 byte one.
bool HasReadSlack(const MappedMemory<uint8_t>& mapping) {
  Buffer* allocation = mapping.buffer()->allocated_buffer();
  if (mapping.byte_offset() + mapping.byte_length() + kReadSlack <= allocation->allocation_size()) {
    return true;
  }
  // A host buffer can have slack that its allocation size does not count. For other kinds of
  // buffer the cast gives null and the input is copied.
  const auto* host = dynamic_cast<const HostBuffer*>(allocation);
  return host != nullptr && host->has_tail_slack();
}

// The binding's attributes against the tensor the edge names.
absl::Status ValidateArray(const ExecutableEdgeDef* edge, const TensorAttr& attr,
                           const TfLiteTensor& tensor) {
  DataType type;
  if (!ConvertDataType(tensor.type, &type)) {
    return absl::UnimplementedError(absl::StrCat("Unsupported tensor data type: ", EdgeName(edge)));
  }
  if (type != attr.data_type) {
    return absl::FailedPreconditionError(
        absl::StrCat("Data type mismatch between Executable and tflite for ", EdgeName(edge),
                     "; executable has data type ", DataTypeString(attr.data_type),
                     " but tflite reports ", DataTypeString(type)));
  }
  // A size of -1 on either side counts as a mismatch, so a binding has to state its full shape:
  // [-1,4] does not fit a 1,4 tensor.
  if (!AreTfLiteShapesEqual(attr.shape, tensor.dims)) {
    return absl::FailedPreconditionError(
        absl::StrCat("Shape mismatch between Executable and tflite for ", EdgeName(edge),
                     "; executable has shape ", attr.shape.DebugString(), " but tflite reports ",
                     absl::StrJoin(IntArray(tensor.dims), ",")));
  }
  return absl::OkStatus();
}

// Checks binding k of `edges` against its tensor, maps its buffer and points
// the tensor at the mapped bytes (or at `staging`, see HasReadSlack, for
// inputs).
absl::Status Bind(::tflite::Interpreter& interpreter, const Edges* edges,
                  const std::vector<int>& tensors, absl::Span<const BufferBinding> bindings,
                  MemoryAccess access, std::vector<std::vector<uint8_t>>* staging,
                  TfliteExecutable::Mappings* mappings) {
  // Run has compared the number of bindings with `tensors`, and ResolveEdges made one tensor per
  // edge, so k is in range for both lists. Without bindings the loop does not touch `edges`, which
  // may then be null.
  for (size_t k = 0; k < bindings.size(); ++k) {
    const ExecutableEdgeDef* edge = edges->Get(k);
    TfLiteTensor* tensor = interpreter.tensor(tensors[k]);
    // When binding k fails, tensors before k already point at mappings that are about to be
    // released. No invoke follows in that run, and the next one binds them again before it
    // invokes.
    TOLVANE_RETURN_IF_ERROR(ValidateArray(edge, bindings[k].attr, *tensor));
    TOLVANE_ASSIGN_OR_RETURN(MappedMemory<uint8_t> mapping,
                             bindings[k].buffer->MapMemory<uint8_t>(access));
    if (mapping.byte_length() < tensor->bytes) {
      return absl::OutOfRangeError(absl::StrCat("Buffer bound to ", EdgeName(edge), " holds ",
                                                mapping.byte_length(), " bytes; the tensor needs ",
                                                tensor->bytes));
    }
    char* data = reinterpret_cast<char*>(mapping.data());
    // Outputs come with null `staging` and are written straight into the mapped range, as a copy
    // would have to be carried back after the run.
    if (staging != nullptr && !HasReadSlack(mapping)) {
      std::vector<uint8_t>& copy = (*staging)[k];
      // A 16 byte tensor gets 32 bytes here. The vector belongs to the variant, so it outlives the
      // invoke and a later run can reuse its storage. Just the tensor's bytes are copied, since
      // the source may end there.
      copy.resize(tensor->bytes + kReadSlack);
      std::memcpy(copy.data(), data, tensor->bytes);
      data = reinterpret_cast<char*>(copy.data());
    }
    // The tensor gives up memory it owns before its pointer is overwritten. kTfLiteCustom then
    // tells the runtime that the caller provides the data, so it neither plans arena space for the
    // tensor nor frees the buffer.
    TfLiteTensorDataFree(tensor);
    tensor->allocation_type = kTfLiteCustom;
    tensor->data.raw = data;
    // Keeps the memory mapped until the caller drops the list. On the early returns above, the
    // local mapping is released right away.
    mappings->push_back(std::move(mapping));
  }
  return absl::OkStatus();
}

}  // namespace

bool ConvertDataType(TfLiteType type, DataType* out) {
  switch (type) {
    case kTfLiteBool:
      *out = DataType::kBool;
      return true;
    case kTfLiteUInt8:
      *out = DataType::kUint8;
      return true;
    case kTfLiteInt16:
      *out = DataType::kInt16;
      return true;
    case kTfLiteInt32:
      *out = DataType::kInt32;
      return true;
    case kTfLiteFloat32:
      *out = DataType::kFloat32;
      return true;
    default:
      return false;
  }
}

bool ConvertDataType(DataType type, TfLiteType* out) {
  switch (type) {
    case DataType::kBool:
      *out = kTfLiteBool;
      return true;
    case DataType::kUint8:
      *out = kTfLiteUInt8;
      return true;
    case DataType::kInt16:
      *out = kTfLiteInt16;
      return true;
    case DataType::kInt32:
      *out = kTfLiteInt32;
      return true;
    case DataType::kFloat32:
      *out = kTfLiteFloat32;
      return true;
  }
  return false;
}

absl::StatusOr<Shape> ConvertShape(const TfLiteIntArray* dims) {
  // Without this check IntArray would turn null into an empty span, and missing dimensions would
  // pass for a scalar.
  if (dims == nullptr) return absl::InvalidArgumentError("No tensor dimensions");
  return Shape::FromSizes(IntArray(dims));
}

bool AreTfLiteShapesEqual(const Shape& shape, const TfLiteIntArray* dims) {
  if (dims == nullptr || dims->size != shape.rank) return false;
  for (int i = 0; i < shape.rank; ++i) {
    // Two unknown sizes are unequal too, as -1 against -1 says nothing about the real sizes. With
    // rank 0 the loop is skipped and the shapes are equal.
    if (shape[i] == -1 || dims->data[i] == -1 || shape[i] != dims->data[i]) return false;
  }
  return true;
}

TfliteExecutable::TfliteExecutable(DeviceDriver* driver, std::unique_ptr<ExecutableFile> file)
    : DeviceExecutable(driver, std::move(file)) {}

TfliteExecutable::~TfliteExecutable() {
  // Waits for a run that still holds the lock. Inside a variant the interpreter is destroyed
  // before the model it reads, because it is declared after it. The file was handed to the base
  // class, which is destroyed after this body.
  absl::MutexLock lock(&mutex_);
  while (!loaded_variants_.empty()) loaded_variants_.pop_back();
}

absl::StatusOr<std::unique_ptr<TfliteExecutable>> TfliteExecutable::Create(
    DeviceDriver* driver, std::unique_ptr<ExecutableFile> file,
    const ::tflite::OpResolver& op_resolver, int tflite_kernel_threads) {
  std::unique_ptr<TfliteExecutable> executable(new TfliteExecutable(driver, std::move(file)));
  TOLVANE_RETURN_IF_ERROR(executable->LoadModel(op_resolver, tflite_kernel_threads));
  return executable;
}

std::string TfliteExecutable::name() const {
  return def()->name() != nullptr ? def()->name()->str() : std::string();
}

absl::Status TfliteExecutable::LoadModel(const ::tflite::OpResolver& op_resolver,
                                         int tflite_kernel_threads) {
  absl::MutexLock lock(&mutex_);
  // Starts at 1, so variant 0 is read just when there is another to compare with it. This runs
  // before a blob is opened, so differing counts are reported ahead of a broken model.
  for (size_t i = 1; i < variants().size(); ++i) {
    const DeviceExecutable::Variant& first = variants()[0];
    const DeviceExecutable::Variant& variant = variants()[i];
    if (variant.input_attrs.size() != first.input_attrs.size() ||
        variant.output_attrs.size() != first.output_attrs.size()) {
      return absl::InvalidArgumentError(
          absl::StrCat("Variant ", i, " of ", name(), " has ", variant.input_attrs.size(),
                       " input and ", variant.output_attrs.size(), " output edges; variant 0 has ",
                       first.input_attrs.size(), " and ", first.output_attrs.size()));
    }
  }
  loaded_variants_.reserve(variants().size());
  for (size_t i = 0; i < variants().size(); ++i) {
    TOLVANE_ASSIGN_OR_RETURN(
        LoadedVariant loaded,
        LoadModelVariant(static_cast<int>(i), op_resolver, tflite_kernel_threads));
    // The position in this list is the variant number that Run looks up, so nothing may be skipped
    // or reordered.
    loaded_variants_.push_back(std::move(loaded));
  }
  return absl::OkStatus();
}

// An early return drops what was built so far. The order of the steps matters: the structure check
// comes before the builder reads the model, shared constants are attached before allocation so
// that they take no arena space, and edges are resolved after it.
absl::StatusOr<TfliteExecutable::LoadedVariant> TfliteExecutable::LoadModelVariant(
    int index, const ::tflite::OpResolver& op_resolver, int tflite_kernel_threads) {
  const ExecutableVariantDef* variant = variants()[index].def;
  const ExecutableBinaryBlob* blob = variant->blob();
  if (blob == nullptr) {
    return absl::InvalidArgumentError(absl::StrCat("No binary blob present for ", name()));
  }
  const std::string format = blob->format() != nullptr ? blob->format()->str() : std::string();
  if (format != kTfliteFormat) {
    return absl::InvalidArgumentError(absl::StrCat("Unsupported executable format '", format,
                                                   "'; only tflite_flatbuffer is supported"));
  }
  if (blob->data() == nullptr) {
    return absl::InvalidArgumentError(absl::StrCat("No binary blob present for ", name()));
  }

  LoadedVariant loaded;
  loaded.model = ::tflite::FlatBufferModel::VerifyAndBuildFromBuffer(
      reinterpret_cast<const char*>(blob->data()->data()), blob->data()->size());
  if (loaded.model == nullptr) {
    return absl::InvalidArgumentError(absl::StrCat("Unable to load model flatbuffer for ", name()));
  }
  if (absl::Status structure = CheckModelStructure(*loaded.model->GetModel(), blob->data()->size());
      !structure.ok()) {
    return absl::InvalidArgumentError(
        absl::StrCat("Unable to load model flatbuffer for ", name(), ": ", structure.message()));
  }
  // Tensors that buffer references alias to shared constants (below) take
  // none of the budget once allocated, and each can need no more than the
  // buffer it is given: the model's shapes may need that much more.
  int64_t aliased = 0;
  if (variant->buffer_refs() != nullptr && def()->buffers() != nullptr) {
    for (const ExecutableVariantBufferRefDef* ref : *variant->buffer_refs()) {
      // References that name nothing are skipped here and refused in the second loop below. A
      // buffer counts once per reference: two references to the same 16 bytes raise the limit by
      // 32, as two tensors are declared for them.
      const int buffer_index = ref->buffer_index();
      if (buffer_index >= 0 && static_cast<size_t>(buffer_index) < def()->buffers()->size() &&
          def()->buffers()->Get(buffer_index)->data() != nullptr) {
        aliased += def()->buffers()->Get(buffer_index)->data()->size();
      }
    }
  }
  if (absl::Status declared =
          CheckDeclaredTensorBytes(*loaded.model->GetModel(), kMaxWorkspaceBytes + aliased);
      !declared.ok()) {
    return absl::InvalidArgumentError(
        absl::StrCat("Unable to load model flatbuffer for ", name(), ": ", declared.message()));
  }
  // The builder accepts a custom operator that the resolver does not know; such a model fails at
  // allocation instead.
  if (::tflite::InterpreterBuilder(*loaded.model, op_resolver)(&loaded.interpreter) != kTfLiteOk ||
      loaded.interpreter == nullptr) {
    return absl::InvalidArgumentError(
        absl::StrCat("Failed to initialize interpreter for ", name()));
  }
  ::tflite::Interpreter& interpreter = *loaded.interpreter;

  const auto* buffers = def()->buffers();
  if (variant->buffer_refs() != nullptr) {
    for (const ExecutableVariantBufferRefDef* ref : *variant->buffer_refs()) {
      const int buffer_index = ref->buffer_index();
      const int tensor_index = ref->tensor_index();
      if (buffers == nullptr || buffer_index < 0 ||
          static_cast<size_t>(buffer_index) >= buffers->size() ||
          buffers->Get(buffer_index)->data() == nullptr) {
        return absl::InvalidArgumentError(
            absl::StrCat("Buffer reference of ", name(), " names no constant data (buffer ",
                         buffer_index, " of ", buffers == nullptr ? 0 : buffers->size(), ")"));
      }
      if (tensor_index < 0 || static_cast<size_t>(tensor_index) >= interpreter.tensors_size()) {
        return absl::InvalidArgumentError(absl::StrCat("Buffer reference of ", name(),
                                                       " names no tensor (", tensor_index, " of ",
                                                       interpreter.tensors_size(), ")"));
      }
      // Has to come before the tensor is pointed at the shared bytes: other variants may read the
      // same entry, and a write would change their constants too.
      if (IsWritten(interpreter, tensor_index)) {
        return absl::InvalidArgumentError(absl::StrCat("Buffer reference of ", name(),
                                                       " names tensor ", tensor_index,
                                                       ", which the graph writes"));
      }
      const TfLiteTensor* tensor = interpreter.tensor(tensor_index);
      const flatbuffers::Vector<uint8_t>* data = buffers->Get(buffer_index)->data();
      // Type, name, dimensions and parameters are passed back as they are, so what changes is
      // where the data lives. The runtime compares sizes: 3 bytes for a tensor of four floats fail
      // here.
      const std::vector<int> dims(IntArray(tensor->dims).begin(), IntArray(tensor->dims).end());
      if (interpreter.SetTensorParametersReadOnly(
              tensor_index, tensor->type, tensor->name, dims, tensor->params,
              reinterpret_cast<const char*>(data->data()), data->size(), nullptr) != kTfLiteOk) {
        return absl::InternalError("Failed to alias internal tensor buffer to shared data");
      }
    }
  }

  // What the model's tensors ask for is bounded before it is allocated: a
  // malformed model must not be able to claim the machine's memory.
  if (!AllocateTensorsWithinBudget(interpreter, kMaxWorkspaceBytes).ok()) {
    // Stands for whatever made allocation fail, so an operator without a kernel is reported with
    // this status just like one that asks for too much.
    return absl::ResourceExhaustedError(
        absl::StrCat("Interpreter failed to allocate workspace memory for ", name()));
  }
  TOLVANE_ASSIGN_OR_RETURN(
      loaded.input_tensors,
      ResolveEdges(interpreter, variant->inputs(), interpreter.inputs(), "input", name()));
  TOLVANE_ASSIGN_OR_RETURN(
      loaded.output_tensors,
      ResolveEdges(interpreter, variant->outputs(), interpreter.outputs(), "output", name()));
  // One empty vector per input edge, because Bind indexes this list by binding; storage is taken
  // when an input first needs a copy.
  loaded.input_staging.resize(loaded.input_tensors.size());
  VLOG(1) << "Using " << tflite_kernel_threads << " inference kernel threads";
  interpreter.SetNumThreads(tflite_kernel_threads);
  return loaded;
}

absl::Status TfliteExecutable::BindInputs(LoadedVariant& variant,
                                          const DeviceQueue::DispatchRequest& request,
                                          Mappings* mappings) {
  return Bind(*variant.interpreter, variants()[request.variant].def->inputs(),
              variant.input_tensors, request.input_buffers, MemoryAccess::kRead,
              &variant.input_staging, mappings);
}

absl::Status TfliteExecutable::BindOutputs(LoadedVariant& variant,
                                           const DeviceQueue::DispatchRequest& request,
                                           Mappings* mappings) {
  return Bind(*variant.interpreter, variants()[request.variant].def->outputs(),
              variant.output_tensors, request.output_buffers, MemoryAccess::kDiscardWrite, nullptr,
              mappings);
}

absl::Status TfliteExecutable::Run(const DeviceQueue::DispatchRequest& request) {
  absl::MutexLock lock(&mutex_);
  if (request.variant < 0 || static_cast<size_t>(request.variant) >= loaded_variants_.size()) {
    return absl::InvalidArgumentError(absl::StrCat("Dispatch of variant ", request.variant, " of ",
                                                   name(), " with ", loaded_variants_.size(),
                                                   " variants"));
  }
  LoadedVariant& variant = loaded_variants_[request.variant];
  // Bind relies on these counts when it indexes by binding, so they are compared before anything
  // is mapped.
  if (request.input_buffers.size() != variant.input_tensors.size() ||
      request.output_buffers.size() != variant.output_tensors.size()) {
    return absl::InvalidArgumentError(
        absl::StrCat("Dispatch binds ", request.input_buffers.size(), " inputs and ",
                     request.output_buffers.size(), " outputs to a variant with ",
                     variant.input_tensors.size(), " and ", variant.output_tensors.size()));
  }
  // Released before the lock: the interpreter's tensors point into them only
  // during the run.
  Mappings mappings;
  mappings.reserve(request.input_buffers.size() + request.output_buffers.size());
  TOLVANE_RETURN_IF_ERROR(BindInputs(variant, request, &mappings));
  TOLVANE_RETURN_IF_ERROR(BindOutputs(variant, request, &mappings));
  // Comes after binding, so a retired variant still reports a faulty binding with its own error
  // before it answers as a failed inference.
  if (variant.retired) return absl::InternalError("Inference failed");
  // The budget applies again here because operators can size tensors from input values, which are
  // unknown at load.
  const absl::Status status = InvokeWithinBudget(*variant.interpreter, kMaxWorkspaceBytes);
  // Going past the budget is the one failure that retires the variant; after others the next
  // request is tried as usual.
  if (absl::IsResourceExhausted(status)) {
    VLOG(1) << "Variant " << request.variant << " of " << name()
            << " sized its tensors past the budget; it runs no more";
    variant.retired = true;
  }
  if (!status.ok()) return absl::InternalError("Inference failed");
  return absl::OkStatus();
}

}  // namespace tflite
}  // namespace driver
}  // namespace inference
}  // namespace device
}  // namespace tolvane
