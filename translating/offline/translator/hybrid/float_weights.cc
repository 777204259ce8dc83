/*
 * Rewrites a model so that constants read through dequantize operators are stored as float32 in
 * the model itself. A cheap scan of the packed model decides whether anything is worth unpacking;
 * the unpacked form is then edited in two passes, first replacing operators by float buffers, then
 * emptying the constants that lost their last reader. The result is packed again into bytes the
 * new model owns, verified and structure-checked. A constant that cannot be converted keeps its
 * operator, and when none can be, the given model itself is returned.
 */
#include "translating/offline/translator/hybrid/float_weights.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "absl/status/status.h"
#include "flatbuffers/flatbuffers.h"
#include "glog/logging.h"
#include "tensorflow/lite/allocation.h"
#include "tensorflow/lite/delegates/xnnpack/quantization_util.h"
#include "tensorflow/lite/kernels/internal/types.h"
#include "tensorflow/lite/schema/schema_generated.h"
#include "tensorflow/lite/stderr_reporter.h"
#include "tolvane/device/inference/driver/tflite/model_structure.h"

namespace translating {
namespace offline {
namespace translator {
namespace hybrid {

namespace {

// The bytes of a model built here, owned by the model built over them.
class OwnedAllocation : public tflite::Allocation {
 public:
  // The model keeps pointers into these bytes. Moving a DetachedBuffer hands over its heap block
  // without copying it, so base() is the block the builder released.
  explicit OwnedAllocation(flatbuffers::DetachedBuffer bytes)
      : tflite::Allocation(tflite::DefaultErrorReporter(), tflite::Allocation::Type::kMemory),
        bytes_(std::move(bytes)) {}
  const void* base() const override { return bytes_.data(); }
  size_t bytes() const override { return bytes_.size(); }
  bool valid() const override { return bytes_.data() != nullptr; }

