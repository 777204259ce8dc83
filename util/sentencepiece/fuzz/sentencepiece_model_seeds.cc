// Writes seed models for the SentencePiece model fuzz target into the
// directory named by the first argument: trained models of every type, with
// the trainer's normalizer maps and with one of ours, and the damaged models
// that SentencePiece cannot load safely.
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tools/sentencepiece/sentencepiece_model_edits.h"
#include "tools/sentencepiece/sentencepiece_training.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 2;
  }
  const std::pair<const char*, const char*> trained[] = {
      {"unigram", "--model_type=unigram --vocab_size=60"},
      {"bpe", "--model_type=bpe --vocab_size=60"},
      {"char", "--model_type=char"},
      {"word", "--model_type=word --vocab_size=40"},
      {"nmt_nfkc", "--model_type=unigram --vocab_size=60 --normalization_rule_name=nmt_nfkc"},
      {"user_defined", "--model_type=bpe --vocab_size=60 --user_defined_symbols=<x>,<xy>,ca"},
  };
  // Seeds are collected first and written only at the end, so a failed training returns before any
  // file is created.
  std::vector<std::pair<std::string, std::string>> seeds;
  std::string unigram;
  for (const auto& [name, flags] : trained) {
    std::string error;
    std::string model =
        tools::TrainSentencePieceModel(tools::SampleEnglishSentences(), flags, &error);
    if (model.empty()) {
      std::fprintf(stderr, "%s: %s\n", name, error.c_str());
      return 1;
    }
    // The first trained model is kept as the base for every edited seed below, so the unigram row
    // has to stay first in the table. The copy must be taken here because the next line moves the
    // bytes away.
    if (unigram.empty()) unigram = model;
    seeds.emplace_back(name, std::move(model));
  }
  // "CA" overlaps the rules for "C" and "A", so two rules match where a text has "CA", and the
  // space rule has an empty replacement.
  const std::string rules =
      tools::PrecompiledCharsMap::Compile({{"C", "c"}, {"A", "a"}, {"CA", "ca"}, {" ", ""}})
          .Serialize();
  seeds.emplace_back("our_normalizer",
                     tools::WithPrecompiledCharsMap(
                         unigram, tools::SentencePieceNormalizer::kNormalizer, rules));
  seeds.emplace_back("our_denormalizer",
                     tools::WithPrecompiledCharsMap(
                         unigram, tools::SentencePieceNormalizer::kDenormalizer, rules));
  int n = 0;
  // File names come from the position in the list, so reordering the damaged models renames their
  // seeds.
  for (const tools::DamagedSentencePieceModel& damaged : tools::DamagedSentencePieceModels(unigram)) {
    seeds.emplace_back("damaged" + std::to_string(n++), damaged.bytes);
  }
  for (const auto& [name, bytes] : seeds) {
    // The directory must already exist, since opening a stream creates none; a failed open also
    // fails the test after the write.
    std::ofstream out(std::string(argv[1]) + "/" + name + ".model", std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) return 1;
  }
  return 0;
}
