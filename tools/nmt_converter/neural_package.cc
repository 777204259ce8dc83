/*
 * Turns a directory of trained weights into the package files of both translation directions.
 * NeuralPackageFiles() reads and converts the weights once, then calls NeuralModelSpec() per
 * direction and stores each message through Deterministic() beside copies of the shared models and
 * vocabulary. The directions thus differ only in their two settings files. Errors come back as a
 * status, with no partial list of files.
 */
#include "tools/nmt_converter/neural_package.h"

#include <fstream>
#include <sstream>

#include "absl/strings/str_cat.h"
#include "google/protobuf/io/coded_stream.h"
#include "google/protobuf/io/zero_copy_stream_impl_lite.h"
#include "translating/offline/prepostprocessor/prepostprocessor_spec.pb.h"

namespace tools {

namespace {

using ::tolvane::device::mt::embedded::TranslationModelSpec;

// The batch lengths and sizes the runner accepts (its shape check refuses
// others).
constexpr int kSequenceLengths[] = {16, 32, 64, 128};
constexpr int kBatchSizes[] = {1, 2, 4, 8};

// The message's bytes with its map entries in key order (the default order
// of a map's entries varies from process to process).
std::string Deterministic(const google::protobuf::MessageLite& message) {
  std::string bytes;
  {
    // The inner scope matters: the coded stream hands over its buffered bytes and trims the string
    // when it is destroyed, which must happen before `bytes` is returned.
    google::protobuf::io::StringOutputStream stream(&bytes);
    google::protobuf::io::CodedOutputStream coded(&stream);
    coded.SetSerializationDeterministic(true);
    message.SerializeToCodedStream(&coded);
  }
  return bytes;
}

}  // namespace

absl::StatusOr<TranslationModelSpec> NeuralModelSpec(const TransformerWeights& weights,
                                                     const std::string& source,
                                                     const std::string& target) {
  // This lookup also checks the target language: "es" needs a "start_es" entry, and a target
  // without one fails here. The source language is only recorded, not checked.
  absl::StatusOr<int> start = weights.Config("start_" + target);
  if (!start.ok()) return start.status();
  absl::StatusOr<int> eos = weights.Config("eos_id");
  if (!eos.ok()) return eos.status();
  TranslationModelSpec spec;
  spec.add_source_languages(source);
  spec.add_target_languages(target);
  auto* params = spec.mutable_hybrid_model_params();
  params->set_transformer(true);
  // One vocabulary serves both sides, so source and target ids mean the same pieces.
  params->mutable_source_spm_params()->set_model_file(kVocabularyFile);
  params->mutable_target_spm_params()->set_model_file(kVocabularyFile);
  (*params->mutable_method_files())["encode"] = kEncoderFile;
  (*params->mutable_method_files())["decode_step"] = kDecoderFile;
  auto* inference = params->mutable_inference_params();
  inference->set_num_threads(1);
  for (int size : kBatchSizes) inference->add_supported_batch_sizes(size);
  for (int length : kSequenceLengths) inference->add_supported_sequence_lengths(length);
  auto* decoder = params->mutable_decoder_params();
  decoder->set_target_seq_len_ratio(2);
  auto* beam = decoder->mutable_beam_search_params();
  // The beam size here and the length exponent below are defaults that nmt_translate may overwrite
  // in the returned message.
  beam->set_beam_size(kPackageBeamSize);
  beam->set_start_id(*start);
  beam->set_eos_id(*eos);
  beam->set_second_eos_id(-1);
  // The runner gives the search no attention weights: no coverage term.
  beam->set_coverage_weight(0.0f);
  beam->set_eos_margin(1e-3f);
  beam->set_prune_margin(0.0f);
  beam->set_length_penalty_exponent(0.0f);
  auto* metadata = spec.mutable_metadata();
  metadata->set_model_name(absl::StrCat(source, "_", target, "_transformer"));
  return spec;
}

absl::StatusOr<std::vector<std::pair<std::string, std::string>>> NeuralPackageFiles(
    const std::string& model_dir, WeightKind kind) {
  absl::StatusOr<TransformerWeights> weights = TransformerWeights::Read(model_dir);
  if (!weights.ok()) return weights.status();
  absl::StatusOr<TransformerModels> models = ConvertTransformer(*weights, kind);
  if (!models.ok()) return models.status();
  // Opened in binary mode because the vocabulary is copied byte for byte into both directories.
  std::ifstream in(model_dir + "/" + kVocabularyFile, std::ios::binary);
  if (!in) return absl::NotFoundError(absl::StrCat("cannot open ", model_dir, "/", kVocabularyFile));
  std::ostringstream vocabulary;
  vocabulary << in.rdbuf();

  std::vector<std::pair<std::string, std::string>> files;
  // The order of this loop and of the additions inside it is the order of the returned list. The
  // pinned checksum list is compared as one text, so reordering fails the test even when the bytes
  // are unchanged.
  for (auto [source, target] : {std::pair{"en", "es"}, std::pair{"es", "en"}}) {
    const std::string dir = absl::StrCat("translate_", source, target, "/");
    absl::StatusOr<TranslationModelSpec> spec = NeuralModelSpec(*weights, source, target);
    if (!spec.ok()) return spec.status();
    translating::offline::prepostprocessor::PrePostProcessorSpec processor;
    processor.add_source_languages(source);
    processor.add_target_languages(target);
    // One empty config: no to-do steps for the pair.
    processor.add_configs();
    // `method_files` is a map with two entries, so plain serialization could order them
    // differently from run to run and change the file's checksum.
    files.emplace_back(dir + "translation_model.pb", Deterministic(*spec));
    files.emplace_back(dir + "processor_spec.pb", Deterministic(processor));
    files.emplace_back(dir + kEncoderFile,
                       std::string(models->encoder.begin(), models->encoder.end()));
    files.emplace_back(dir + kDecoderFile,
                       std::string(models->decoder.begin(), models->decoder.end()));
    files.emplace_back(dir + kVocabularyFile, vocabulary.str());
  }
  return files;
}

}  // namespace tools
