// Writes seed models for the first-generation model fuzz target into the
// directory named by the first argument: small working models (random,
// constant output, even attention) and a few broken ones.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "nlp/tavik/nmt_decoder/fuzz/first_generation_model_input.h"
#include "tools/nmt_model/first_generation_model.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  // Two words beyond the reserved ones, as in the target's vocabulary.
  const std::vector<std::string> words = {"a", "b_<unk>_c"};
  std::vector<std::pair<std::string, tools::FirstGenerationModel>> seeds;
  seeds.emplace_back("random2", tools::MakeFirstGenerationModel(2, words, words, 1));
  seeds.emplace_back("random4", tools::MakeFirstGenerationModel(4, words, words, 2));
  tools::FirstGenerationModel copy = tools::MakeFirstGenerationModel(3, words, words, 3);
  copy.PredictAlways(4);
  copy.AttendEvenly();
  seeds.emplace_back("copy", copy);
  tools::FirstGenerationModel end = tools::MakeFirstGenerationModel(2, words, words, 4);
  end.PredictAlways(2);
  seeds.emplace_back("end", end);
  tools::FirstGenerationModel padded = tools::MakeFirstGenerationModel(2, words, words, 5);
  padded.blocks.push_back(tools::FirstGenerationModel::Block{});
  seeds.emplace_back("extra_block", padded);

  for (const auto& [name, model] : seeds) {
    const std::string bytes =
        fuzz_input::JoinInput(model.options.SerializeAsString(), model.GraphData());
    std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) return 1;
  }
  return 0;
}
