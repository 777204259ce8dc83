/*
 * Builds small translation packages in memory whose decoder follows a fixed table, so a test knows
 * the output beforehand. ModelFiles() assigns ids, writes the subword files and passes the source
 * weights and a bigram table, both indexed by those ids, to AddModels(). ModelSpec() separately
 * names the same files and the same start and end ids, so the two must change together. Files()
 * joins both with the processor settings through WithSettings(). The WordPiece and SentencePiece
 * packages share the helpers and differ in where their ids come from.
 */
#include "tools/neural_package/neural_test_package.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>

#include "tools/nmt_model/word_piece_model_writer.h"
#include "tools/sentencepiece/sentencepiece_training.h"
#include "tools/tflite/nmt_test_models.h"
#include "util/sentencepiece/sentencepiece_model.h"

namespace tools {
namespace {

using tolvane::device::mt::embedded::TranslationModelSpec;
using translating::offline::prepostprocessor::PrePostProcessorSpec;
using translating::offline::translator::hybrid::HybridModelParams;

constexpr char kBow[] = "\xE2\x96\x81";  // U+2581
constexpr float kLikely = -0.1f;
constexpr float kUnlikely = -5.0f;
constexpr float kAfterEnd = -10.0f;

std::string Bytes(const std::vector<uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// A table over `size` words that leads from `start` through `path` to
// `end`.
std::vector<std::vector<float>> PathBigram(int size, int start, int end,
                                           const std::vector<int>& path) {
  // Rows are the previous word and columns the next. With start 1, end 0 and path {3, 4}, the
  // cells [1][3], [3][4] and [4][0] become likely. An id repeated in the path would give its row
  // two likely successors, so the output would no longer be determined.
  std::vector<std::vector<float>> bigram(size, std::vector<float>(size, kUnlikely));
  // Filled before the path is laid, so going on after the end scores worse than any other step.
  bigram[end].assign(size, kAfterEnd);
  int previous = start;
  for (int id : path) {
    bigram[previous][id] = kLikely;
    previous = id;
  }
  // With an empty path `previous` is still `start`, so the end directly follows the start.
  bigram[previous][end] = kLikely;
  return bigram;
}

void SetBeam(int beam_size, int start, int end, HybridModelParams* params) {
  auto* decoder = params->mutable_decoder_params();
  decoder->set_target_seq_len_ratio(3);
  auto* beam = decoder->mutable_beam_search_params();
  beam->set_beam_size(beam_size);
  beam->set_start_id(start);
  beam->set_eos_id(end);
  // Ids count from 0, so -1 matches no word.
  beam->set_second_eos_id(-1);
  beam->set_eos_margin(10.0f);
  beam->set_prune_margin(3.0f);
  beam->set_coverage_weight(0.0f);
}

// The keys depend on the runner, and the values must be the names under which AddModels() stores
// the models for the same `transformer` value.
void SetMethods(bool transformer, HybridModelParams* params) {
  auto& methods = *params->mutable_method_files();
  if (transformer) {
    params->set_transformer(true);
    methods["encode"] = "encode.tflite";
    methods["decode_step"] = "decode_step.tflite";
  } else {
    methods["encoder_0"] = "encoder.tflite";
    methods["decoder_init_0"] = "decoder_init.tflite";
    methods["decoder_step_0"] = "decoder_step.tflite";
  }
}

void AddModels(bool transformer, const std::vector<float>& source_weights,
               const std::vector<std::vector<float>>& bigram, NeuralPackageFiles* files) {
  if (transformer) {
    TransformerTestModel m;
    m.source_weights = source_weights;
    m.bigram = bigram;
    (*files)["encode.tflite"] = Bytes(m.Encoder());
    (*files)["decode_step.tflite"] = Bytes(m.Decoder());
  } else {
    HybridTestModel m;
    // Equals the beam size of 2 that both ModelSpec() methods pass to SetBeam() for the hybrid
    // runner; change them together.
    m.num_hyps_per_beam = 2;
    m.source_weights = source_weights;
    m.bigram = bigram;
    (*files)["encoder.tflite"] = Bytes(m.Encoder());
    (*files)["decoder_init.tflite"] = Bytes(m.DecoderInit());
    (*files)["decoder_step.tflite"] = Bytes(m.DecoderStep());
  }
}

// The components belong to the whole spec, while the to-do list goes into the single config of
// this language pair.
PrePostProcessorSpec ProcessorSpecFor(const std::string& source, const std::string& target,
                                      const std::vector<std::string>& components,
                                      const std::vector<std::string>& todos) {
  PrePostProcessorSpec spec;
  spec.add_source_languages(source);
  spec.add_target_languages(target);
  for (const std::string& component : components) spec.add_preproc_components(component);
  auto* config = spec.add_configs();
  config->set_source_language(source);
  config->set_target_language(target);
  for (const std::string& todo : todos) config->add_preproc_source_todos(todo);
  return spec;
}

// Takes the map by value and returns it, so ModelFiles() can be moved in; entries already under
// the two settings names are replaced.
NeuralPackageFiles WithSettings(NeuralPackageFiles files, const TranslationModelSpec& model,
                                const PrePostProcessorSpec& processor) {
  files["translation_model.pb"] = model.SerializeAsString();
  files["processor_spec.pb"] = processor.SerializeAsString();
  return files;
}

}  // namespace

std::vector<std::vector<float>> WordPieceTestPackage::LoopingBigram(float end) const {
  // Target ids: "</s>" 0, "<s>" 1, "<unk>" 2, the output pieces from 3; as
  // many rows as the larger vocabulary.
  const int size = 3 + static_cast<int>(std::max(output.size(), source_words.size()));
  constexpr float kLoop = -0.01f;
  std::vector<std::vector<float>> table(size, std::vector<float>(size, -20.0f));
  // Words 3 and 4 lead to each other at almost no cost. The table needs at least five rows for
  // this, so `output` or `source_words` must have two entries or more.
  table[1][3] = table[3][4] = table[4][3] = kLoop;
  // Leaving the loop is possible after either piece. With `end` at -2, stopping after five pieces
  // sums to 5 * -0.01 - 2 = -2.05, and each further piece lowers that by just 0.01.
  table[3][0] = table[4][0] = end;
  return table;
}

TranslationModelSpec WordPieceTestPackage::ModelSpec() const {
  TranslationModelSpec spec;
  spec.add_source_languages(source_language);
  spec.add_target_languages(target_language);
  HybridModelParams* params = spec.mutable_hybrid_model_params();
  params->mutable_source_wpm_params()->set_model_file("source.wpm");
  params->mutable_source_wpm_params()->set_vocab_file("source.vocab");
  params->mutable_source_wpm_params()->add_normalization_steps(
      tolvane::device::ops::WpmProcessorParams::LOWERCASE);
  params->mutable_target_wpm_params()->set_model_file("target.wpm");
  params->mutable_target_wpm_params()->set_vocab_file("target.vocab");
  SetMethods(transformer, params);
  // These are ids of the target vocabulary, where "</s>" is 0. The source vocabulary orders its
  // special words differently and has "</s>" at 2.
  SetBeam(transformer ? 1 : 2, /*start=*/1, /*end=*/0, params);
  auto* inference = params->mutable_inference_params();
  inference->set_encoder_without_output_paddings(true);
  inference->set_sequence_length(sequence_length);
  for (int size : supported_batch_sizes) inference->add_supported_batch_sizes(size);
  for (int length : supported_sequence_lengths) inference->add_supported_sequence_lengths(length);
  auto* metadata = spec.mutable_metadata();
  metadata->set_model_name(source_language + "_" + target_language + "_test");
  // Constants instead of the clock, so the message is the same whenever it is built.
  metadata->mutable_build_date()->set_year(2026);
  metadata->mutable_build_date()->set_month(3);
  metadata->mutable_build_date()->set_day(7);
  return spec;
}

PrePostProcessorSpec WordPieceTestPackage::ProcessorSpec() const {
  return ProcessorSpecFor(source_language, target_language, preproc_components,
                          preproc_source_todos);
}

NeuralPackageFiles WordPieceTestPackage::ModelFiles() const {
  NeuralPackageFiles files;
  // Source: one piece per listed word.
  WordPieceModelWriter source_model;
  std::string source_vocab = "<unk>\n<s>\n</s>\n";
  // Indexed by source id, so the first three entries follow the order of the three special lines
  // above: unknown, start, end.
  std::vector<float> source_weights = {unknown_weight, 0.0f, 0.0f};
  for (const auto& [word, weight] : source_words) {
    // Each word grows from the word mark one letter at a time: "cat" passes through "▁c" and "▁ca"
    // to "▁cat". The loop goes byte by byte, which suits ASCII letters but would split a longer
    // UTF-8 character.
    int32_t id = source_model.AddUnit(kBow);
    std::string text = kBow;
    for (char c : word) {
      const int32_t unit = source_model.AddUnit(std::string(1, c));
      text += c;
      const int32_t known = source_model.IdOf(text);
      // A prefix made for an earlier word is reused: after "cat", the word "car" finds "▁c" and
      // "▁ca" and adds a merge for "▁car" only.
      id = known >= 0 ? known : source_model.AddMerge(id, unit);
    }
    // Only the whole word gets a vocabulary line, not its prefixes. The line and the weight are
    // added in the same pass, which keeps weight index and id equal.
    source_vocab += text + "\n";
    source_weights.push_back(weight);
  }
  files["source.wpm"] = source_model.Serialize();
  files["source.vocab"] = source_vocab;

  // Target: the output pieces; the pieces only decode, so the model needs
  // no merges.
  WordPieceModelWriter target_model;
  std::string target_vocab = "</s>\n<s>\n<unk>\n";
  std::vector<int> path;
  int next_id = 3;
  for (const std::string& piece : output) {
    // The unknown piece already has id 2, so it takes no new line and does not advance `next_id`.
    // The output {"▁a", "<unk>", "b"} gives the path {3, 2, 4} and leaves `next_id` at 5.
    if (piece == "<unk>") {
      path.push_back(2);
      continue;
    }
    path.push_back(next_id++);
    target_vocab += piece + "\n";
  }
  files["target.wpm"] = target_model.Serialize();
  files["target.vocab"] = target_vocab;

  // The table must cover the ids of both sides. Two output pieces end at `next_id` 5, but four
  // source words make seven weights, so the size is 7. A table given in `bigram` is passed on as
  // it is.
  const int size = std::max(next_id, static_cast<int>(source_weights.size()));
  AddModels(transformer, source_weights, bigram.empty() ? PathBigram(size, 1, 0, path) : bigram,
            &files);
  return files;
}

NeuralPackageFiles WordPieceTestPackage::Files() const {
  return WithSettings(ModelFiles(), ModelSpec(), ProcessorSpec());
}

// Training runs on the first call, and the language makes other threads wait for it. The string is
// held by a pointer that is never deleted, so the reference stays valid until the process ends. If
// training throws, the static stays unset and the next call tries again.
const std::string& SentencePieceTestPackage::SentencePieceModel() {
  static const std::string* const model = [] {
    std::string error;
    auto* bytes = new std::string(TrainSentencePieceModel(
        SampleEnglishSentences(), "--model_type=unigram --vocab_size=60", &error));
    if (bytes->empty()) throw std::runtime_error("SentencePiece training failed: " + error);
    return bytes;
  }();
  return *model;
}

TranslationModelSpec SentencePieceTestPackage::ModelSpec() const {
  std::string error;
  // Loaded just to look up the unknown and end ids. ModelFiles() loads the same bytes, so its
  // table uses the same start and end.
  const auto model = util::SentencePieceModel::Load(SentencePieceModel(), &error);
  TranslationModelSpec spec;
  spec.add_source_languages(source_language);
  spec.add_target_languages(target_language);
  HybridModelParams* params = spec.mutable_hybrid_model_params();
  params->mutable_source_spm_params()->set_model_file("source.spm");
  params->mutable_target_spm_params()->set_model_file("target.spm");
  SetMethods(transformer, params);
  // The start is the unknown piece's row: the model never outputs it.
  SetBeam(transformer ? 1 : 2, model->unk_id(), model->eos_id(), params);
  auto* inference = params->mutable_inference_params();
  inference->set_encoder_without_output_paddings(true);
  inference->set_sequence_length(32);
  return spec;
}

PrePostProcessorSpec SentencePieceTestPackage::ProcessorSpec() const {
  return ProcessorSpecFor(source_language, target_language, {}, {});
}

NeuralPackageFiles SentencePieceTestPackage::ModelFiles() const {
  std::string error;
  const auto model = util::SentencePieceModel::Load(SentencePieceModel(), &error);
  std::vector<util::SentencePieceModel::Piece> pieces;
  // The ids of the encoded text become the decoder's path, so the output follows the trained
  // segmentation instead of a hand-written piece list.
  model->Encode(output_text, &pieces, &error);
  std::vector<int> path;
  for (const auto& piece : pieces) path.push_back(piece.id);
  NeuralPackageFiles files;
  // Both sides get the same bytes, so one id means the same piece in the source weights and in the
  // bigram table.
  files["source.spm"] = SentencePieceModel();
  files["target.spm"] = SentencePieceModel();
  std::vector<float> weights(model->PieceSize(), source_weight);
  // The end has to be cleared after the uniform fill, or it would draw as much attention as a real
  // piece.
  weights[model->eos_id()] = 0.0f;
  AddModels(transformer, weights,
            PathBigram(model->PieceSize(), model->unk_id(), model->eos_id(), path), &files);
  return files;
}

NeuralPackageFiles SentencePieceTestPackage::Files() const {
  return WithSettings(ModelFiles(), ModelSpec(), ProcessorSpec());
}

}  // namespace tools
