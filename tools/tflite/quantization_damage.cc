/*
 * Makes broken variants of a serialized TensorFlow Lite model, either one named damage at a time
 * or drawn from a random generator. The bytes are unpacked into an object tree, changed there and
 * packed again, so the caller's model is left as it was. Random functions draw straight from the
 * caller's generator, so the same generator state and model give the same damage, and `what`
 * receives a description of it. The targets are mainly dequantize operators whose int8 constant
 * input has one scale per row, along with other quantized tensors; retyping can hit any tensor.
 */
#include "tools/tflite/quantization_damage.h"

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <memory>
#include <utility>

#include "absl/strings/str_cat.h"

namespace tools {

namespace {

using tflite::ModelT;
using tflite::OperatorT;
using tflite::SubGraphT;
using tflite::TensorT;

// The operator code may sit in either of two fields. Older files fill only the 8-bit one and leave
// the newer at 0, so the larger of the two is the real code: 0 and 6 give 6, the dequantize
// operator. An index past the code table counts as no match.
bool IsDequantize(const ModelT& model, const OperatorT& op) {
  if (op.opcode_index >= model.operator_codes.size()) return false;
  const tflite::OperatorCodeT& code = *model.operator_codes[op.opcode_index];
  return std::max(code.builtin_code,
                  static_cast<tflite::BuiltinOperator>(code.deprecated_builtin_code)) ==
         tflite::BuiltinOperator_DEQUANTIZE;
}

// The builder owns the finished bytes and frees them on return, so they are copied out.
std::vector<uint8_t> Packed(const ModelT& model) {
  flatbuffers::FlatBufferBuilder fbb;
  tflite::FinishModelBuffer(fbb, tflite::Model::Pack(fbb, &model));
  return std::vector<uint8_t>(fbb.GetBufferPointer(), fbb.GetBufferPointer() + fbb.GetSize());
}

// In and Out check nothing: the operator must have a first input or output, and its index must lie
// within the graph's tensors. DamageDequantize tests this before each use.
TensorT& In(SubGraphT& graph, OperatorT& op) { return *graph.tensors[op.inputs[0]]; }
TensorT& Out(SubGraphT& graph, OperatorT& op) { return *graph.tensors[op.outputs[0]]; }

// Creates empty parameters when the tensor has none, so callers can change fields at once. The
// reference dies when tensor.quantization is reset.
tflite::QuantizationParametersT& Quantization(TensorT& tensor) {
  if (tensor.quantization == nullptr) {
    tensor.quantization = std::make_unique<tflite::QuantizationParametersT>();
  }
  return *tensor.quantization;
}

// A new buffer of `bytes` for `tensor`.
void GiveBuffer(ModelT& model, TensorT& tensor, std::vector<uint8_t> bytes) {
  // Tensors may share a buffer, so the data is replaced by pointing this tensor at a new one. The
  // old buffer stays in the model and other indices remain valid.
  auto buffer = std::make_unique<tflite::BufferT>();
  buffer->data = std::move(bytes);
  tensor.buffer = static_cast<uint32_t>(model.buffers.size());
  model.buffers.push_back(std::move(buffer));
}

// Whether `op` of `graph` dequantizes an int8 constant quantized per row.
bool DequantizesRows(const ModelT& model, const SubGraphT& graph, const OperatorT& op) {
  // The negative test has to come before the cast to size_t, which would turn -1 into a huge
  // index.
  if (!IsDequantize(model, op) || op.inputs.size() != 1 || op.outputs.size() != 1 ||
      op.inputs[0] < 0 || static_cast<size_t>(op.inputs[0]) >= graph.tensors.size()) {
    return false;
  }
  const TensorT& in = *graph.tensors[op.inputs[0]];
  // More than one scale means quantized per row, so a tensor with a single scale does not count. A
  // buffer with bytes in it marks a constant, since tensors computed at run time have none.
  return in.type == tflite::TensorType_INT8 && in.quantization != nullptr &&
         in.quantization->scale.size() > 1 && in.buffer < model.buffers.size() &&
         !model.buffers[in.buffer]->data.empty();
}

template <typename T>
T Pick(std::mt19937* random, std::initializer_list<T> values) {
  // The list must not be empty, as its size is the divisor. A value listed twice would be drawn
  // twice as often.
  return *(values.begin() + (*random)() % values.size());
}

int32_t Below(std::mt19937* random, size_t n) {
  // For n = 0 this returns 0 without drawing, so the result is an index only if n is above 0.
  // Callers that index with it check for empty lists first or know there is an element.
  return n == 0 ? 0 : static_cast<int32_t>((*random)() % n);
}

// A known type drawn by `random`.
tflite::TensorType AnyType(std::mt19937* random) {
  const std::vector<tflite::TensorType>& types = KnownTensorTypes();
  return types[Below(random, types.size())];
}

// Draws one of seven changes. From {2, 3} they give {}, {6}, {1, 2, 3}, {3, 2}, {2}, one dimension
// doubled as in {4, 3}, or one replaced by -1, 0 or 1.
std::vector<int32_t> OtherShape(std::mt19937* random, const std::vector<int32_t>& shape) {
  int64_t elements = 1;
  for (int32_t d : shape) elements *= d;
  std::vector<int32_t> out = shape;
  switch ((*random)() % 7) {
    case 0:
      // The empty shape is a scalar, which holds one element.
      return {};
    case 1:
      return {static_cast<int32_t>(elements)};
    case 2:
      out.insert(out.begin(), 1);
      return out;
    case 3:
      std::reverse(out.begin(), out.end());
      return out;
    case 4:
      if (!out.empty()) out.pop_back();
      return out;
    case 5:
      if (!out.empty()) out[Below(random, out.size())] *= 2;
      return out;
    default:
      // The right side of an assignment is evaluated first, so the new value is drawn before the
      // position. Splitting this the other way round would change what a given seed produces.
      if (!out.empty()) out[Below(random, out.size())] = Pick(random, {-1, 0, 1});
      return out;
  }
}

// Damages the quantization fields, type, shape or data of `tensor`.
std::string DamageTensor(ModelT& model, TensorT& tensor, std::mt19937* random) {
  // A tensor damaged before may have lost its parameters. It gets empty ones here, so the cases
  // below can work on it again.
  tflite::QuantizationParametersT& q = Quantization(tensor);
  const size_t n = q.scale.size();
  switch ((*random)() % 13) {
    case 0:
      // This frees what `q` refers to, so nothing may touch `q` after it.
      tensor.quantization.reset();
      return "no quantization";
    case 1:
      q.scale.clear();
      return "no scales";
    case 2:
      q.zero_point.clear();
      return "no zero points";
    case 3: {
      // Sizes run from 0 to 2n + 1, so 4 scales can become anything from 0 to 9. Shrinking keeps
      // the first ones, and growing appends 0.01.
      const size_t size = Below(random, 2 * n + 2);
      q.scale.resize(size, 0.01f);
      return absl::StrCat(size, " scales");
    }
    case 4: {
      const size_t size = Below(random, 2 * n + 2);
      q.zero_point.resize(size, 0);
      return absl::StrCat(size, " zero points");
    }
    case 5: {
      const size_t size = Below(random, 2 * n + 2);
      // Both arrays get the same length, so they agree with each other while possibly disagreeing
      // with the number of rows.
      q.scale.resize(size, 0.01f);
      q.zero_point.resize(size, 0);
      return absl::StrCat(size, " scales and zero points");
    }
    case 6: {
      const int32_t rank = static_cast<int32_t>(tensor.shape.size());
      // For rank 2 the candidates 2 and 3 lie past the shape, 1 is its last dimension, and the
      // extremes test index arithmetic.
      q.quantized_dimension =
          Pick(random, {-1, std::numeric_limits<int32_t>::min(), rank, rank + 1, rank - 1, 1,
                        std::numeric_limits<int32_t>::max()});
      return absl::StrCat("quantized dimension ", q.quantized_dimension);
    }
    case 7: {
      // Ensures there is an element to overwrite, as an earlier damage may have emptied the array.
      // The zero points below get the same treatment.
      if (q.scale.empty()) q.scale.push_back(1.0f);
      const float value = Pick(
          random, {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                   -std::numeric_limits<float>::infinity(), 0.0f, -0.0f, -1.0f,
                   std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::max()});
      q.scale[Below(random, q.scale.size())] = value;
      return absl::StrCat("a scale of ", value);
    }
    case 8: {
      if (q.zero_point.empty()) q.zero_point.push_back(0);
      // 128 and -129 are the first values outside int8, and the 64-bit limits do not fit in 32
      // bits either. -1 lies within int8 and is merely a different offset.
      const int64_t value =
          Pick<int64_t>(random, {128, -129, 255, 256, -1, std::numeric_limits<int32_t>::max(),
                                 std::numeric_limits<int32_t>::min(),
                                 std::numeric_limits<int64_t>::max(),
                                 std::numeric_limits<int64_t>::min()});
      q.zero_point[Below(random, q.zero_point.size())] = value;
      return absl::StrCat("a zero point of ", value);
    }
    case 9: {
      tflite::CustomQuantizationT custom;
      custom.custom = {1, 2, 3};
      q.details.Set(std::move(custom));
      return "custom quantization details";
    }
    case 10:
      // Only the shape changes. The data and scales stay, so they may no longer match the number
      // of elements or rows.
      tensor.shape = OtherShape(random, tensor.shape);
      return absl::StrCat("shape of rank ", tensor.shape.size());
    case 11:
      tensor.type = AnyType(random);
      return absl::StrCat("type ", tflite::EnumNameTensorType(tensor.type));
    default:
      // The last of the 13 cases splits into three, so each of these data damages comes up about
      // once in 39 draws.
      switch ((*random)() % 3) {
        case 0:
          // By TensorFlow Lite convention buffer 0 is the empty one, so the tensor stops being a
          // constant.
          tensor.buffer = 0;
          return "no data";
        case 1:
          // A scalar with one byte of data is consistent for an int8 value, but the scales stay as
          // they were, possibly one per former row.
          tensor.shape = {};
          GiveBuffer(model, tensor, {1});
          return "one value";
        default:
          if (tensor.buffer < model.buffers.size()) {
            // Works on a copy, so other tensors that share the buffer keep all their data. An odd
            // size rounds down: 7 bytes leave 3.
            std::vector<uint8_t> half = model.buffers[tensor.buffer]->data;
            half.resize(half.size() / 2);
            GiveBuffer(model, tensor, std::move(half));
          }
          return "half its data";
      }
  }
}

// Damages the dequantize operator `op` of `graph`: its tensors, their types
// and shapes, or its operator code.
std::string DamageDequantize(ModelT& model, SubGraphT& graph, OperatorT& op,
                             std::mt19937* random) {
  // These are checked anew on each call, because the same operator can be drawn more than once and
  // an earlier damage may have removed its tensors or moved its code index.
  const size_t tensors = graph.tensors.size();
  const bool has_input = !op.inputs.empty() && op.inputs[0] >= 0 &&
                         static_cast<size_t>(op.inputs[0]) < tensors;
  const bool has_output = !op.outputs.empty() && op.outputs[0] >= 0 &&
                          static_cast<size_t>(op.outputs[0]) < tensors;
  const bool has_code = op.opcode_index < model.operator_codes.size();
  // Mostly a tensor of the graph, now and then one past it.
  auto any_tensor = [&] {
    // One draw in 16 returns the tensor count itself, the first index that is out of range.
    return (*random)() % 16 == 0 ? static_cast<int32_t>(tensors) : Below(random, tensors);
  };
  switch ((*random)() % 12) {
    case 0:
      if (!op.inputs.empty()) op.inputs[0] = any_tensor();
      return "another input";
    case 1:
      if (!op.outputs.empty()) op.outputs[0] = any_tensor();
      return "another output";
    case 2:
      switch ((*random)() % 3) {
        case 0:
          op.inputs.clear();
          return "no input";
        case 1:
          op.inputs.push_back(any_tensor());
          return "two inputs";
        default:
          // -1 is how TensorFlow Lite marks an optional input that is left out. The list keeps its
          // length, unlike in the case with no input.
          if (!op.inputs.empty()) op.inputs[0] = -1;
          return "an input left out";
      }
    case 3:
      if ((*random)() % 2 == 0) {
        op.outputs.clear();
        return "no output";
      }
      op.outputs.push_back(any_tensor());
      return "two outputs";
    case 4:
      // Reported when the operator has nothing left for this damage to act on; the model then
      // stays unchanged by this call.
      if (!has_output) return "nothing";
      Out(graph, op).type = AnyType(random);
      return absl::StrCat("output type ", tflite::EnumNameTensorType(Out(graph, op).type));
    case 5:
      if (!has_output || !has_input) return "nothing";
      // The new shape derives from the input's, so the two usually disagree: an input of {2, 3}
      // may get an output of {3, 2} or {6}.
      Out(graph, op).shape = OtherShape(random, In(graph, op).shape);
      return "output shape";
    case 6:
      // Adding 1 lets the draw reach the table's size, one past its last entry.
      op.opcode_index = static_cast<uint32_t>(Below(random, model.operator_codes.size() + 1));
      return absl::StrCat("operator code ", op.opcode_index);
    case 7: {
      if (!has_code) return "nothing";
      // The entry is shared by every operator with this index, so they all change their kind
      // together. The version damage below spreads the same way.
      tflite::OperatorCodeT& code = *model.operator_codes[op.opcode_index];
      const auto other = static_cast<tflite::BuiltinOperator>(
          Pick<int>(random, {tflite::BuiltinOperator_QUANTIZE, tflite::BuiltinOperator_DENSIFY,
                             tflite::BuiltinOperator_CAST, tflite::BuiltinOperator_FULLY_CONNECTED,
                             tflite::BuiltinOperator_GATHER, tflite::BuiltinOperator_RESHAPE,
                             static_cast<int>(Below(random, tflite::BuiltinOperator_MAX + 1))}));
      code.builtin_code = other;
      // Half the time the older field keeps its value, so the two fields can disagree. If it holds
      // 6 and the new code is 0, IsDequantize still sees a dequantize operator. The limit of 127
      // is the largest value the 8-bit field can hold.
      if ((*random)() % 2 == 0) {
        code.deprecated_builtin_code = static_cast<int8_t>(std::min<int>(other, 127));
      }
      return absl::StrCat("built-in code ", tflite::EnumNameBuiltinOperator(other));
    }
    case 8: {
      // Another operator of the graph turned into a dequantize operator.
      OperatorT& other = *graph.operators[Below(random, graph.operators.size())];
      other.opcode_index = op.opcode_index;
      // The options belonged to the operator's former kind, so they are dropped along with it.
      other.builtin_options.Reset();
      return "another operator dequantizing";
    }
    case 9:
      if ((*random)() % 2 == 0) {
        // Either the options that belong to the operator or those of a different kind, which do
        // not match its code.
        op.builtin_options.Set(tflite::DequantizeOptionsT());
      } else {
        op.builtin_options.Set(tflite::FullyConnectedOptionsT());
      }
      return "options";
    case 10:
      if (!has_code) return "nothing";
      model.operator_codes[op.opcode_index]->version = Pick(random, {0, 2, 1000});
      return "operator version";
    default:
      if (!has_input) return "nothing";
      // Its input's data: none, or another constant's.
      In(graph, op).buffer =
          (*random)() % 2 == 0 ? 0 : static_cast<uint32_t>(Below(random, model.buffers.size()));
      return "input data";
  }
}

// Gives one to three tensors of `model`, drawn by `random` from all its
// subgraphs, another known type; appends what it did to `what`.
void RetypeRandomly(ModelT& model, std::mt19937* random, std::string* what) {
  // One flat list gives each tensor about the same chance whatever its subgraph: one with 30 of 40
  // tensors is hit about three times in four. The pointers stay valid because retyping adds and
  // removes nothing.
  std::vector<std::pair<SubGraphT*, size_t>> tensors;
  for (const auto& graph : model.subgraphs) {
    for (size_t t = 0; t < graph->tensors.size(); ++t) tensors.push_back({graph.get(), t});
  }
  if (tensors.empty()) return;
  const int retypes = 1 + Below(random, 3);
  for (int i = 0; i < retypes; ++i) {
    // The same tensor may come up again. The second entry in `what` then starts from the type the
    // first one gave it.
    const auto [graph, index] = tensors[Below(random, tensors.size())];
    TensorT& tensor = *graph->tensors[index];
    const tflite::TensorType old_type = tensor.type;
    // Draws until the type differs, which ends because there is more than one known type.
    do {
      tensor.type = AnyType(random);
    } while (tensor.type == old_type);
    absl::StrAppend(what, what->empty() ? "" : "; ", tensor.name, ": type ",
                    tflite::EnumNameTensorType(old_type), " as ",
                    tflite::EnumNameTensorType(tensor.type));
  }
}

}  // namespace

const std::vector<tflite::TensorType>& KnownTensorTypes() {
  // Built once on first use and never freed, so the reference stays valid even while other statics
  // are destroyed at exit.
  static const auto* types = new std::vector<tflite::TensorType>(
      std::begin(tflite::EnumValuesTensorType()), std::end(tflite::EnumValuesTensorType()));
  return *types;
}

// Lists every single-type change, ordered by subgraph, tensor and type. With K known types, a
// tensor of a known type contributes K - 1 entries. The bytes are read in place without unpacking.
std::vector<Retype> AllRetypes(const std::vector<uint8_t>& model) {
  const tflite::Model* m = tflite::GetModel(model.data());
  std::vector<Retype> retypes;
  // A flatbuffer vector that was never written reads as null, so both levels are tested before
  // their size is taken.
  for (size_t g = 0; m->subgraphs() != nullptr && g < m->subgraphs()->size(); ++g) {
    const auto* tensors = m->subgraphs()->Get(g)->tensors();
    for (size_t t = 0; tensors != nullptr && t < tensors->size(); ++t) {
      for (tflite::TensorType type : KnownTensorTypes()) {
        if (type == tensors->Get(t)->type()) continue;
        retypes.push_back({static_cast<int>(g), static_cast<int>(t), type});
      }
    }
  }
  return retypes;
}

// `retype` must fit this model, as its indices are used unchecked. The old type is read from the
// bytes, so they have to be those from before the change.
std::string DescribeRetype(const std::vector<uint8_t>& model, const Retype& retype) {
  const tflite::Tensor& tensor =
      *tflite::GetModel(model.data())->subgraphs()->Get(retype.subgraph)->tensors()->Get(
          retype.tensor);
  return absl::StrCat(tensor.name() == nullptr ? "" : tensor.name()->str(), ": type ",
                      tflite::EnumNameTensorType(tensor.type()), " as ",
                      tflite::EnumNameTensorType(retype.type));
}

std::vector<uint8_t> WithRetype(const std::vector<uint8_t>& model, const Retype& retype,
                                std::string* what) {
  *what = DescribeRetype(model, retype);
  std::unique_ptr<ModelT> m = tflite::UnPackModel(model.data());
  // Shape, data and quantization stay as they are, so the stored bytes are now read as another
  // type.
  m->subgraphs[retype.subgraph]->tensors[retype.tensor]->type = retype.type;
  return Packed(*m);
}

// Draws one of three kinds: 0 damages the quantization, 1 changes tensor types, and 2 does both,
// in that order.
std::vector<uint8_t> RandomlyDamagedModel(const std::vector<uint8_t>& model,
                                          std::mt19937* random, std::string* what) {
  what->clear();
  const unsigned kind = (*random)() % 3;
  std::vector<uint8_t> damaged = model;
  if (kind != 1) {
    std::vector<uint8_t> quantization = RandomlyDamagedQuantization(model, random, what);
    // An empty result means the model has no quantized tensor. `damaged` then remains the plain
    // copy.
    if (!quantization.empty()) damaged = std::move(quantization);
    // `what` is still empty if there was no quantization to damage. Kind 0 then goes on to the
    // type change, so the result does not come back undamaged.
    if (kind == 0 && !what->empty()) return damaged;
  }
  std::unique_ptr<ModelT> m = tflite::UnPackModel(damaged.data());
  // Appends to `what`, so for kind 2 the text lists the quantization damages first.
  RetypeRandomly(*m, random, what);
  return Packed(*m);
}

// Each entry pairs a description with a function that changes one dequantize operator. The
// functions check nothing and count on an operator accepted by DequantizesRows: one valid input
// holding at least two scales, which is why indexing scale 0, scale 1 and the last is allowed.
const std::vector<QuantizationDamage>& RefusedQuantizationDamages() {
  static const auto* damages = new std::vector<QuantizationDamage>{
      {"no quantization parameters",
       [](ModelT&, SubGraphT& g, OperatorT& op) { In(g, op).quantization.reset(); }},
      {"an empty scale array",
       [](ModelT&, SubGraphT& g, OperatorT& op) { Quantization(In(g, op)).scale.clear(); }},
      {"no scales and no zero points",
       [](ModelT&, SubGraphT& g, OperatorT& op) {
         Quantization(In(g, op)).scale.clear();
         Quantization(In(g, op)).zero_point.clear();
       }},
      {"fewer scales and zero points than rows",
       [](ModelT&, SubGraphT& g, OperatorT& op) {
         tflite::QuantizationParametersT& q = Quantization(In(g, op));
         q.scale.resize(q.scale.size() / 2);
         // The scales are already halved here, so both arrays end up equally long: 4 rows keep 2
         // of each. Only the comparison with the row count can reveal the damage.
         q.zero_point.resize(q.scale.size());
       }},
      {"a zero point more than scales",
       [](ModelT&, SubGraphT& g, OperatorT& op) {
         // With 4 scales this leaves 5 zero points, so the two counts differ while the scales
         // still match the rows.
         Quantization(In(g, op)).zero_point.push_back(0);
       }},
      {"a quantized dimension past the shape",
       [](ModelT&, SubGraphT& g, OperatorT& op) {
         // Dimensions count from 0, so the rank itself is the first invalid one: 2 for a shape of
         // {4, 8}.
         Quantization(In(g, op)).quantized_dimension =
             static_cast<int32_t>(In(g, op).shape.size());
       }},
      {"a negative quantized dimension",
       [](ModelT&, SubGraphT& g, OperatorT& op) {
         Quantization(In(g, op)).quantized_dimension = -1;
       }},
      {"a scale that is not a number",
       [](ModelT&, SubGraphT& g, OperatorT& op) {
         Quantization(In(g, op)).scale[0] = std::numeric_limits<float>::quiet_NaN();
       }},
      {"an infinite scale",
       [](ModelT&, SubGraphT& g, OperatorT& op) {
         // Changes the second scale, so a check that looks only at the first one would miss it.
         // The zero scale below goes to the last row for the same effect.
         Quantization(In(g, op)).scale[1] = std::numeric_limits<float>::infinity();
       }},
      {"a zero scale",
       [](ModelT&, SubGraphT& g, OperatorT& op) { Quantization(In(g, op)).scale.back() = 0.0f; }},
      {"a negative scale",
       [](ModelT&, SubGraphT& g, OperatorT& op) {
         float& scale = Quantization(In(g, op)).scale[0];
         // Keeps the size of the scale and flips its sign, so the sign is all that is wrong.
         scale = -scale;
       }},
      {"a zero point outside int8",
       [](ModelT&, SubGraphT& g, OperatorT& op) {
         Quantization(In(g, op)).zero_point[0] = 128;
       }},
      {"one value quantized per row",
       [](ModelT& m, SubGraphT& g, OperatorT& op) {
         // Shape and data agree on a single value, leaving several scales for one element as the
         // only mismatch.
         In(g, op).shape.clear();
         GiveBuffer(m, In(g, op), {1});
       }},
      {"rows quantized per row that are no constant",
       [](ModelT&, SubGraphT& g, OperatorT& op) { In(g, op).buffer = 0; }},
      {"an input of booleans",
       [](ModelT&, SubGraphT& g, OperatorT& op) { In(g, op).type = tflite::TensorType_BOOL; }},
      {"a float16 output",
       [](ModelT&, SubGraphT& g, OperatorT& op) {
         Out(g, op).type = tflite::TensorType_FLOAT16;
       }},
  };
  return *damages;
}

// Applies the damage to one operator. The first row-wise dequantize that feeds a fully connected
// layer's weights is preferred, then the first one of any use. A model without either gives an
// empty result.
std::vector<uint8_t> WithQuantizationDamage(const std::vector<uint8_t>& model,
                                            const QuantizationDamage& damage) {
  std::unique_ptr<ModelT> m = tflite::UnPackModel(model.data());
  auto weights_of_a_layer = [&m](const SubGraphT& graph, const OperatorT& op) {
    for (const auto& layer : graph.operators) {
      // The index is tested first, since the lookup on the next line would otherwise read past the
      // code table.
      if (layer->opcode_index < m->operator_codes.size() &&
          m->operator_codes[layer->opcode_index]->builtin_code ==
              tflite::BuiltinOperator_FULLY_CONNECTED &&
          layer->inputs.size() > 1 && layer->inputs[1] == op.outputs[0]) {
        return true;
      }
    }
    return false;
  };
  std::pair<SubGraphT*, OperatorT*> target = {nullptr, nullptr};
  for (const auto& graph : m->subgraphs) {
    for (const auto& op : graph->operators) {
      if (!DequantizesRows(*m, *graph, *op)) continue;
      if (weights_of_a_layer(*graph, *op)) {
        damage.apply(*m, *graph, *op);
        return Packed(*m);
      }
      // Remembers only the first candidate and keeps searching, since a later operator may still
      // feed a layer.
      if (target.first == nullptr) target = {graph.get(), op.get()};
    }
  }
  if (target.first == nullptr) return {};
  damage.apply(*m, *target.first, *target.second);
  return Packed(*m);
}

// Applies one to three damages to randomly drawn quantized tensors and dequantize operators. If
// nothing is quantized it returns an empty vector and leaves `what` untouched, which is why
// RandomlyDamagedModel clears the text beforehand.
std::vector<uint8_t> RandomlyDamagedQuantization(const std::vector<uint8_t>& model,
                                                 std::mt19937* random, std::string* what) {
  std::unique_ptr<ModelT> m = tflite::UnPackModel(model.data());
  std::vector<std::pair<SubGraphT*, int>> quantized;
  std::vector<std::pair<SubGraphT*, OperatorT*>> dequantizes;
  for (const auto& graph : m->subgraphs) {
    for (size_t t = 0; t < graph->tensors.size(); ++t) {
      const TensorT& tensor = *graph->tensors[t];
      if (tensor.quantization != nullptr && !tensor.quantization->scale.empty()) {
        quantized.push_back({graph.get(), static_cast<int>(t)});
      }
    }
    for (const auto& op : graph->operators) {
      if (DequantizesRows(*m, *graph, *op)) dequantizes.push_back({graph.get(), op.get()});
    }
  }
  // Testing this list is enough: an operator in `dequantizes` has an input with several scales, so
  // that tensor is listed here as well.
  if (quantized.empty()) return {};
  // Targets drawn first, while the operators still dequantize.
  const int damages = 1 + Below(random, 3);
  std::vector<std::pair<SubGraphT*, OperatorT*>> operators;
  std::vector<std::pair<SubGraphT*, int>> tensors;
  for (int i = 0; i < damages; ++i) {
    // Half the draws go to an operator if there is one, the others to a tensor. Targets may
    // repeat, so damages can pile up on one of them.
    if (!dequantizes.empty() && (*random)() % 2 == 0) {
      operators.push_back(dequantizes[Below(random, dequantizes.size())]);
    } else {
      tensors.push_back(quantized[Below(random, quantized.size())]);
    }
  }
  what->clear();
  // Tensors are handled before operators, whatever order they were drawn in. No damage adds or
  // removes a tensor or operator, so the stored pointers and indices hold throughout.
  for (const auto& [graph, index] : tensors) {
    const std::string damage = DamageTensor(*m, *graph->tensors[index], random);
    absl::StrAppend(what, what->empty() ? "" : "; ", graph->tensors[index]->name, ": ", damage);
  }
  for (const auto& [graph, op] : operators) {
    // An earlier damage to the same operator may have removed its input or pointed it past the
    // tensors; the text then shows a question mark.
    const bool named = !op->inputs.empty() && op->inputs[0] >= 0 &&
                       static_cast<size_t>(op->inputs[0]) < graph->tensors.size();
    // The name is copied before the damage, which may give the operator another input.
    const std::string input = named ? graph->tensors[op->inputs[0]]->name : "?";
    const std::string damage = DamageDequantize(*m, *graph, *op, random);
    absl::StrAppend(what, what->empty() ? "" : "; ", "dequantize of ", input, ": ", damage);
  }
  return Packed(*m);
}

}  // namespace tools
