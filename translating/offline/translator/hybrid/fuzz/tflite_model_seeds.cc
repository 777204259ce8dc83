// Writes the model fuzzer's seeds into the directory given as the first
// argument: every file of every runner layout, behind its selector byte, a
// transformer decoder with an int8 matrix (also with its quantization
// damaged), damaged transformer decoders that once crashed the runners or
// made them reserve hundreds of megabytes, and both transformer files with
// each tensor given each other type the runtime knows.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tensorflow/lite/schema/schema_generated.h"

#include "tools/tflite/quantization_damage.h"
#include "translating/offline/translator/hybrid/fuzz/tflite_model_fuzz_setup.h"

// TensorFlow Lite's own start-up registrations are never freed.
extern "C" const char* __lsan_default_suppressions() { return "leak:libtensorflow-lite\n"; }

namespace {

namespace fuzz = translating::offline::translator::hybrid::fuzz;

void WriteSeed(const std::string& path, uint8_t selector, const char* data, size_t size) {
  std::ofstream out(path, std::ios::binary);
  out.put(static_cast<char>(selector));
  out.write(data, static_cast<std::streamsize>(size));
}

// The transformer decoder of selector 9 with `change` made to its only
// subgraph, whose tensors `change` finds by name.
std::vector<uint8_t> DamagedDecoder(
    const std::function<void(tflite::SubGraphT&, const std::function<int(const char*)>&)>&
        change) {
  const auto handle = fuzz::Handles(9).at("dec");
  std::unique_ptr<tflite::ModelT> model = tflite::UnPackModel(handle->data());
  tflite::SubGraphT& graph = *model->subgraphs[0];
  change(graph, [&graph](const char* name) {
    for (size_t t = 0; t < graph.tensors.size(); ++t) {
      if (graph.tensors[t]->name == name) return static_cast<int>(t);
    }
    return -1;
  });
  flatbuffers::FlatBufferBuilder fbb;
  tflite::FinishModelBuffer(fbb, tflite::Model::Pack(fbb, model.get()));
  return std::vector<uint8_t>(fbb.GetBufferPointer(), fbb.GetBufferPointer() + fbb.GetSize());
}

// The transformer decoder of selector 9 with its first float matrix stored
// as int8 (a scale per row) and turned into floats by a dequantize operator,
// as the packages' models hold their matrices.
std::vector<uint8_t> DequantizedDecoder() {
  const auto handle = fuzz::Handles(9).at("dec");
  std::unique_ptr<tflite::ModelT> model = tflite::UnPackModel(handle->data());
  tflite::SubGraphT& graph = *model->subgraphs[0];
  for (size_t t = 0; t < graph.tensors.size(); ++t) {
    tflite::TensorT& matrix = *graph.tensors[t];
    if (matrix.type != tflite::TensorType_FLOAT32 || matrix.shape.size() != 2 ||
        matrix.buffer == 0 || model->buffers[matrix.buffer]->data.empty()) {
      continue;
    }
    const int rows = matrix.shape[0];
    const int cols = matrix.shape[1];
    std::vector<float> values(static_cast<size_t>(rows) * cols);
    std::memcpy(values.data(), model->buffers[matrix.buffer]->data.data(),
                values.size() * sizeof(float));
    auto quantization = std::make_unique<tflite::QuantizationParametersT>();
    auto bytes = std::make_unique<tflite::BufferT>();
    for (int r = 0; r < rows; ++r) {
      float largest = 0.0f;
      for (int c = 0; c < cols; ++c) largest = std::max(largest, std::fabs(values[r * cols + c]));
      const float scale = largest > 0.0f ? largest / 127.0f : 1.0f;
      quantization->scale.push_back(scale);
      quantization->zero_point.push_back(0);
      for (int c = 0; c < cols; ++c) {
        bytes->data.push_back(
            static_cast<uint8_t>(static_cast<int8_t>(std::lround(values[r * cols + c] / scale))));
      }
    }
    auto stored = std::make_unique<tflite::TensorT>();
    stored->name = matrix.name + "_int8";
    stored->type = tflite::TensorType_INT8;
    stored->shape = matrix.shape;
    stored->buffer = static_cast<uint32_t>(model->buffers.size());
    stored->quantization = std::move(quantization);
    model->buffers.push_back(std::move(bytes));
    matrix.buffer = 0;
    auto code = std::make_unique<tflite::OperatorCodeT>();
    code->builtin_code = tflite::BuiltinOperator_DEQUANTIZE;
    code->deprecated_builtin_code = static_cast<int8_t>(tflite::BuiltinOperator_DEQUANTIZE);
    code->version = 1;
    auto op = std::make_unique<tflite::OperatorT>();
    op->opcode_index = static_cast<uint32_t>(model->operator_codes.size());
    model->operator_codes.push_back(std::move(code));
    op->inputs = {static_cast<int32_t>(graph.tensors.size())};
    op->outputs = {static_cast<int32_t>(t)};
    graph.tensors.push_back(std::move(stored));
    graph.operators.insert(graph.operators.begin(), std::move(op));
    break;
  }
  flatbuffers::FlatBufferBuilder fbb;
  tflite::FinishModelBuffer(fbb, tflite::Model::Pack(fbb, model.get()));
  return std::vector<uint8_t>(fbb.GetBufferPointer(), fbb.GetBufferPointer() + fbb.GetSize());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  const std::string dir = argv[1];
  // Hybrid: 0 1 2 batch-major, 4 5 6 time-major; transformer: 8 and 9.
  for (uint8_t selector : {0, 1, 2, 4, 5, 6, 8, 9}) {
    const auto handles = fuzz::Handles(selector);
    const auto& file = handles.at(fuzz::FileName(selector));
    WriteSeed(dir + "/seed_" + std::to_string(selector), selector, file->data(), file->length());
  }
  using Find = std::function<int(const char*)>;
  const struct {
    const char* name;
    std::vector<uint8_t> model;
  } kDamaged[] = {
      // A cache added to a cross-attention input: allocation fails at the
      // run's shapes, and the next run used to crash in the runtime.
      {"seed_9_cache_plus_cross",
       DamagedDecoder([](tflite::SubGraphT& graph, const Find& find) {
         for (auto& op : graph.operators) {
           if (op->outputs[0] == find("k_0_out")) op->inputs[1] = find("cross_k_0");
         }
       })},
      // A constant declaring a thousand times the values its buffer holds.
      {"seed_9_constant_past_its_buffer",
       DamagedDecoder([](tflite::SubGraphT& graph, const Find&) {
         for (auto& tensor : graph.tensors) {
           if (tensor->buffer != 0 && !tensor->shape.empty()) {
             tensor->shape[0] *= 1000;
             break;
           }
         }
       })},
      // A graph input declaring 800 MiB of floats.
      {"seed_9_input_of_800_mib",
       DamagedDecoder([](tflite::SubGraphT& graph, const Find&) {
         graph.tensors[graph.inputs[0]]->type = tflite::TensorType_FLOAT32;
         graph.tensors[graph.inputs[0]]->shape = {200 << 20};
       })},
      // An operator writing no tensor (-1).
      {"seed_9_no_output",
       DamagedDecoder([](tflite::SubGraphT& graph, const Find& find) {
         for (auto& op : graph.operators) {
           if (op->outputs[0] == find("log_probs")) op->outputs[0] = -1;
         }
       })},
  };
  const std::vector<uint8_t> dequantized = DequantizedDecoder();
  WriteSeed(dir + "/seed_9_int8_dequantized", 9,
            reinterpret_cast<const char*>(dequantized.data()), dequantized.size());
  // Its matrix's quantization damaged in each way that once reached the
  // runtime's dequantizing code.
  for (const tools::QuantizationDamage& damage : tools::RefusedQuantizationDamages()) {
    const std::vector<uint8_t> damaged = tools::WithQuantizationDamage(dequantized, damage);
    std::string name = damage.what;
    std::replace(name.begin(), name.end(), ' ', '_');
    WriteSeed(dir + "/seed_9_int8_" + name, 9, reinterpret_cast<const char*>(damaged.data()),
              damaged.size());
  }
  for (const auto& seed : kDamaged) {
    WriteSeed(dir + "/" + seed.name, 9, reinterpret_cast<const char*>(seed.model.data()),
              seed.model.size());
  }
  // Every single retype of both transformer files: a float kernel once
  // wrote into its output retyped to strings.
  for (uint8_t selector : {8, 9}) {
    const auto handle = fuzz::Handles(selector).at(fuzz::FileName(selector));
    const std::vector<uint8_t> model(handle->data(), handle->data() + handle->length());
    for (const tools::Retype& retype : tools::AllRetypes(model)) {
      std::string what;
      const std::vector<uint8_t> retyped = tools::WithRetype(model, retype, &what);
      WriteSeed(dir + "/seed_" + std::to_string(selector) + "_retype_" +
                    std::to_string(retype.tensor) + "_" + tflite::EnumNameTensorType(retype.type),
                selector, reinterpret_cast<const char*>(retyped.data()), retyped.size());
    }
  }
  return 0;
}
