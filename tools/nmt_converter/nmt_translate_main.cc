// nmt_translate MODEL_DIR SOURCE TARGET [int8|dequantized] [--beam=K]
//               [--length-exponent=A]
//
// Translates the lines of standard input, one sentence each, with the
// neural model of MODEL_DIR (tools/nmt_trainer/model) on the transformer
// runner, as the package holds it (int8 weights, float arithmetic:
// "dequantized"; "int8" runs int8 layers), and prints one
// translation a line. SOURCE and TARGET are "en" and "es" or "es" and "en".
// --beam and --length-exponent replace the package's hypotheses per row
// and length-normalization exponent, for trying other settings.
// Each sentence is a batch of its own, its length rounded up to one the
// package's model message supports.
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "absl/strings/match.h"
#include "absl/strings/numbers.h"
#include "tolvane/device/mt/embedded/batch.h"
#include "tolvane/device/mt/embedded/file_handle.h"
#include "tools/nmt_converter/neural_package.h"
#include "translating/offline/translator/transformer/vexa/model.h"
#include "util/sentencepiece/sentencepiece_model.h"

namespace {

namespace hybrid = translating::offline::translator::hybrid;
using tolvane::device::mt::embedded::Batch;
using tolvane::device::mt::embedded::StringFileHandle;

// Returns the exit code 1, so that main can report and leave in one statement; wrong usage exits
// with 2 instead.
int Fail(const std::string& message) {
  std::fprintf(stderr, "nmt_translate: %s\n", message.c_str());
  return 1;
}

}  // namespace

// Prepares everything before reading input: it parses the options, converts the weights, adjusts
// the model message, creates the runner and loads the vocabulary. Then it translates line by line
// and stops at the first sentence that fails.
int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr,
                 "usage: %s MODEL_DIR SOURCE TARGET [int8|dequantized] [--beam=K] "
                 "[--length-exponent=A]\n",
                 argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  tools::WeightKind kind = tools::kPackageWeightKind;
  // Zero means that no beam was given, which is unambiguous because the option refuses values
  // below 1. An exponent of 0 is a valid choice, so that option needs its own flag.
  int beam = 0;
  float exponent = 0.0f;
  bool set_exponent = false;
  for (int i = 4; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "int8" || arg == "dequantized") {
      kind = arg == "int8" ? tools::WeightKind::kInt8 : tools::WeightKind::kInt8Dequantized;
    } else if (absl::StartsWith(arg, "--beam=")) {
      // 7 is the length of "--beam=", so "--beam=4" leaves "4"; the 18 below is the length of
      // "--length-exponent=" in the same way.
      if (!absl::SimpleAtoi(arg.substr(7), &beam) || beam < 1) return Fail("bad " + arg);
    } else if (absl::StartsWith(arg, "--length-exponent=")) {
      if (!absl::SimpleAtof(arg.substr(18), &exponent)) return Fail("bad " + arg);
      set_exponent = true;
    } else {
      return Fail("unknown argument " + arg);
    }
  }
  absl::StatusOr<tools::TransformerWeights> weights = tools::TransformerWeights::Read(dir);
  if (!weights.ok()) return Fail(std::string(weights.status().message()));
  absl::StatusOr<tools::TransformerModels> models = tools::ConvertTransformer(*weights, kind);
  if (!models.ok()) return Fail(std::string(models.status().message()));
  absl::StatusOr<tolvane::device::mt::embedded::TranslationModelSpec> spec =
      tools::NeuralModelSpec(*weights, argv[2], argv[3]);
  if (!spec.ok()) return Fail(std::string(spec.status().message()));
  auto* search = spec->mutable_hybrid_model_params()
                     ->mutable_decoder_params()
                     ->mutable_beam_search_params();
  // The overrides must come before Model::Create, which receives these parameters.
  if (beam > 0) search->set_beam_size(beam);
  if (set_exponent) search->set_length_penalty_exponent(exponent);
  // A reference into `spec`, as is `lengths` further down, so `spec` must stay alive and unchanged
  // while sentences are translated.
  const hybrid::HybridModelParams& params = spec->hybrid_model_params();

  // The keys have to be the file names that NeuralModelSpec() wrote into `method_files`, since the
  // models are supplied from memory under those names.
  hybrid::ResourceMap handles = {
      {tools::kEncoderFile, std::make_shared<StringFileHandle>(
                                std::string(models->encoder.begin(), models->encoder.end()))},
      {tools::kDecoderFile, std::make_shared<StringFileHandle>(
                                std::string(models->decoder.begin(), models->decoder.end()))}};
  auto model = translating::offline::translator::transformer::Model::Create(handles, params);
  if (!model.ok()) return Fail(std::string(model.status().message()));

  std::string error, vocabulary;
  {
    std::FILE* f = std::fopen((dir + "/" + tools::kVocabularyFile).c_str(), "rb");
    if (f == nullptr) return Fail("cannot open the vocabulary");
    char buffer[65536];
    // Appending exactly `n` bytes keeps zero bytes in the binary model and handles a short last
    // block.
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) vocabulary.append(buffer, n);
    std::fclose(f);
  }
  std::unique_ptr<util::SentencePieceModel> spm = util::SentencePieceModel::Load(vocabulary, &error);
  // The model was trained on sources that finish with the end id, so encoding has to append it. It
  // therefore counts towards the length chosen below.
  if (spm == nullptr || !spm->SetEncodeExtraOptions("eos", &error)) return Fail(error);

  const auto& lengths = params.inference_params().supported_sequence_lengths();
  std::string line;
  while (std::getline(std::cin, line)) {
    std::vector<util::SentencePieceModel::Piece> pieces;
    if (!spm->Encode(line, &pieces, &error)) return Fail(error);
    std::vector<std::string> tokens;
    std::vector<int32_t> ids;
    for (const auto& p : pieces) {
      tokens.push_back(p.piece);
      ids.push_back(p.id);
    }
    // Picks the smallest supported length that holds the sentence, whatever the order of the list.
    // With 16, 32, 64 and 128, a sentence of 16 ids gets 16 and one of 17 gets 32. Above 128 ids
    // `length` stays 0, the model is not run and the translation is empty.
    int length = 0;
    for (int l : lengths) {
      if (l >= static_cast<int>(ids.size()) && (length == 0 || l < length)) length = l;
    }
    std::string translation;
    if (length > 0) {
      Batch batch(length, 1, false, false);
      if (!batch.AddSequence(tokens, ids)) return Fail("the batch refused a sentence");
      hybrid::DecodedRows out;
      const absl::Status status = (*model)->Run(batch, &out);
      if (!status.ok()) return Fail(std::string(status.message()));
      // Only the first hypothesis of the only row is used; when there is none, the translation
      // stays empty.
      if (!out.empty() && !out[0].empty()) {
        std::vector<int> words;
        for (int id : out[0][0].ids) {
          // The end id marks where decoding stopped and is no part of the text, so it is dropped
          // before the ids are decoded.
          if (id != spm->eos_id()) words.push_back(id);
        }
        // `pieces` is reused here: it held the source pieces and now receives the target ones,
        // whose surfaces joined together form the sentence.
        if (!spm->Decode(words, &pieces, &error)) return Fail(error);
        for (const auto& p : pieces) translation += p.surface;
      }
    }
    // Printed even when the translation is empty, so output lines stay paired with input lines.
    // The flush lets a program at the other end of a pipe read each result before sending the next
    // sentence.
    std::printf("%s\n", translation.c_str());
    std::fflush(stdout);
  }
  return 0;
}