 private:
  flatbuffers::DetachedBuffer bytes_;
};

// An operator code is stored in two fields, and older files fill only the deprecated one.
// DEQUANTIZE is 6: such a file holds 6 there and 0 in builtin_code, and the larger of the two
// gives 6.
tflite::BuiltinOperator BuiltinCode(const tflite::OperatorCodeT& code) {
  return std::max(code.builtin_code,
                  static_cast<tflite::BuiltinOperator>(code.deprecated_builtin_code));
}

bool Contains(const std::vector<int32_t>& list, int32_t value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// The number of elements of a fully known shape, or -1.
int64_t Elements(const std::vector<int32_t>& shape) {
  const int64_t n =
      tolvane::device::inference::driver::tflite::ElementCount(shape.data(), shape.size());
  // The cap keeps later byte counts far from overflow: 2^40 elements times 4 bytes is 2^42.
  return n > (int64_t{1} << 40) ? -1 : n;
}

// The float32 values of the constant `in` (data `bytes`), or an empty
// vector when it is not one this file turns into floats.
std::vector<float> FloatValues(const tflite::TensorT& in, const std::vector<uint8_t>& bytes) {
  const int64_t n = Elements(in.shape);
  // An empty result means "not taken", so a constant without elements also keeps its operator. The
  // data of a sparse tensor is not laid out one value per element, which the size checks below
  // rely on.
  if (n <= 0 || in.sparsity != nullptr) return {};
  std::vector<float> out;
  if (in.type == tflite::TensorType_FLOAT16) {
    if (bytes.size() != static_cast<size_t>(n) * sizeof(uint16_t)) return {};
    std::vector<uint16_t> halves(static_cast<size_t>(n));
    // Copied rather than cast, since a byte vector does not promise the alignment of uint16_t. The
    // size check above keeps the copy within halves.
    std::memcpy(halves.data(), bytes.data(), bytes.size());
    out.resize(static_cast<size_t>(n));
    tflite::xnnpack::DequantizeFloat16(halves.data(), out.data(), out.size());
    return out;
  }
  if (in.type != tflite::TensorType_INT8 || bytes.size() != static_cast<size_t>(n)) return {};
  const tflite::QuantizationParametersT* q = in.quantization.get();
  // As the interpreter reads a tensor's quantization: scales with a zero
  // point each, one for the tensor or one per index of its quantized
  // dimension.
  if (q == nullptr || q->details.type != tflite::QuantizationDetails_NONE || q->scale.empty() ||
      q->zero_point.size() != q->scale.size()) {
    return {};
  }
  const tflite::RuntimeShape shape(static_cast<int>(in.shape.size()), in.shape.data());
  const auto* values = reinterpret_cast<const int8_t*>(bytes.data());
  out.resize(static_cast<size_t>(n));
  if (q->scale.size() == 1) {
    // The schema stores zero points as 64-bit values while the conversion takes 32-bit ones; a
    // value that would be cut short leaves the constant as it is.
    if (q->zero_point[0] < INT32_MIN || q->zero_point[0] > INT32_MAX) return {};
    tflite::xnnpack::DequantizeInt8(values, out.data(), shape,
                                    static_cast<int32_t>(q->zero_point[0]), q->scale[0]);
    return out;
  }
  const int32_t axis = q->quantized_dimension;
  // There must be one scale per index of the axis: a {64, 128} matrix on axis 0 needs 64. A {2, 3}
  // constant with 3 scales on axis 0 is refused here and keeps its operator.
  if (axis < 0 || axis >= static_cast<int32_t>(in.shape.size()) ||
      static_cast<size_t>(in.shape[axis]) != q->scale.size()) {
    return {};
  }
  std::vector<int32_t> zero_points;
  for (int64_t z : q->zero_point) {
    if (z < INT32_MIN || z > INT32_MAX) return {};
    zero_points.push_back(static_cast<int32_t>(z));
  }
  tflite::xnnpack::PerChannelDequantizeInt8(values, out.data(), shape, zero_points.data(),
                                            q->scale.data(), axis);
  return out;
}

// A constant read by a dequantize operator that was left out: emptied once
// no other tensor shares its buffer and nothing reads it.
struct Emptied {
  tflite::SubGraphT* subgraph;
  int32_t tensor;
};

// Subgraph inputs and outputs count as uses, and so do operator outputs. The answer depends on the
// operators currently in the subgraph, so the dequantize operators left out must be gone before
// this is asked.
bool ReadByAnOperator(const tflite::SubGraphT& subgraph, int32_t tensor) {
  for (const auto& op : subgraph.operators) {
    if (Contains(op->inputs, tensor) || Contains(op->outputs, tensor) ||
        Contains(op->intermediates, tensor)) {
      return true;
    }
  }
  return Contains(subgraph.inputs, tensor) || Contains(subgraph.outputs, tensor);
}

// Bytes of floats a model may gain here: far below what one flatbuffer can
// hold (2 GiB).
constexpr size_t kMaxFloatBytes = size_t{1} << 30;

// Turns the model's constants into floats; false when nothing was taken.
bool TakeDequantizedConstants(tflite::ModelT* model) {
  std::vector<Emptied> emptied;
  // Runs over all subgraphs, so the limit holds for the model as a whole.
  size_t added = 0;
  for (const auto& subgraph : model->subgraphs) {
    std::vector<std::unique_ptr<tflite::OperatorT>> kept;
    const int32_t tensors = static_cast<int32_t>(subgraph->tensors.size());
    // Counted before the loop below moves operators away. A count of 1 for a dequantize output
    // means that this operator is its sole writer; negative indices, which stand for absent
    // tensors, are skipped.
    std::vector<int> writers(subgraph->tensors.size());
    for (const auto& op : subgraph->operators) {
      for (int32_t t : op->outputs) {
        if (t >= 0 && t < tensors) ++writers[t];
      }
    }
    for (auto& op : subgraph->operators) {
      const bool dequantize =
          op->opcode_index < model->operator_codes.size() &&
          BuiltinCode(*model->operator_codes[op->opcode_index]) ==
              tflite::BuiltinOperator_DEQUANTIZE &&
          op->inputs.size() == 1 && op->outputs.size() == 1 && op->inputs[0] >= 0 &&
          op->inputs[0] < tensors && op->outputs[0] >= 0 && op->outputs[0] < tensors;
      std::vector<float> values;
      tflite::TensorT* out = nullptr;
      if (dequantize) {
        const tflite::TensorT& in = *subgraph->tensors[op->inputs[0]];
        out = subgraph->tensors[op->outputs[0]].get();
        // Buffer 0 is the schema's empty buffer, and a nonzero offset marks data kept outside the
        // buffer's own vector.
        const bool constant = in.buffer > 0 && in.buffer < model->buffers.size() &&
                              model->buffers[in.buffer]->offset == 0 &&
                              !model->buffers[in.buffer]->data.empty();
        if (constant && out->type == tflite::TensorType_FLOAT32 &&
            !out->is_variable && writers[op->outputs[0]] == 1 &&
            !Contains(subgraph->inputs, op->outputs[0]) &&
            !Contains(subgraph->outputs, op->outputs[0]) &&
            (out->buffer >= model->buffers.size() || model->buffers[out->buffer]->data.empty())) {
          const int64_t n = Elements(in.shape);
          // Tested before any float is computed: a {64, 128} matrix asks for 8192 * 4 = 32768
          // bytes. A constant that would pass the limit is skipped, yet a smaller one after it may
          // still fit.
          if (n > 0 && added + static_cast<size_t>(n) * sizeof(float) <= kMaxFloatBytes) {
            values = FloatValues(in, model->buffers[in.buffer]->data);
          }
        }
      }
      // Operators that stay are moved over in their old order, which is their execution order.
      if (values.empty()) {
        kept.push_back(std::move(op));
        continue;
      }
      auto buffer = std::make_unique<tflite::BufferT>();
      buffer->data.resize(values.size() * sizeof(float));
      added += buffer->data.size();
      std::memcpy(buffer->data.data(), values.data(), buffer->data.size());
      // The operator gives its output the input's shape, whatever the model
      // declares.
      out->shape = subgraph->tensors[op->inputs[0]]->shape;
      out->shape_signature.clear();
      // The index is read before the push, so with 5 buffers the new one is number 5. Appending
      // leaves the buffer indices of other tensors valid.
      out->buffer = static_cast<uint32_t>(model->buffers.size());
      model->buffers.push_back(std::move(buffer));
      // A constant read by two dequantize operators is listed twice; the set built below drops the
      // repeat.
      emptied.push_back({subgraph.get(), op->inputs[0]});
    }
    subgraph->operators = std::move(kept);
  }
  if (emptied.empty()) return false;

  // A constant that is read no more is emptied (int8 with no elements, no
  // quantization) when every tensor holding its buffer is.
  std::set<std::pair<const tflite::SubGraphT*, int32_t>> unread;
  for (const Emptied& e : emptied) {
    if (!ReadByAnOperator(*e.subgraph, e.tensor)) unread.insert({e.subgraph, e.tensor});
  }
  // Buffers held by at least one tensor that is not unread. If an int8 matrix is dequantized
  // through one tensor and read directly through another over the same buffer, the second puts the
  // buffer here and the bytes stay.
  std::set<uint32_t> shared;
  for (const auto& subgraph : model->subgraphs) {
    for (size_t t = 0; t < subgraph->tensors.size(); ++t) {
      if (unread.count({subgraph.get(), static_cast<int32_t>(t)}) == 0) {
        shared.insert(subgraph->tensors[t]->buffer);
      }
    }
  }
  for (const auto& [subgraph, index] : unread) {
    tflite::TensorT& tensor = *subgraph->tensors[index];
    if (shared.count(tensor.buffer) != 0) continue;
    model->buffers[tensor.buffer]->data.clear();
    model->buffers[tensor.buffer]->data.shrink_to_fit();
    // The tensor keeps its place in the list, since removing it would shift the indices of those
    // after it.
    tensor.shape = {0};
    tensor.shape_signature.clear();
    tensor.quantization.reset();
  }
  return true;
}

// Whether a dequantize operator of the checked `model` reads a constant:
// only such a model has anything to take, and only it is unpacked.
bool DequantizesAConstant(const tflite::Model& model) {
  for (const tflite::SubGraph* subgraph : *model.subgraphs()) {
    for (const tflite::Operator* op : *subgraph->operators()) {
      const tflite::OperatorCode& code = *model.operator_codes()->Get(op->opcode_index());
      if (std::max(code.builtin_code(), static_cast<tflite::BuiltinOperator>(
                                            code.deprecated_builtin_code())) !=
              tflite::BuiltinOperator_DEQUANTIZE ||
          op->inputs()->size() != 1 || op->inputs()->Get(0) < 0) {
        continue;
      }
      const tflite::Tensor& in = *subgraph->tensors()->Get(op->inputs()->Get(0));
      const tflite::Buffer& buffer = *model.buffers()->Get(in.buffer());
      if (buffer.data() != nullptr && buffer.data()->size() > 0) return true;
    }
  }
  return false;
}

}  // namespace

absl::StatusOr<std::unique_ptr<tflite::FlatBufferModel>> WithFloatWeights(
    std::unique_ptr<tflite::FlatBufferModel> model) {
  if (!DequantizesAConstant(*model->GetModel())) return model;
  std::unique_ptr<tflite::ModelT> unpacked(model->GetModel()->UnPack());
  if (!TakeDequantizedConstants(unpacked.get())) return model;

  flatbuffers::FlatBufferBuilder builder;
  // The identifier must be written, as the verification below looks for it.
  builder.Finish(tflite::Model::Pack(builder, unpacked.get()), tflite::ModelIdentifier());
  // The packed bytes are a full copy, so the unpacked model is freed before the new one is built.
  unpacked.reset();
  auto allocation = std::make_unique<OwnedAllocation>(builder.Release());
  // Read now, because the allocation is moved away in the next statement.
  const size_t size = allocation->bytes();
  std::unique_ptr<tflite::FlatBufferModel> floats =
      tflite::FlatBufferModel::VerifyAndBuildFromAllocation(std::move(allocation));
  if (floats == nullptr) {
    return absl::InternalError("The model with float weights could not be built");
  }
  absl::Status structure =
      tolvane::device::inference::driver::tflite::CheckModelStructure(*floats->GetModel(), size);
  if (!structure.ok()) return structure;
  // The given model is still alive here and is released on return; the new one shares no bytes
  // with it.
  VLOG(1) << "Model of " << model->allocation()->bytes() << " bytes holds its weights as floats in "
          << size << " bytes";
  return floats;
}

}  // namespace hybrid
}  // namespace translator
}  // namespace offline
}  // namespace translating
