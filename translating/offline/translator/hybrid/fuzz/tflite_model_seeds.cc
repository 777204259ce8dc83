// Writes the model fuzzer's seeds into the directory given as the first
// argument: every file of every runner layout, behind its selector byte,
// and damaged transformer decoders that once crashed the runners.
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tensorflow/lite/schema/schema_generated.h"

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
      // An operator writing no tensor (-1).
      {"seed_9_no_output",
       DamagedDecoder([](tflite::SubGraphT& graph, const Find& find) {
         for (auto& op : graph.operators) {
           if (op->outputs[0] == find("log_probs")) op->outputs[0] = -1;
         }
       })},
  };
  for (const auto& seed : kDamaged) {
    WriteSeed(dir + "/" + seed.name, 9, reinterpret_cast<const char*>(seed.model.data()),
              seed.model.size());
  }
  return 0;
}
