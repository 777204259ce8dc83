// The files of small neural model packages whose translations are known in
// advance, for the tests of the offline translator and of the engine paths
// over it: "translation_model.pb", "processor_spec.pb", the TensorFlow Lite
// models of the hybrid or transformer runner, and the subword models and
// vocabularies of both sides.
//
// The model ignores what it is given: every sentence decodes to the same
// target pieces (a bigram table leads from the start through `output` to
// the end), and every output step attends to each source position with
// the weight of the source piece there.
#ifndef TOOLS_NEURAL_PACKAGE_NEURAL_TEST_PACKAGE_H_
#define TOOLS_NEURAL_PACKAGE_NEURAL_TEST_PACKAGE_H_

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tolvane/device/mt/embedded/translation_model_spec.pb.h"
#include "translating/offline/prepostprocessor/prepostprocessor_spec.pb.h"

namespace tools {

using NeuralPackageFiles = std::map<std::string, std::string>;

// WordPiece on both sides.
//   source: each listed word is one piece "▁<word>" (lower-case letters
//   only; words are lower-cased first), ids from 3 in order, with its
//   attention weight; everything else is "<unk>" (id 0, weight
//   `unknown_weight`); the end of the sentence (id 2) has weight 0.
//   target vocabulary: "</s>" (0), "<s>" (1), "<unk>" (2), then the pieces
//   of `output` in order; a piece starting with "▁" starts a word, others
//   continue the word before; "<unk>" in `output` is the unknown piece.
struct WordPieceTestPackage {
  std::string source_language = "en";
  std::string target_language = "de";
  std::vector<std::pair<std::string, float>> source_words;
  float unknown_weight = 0.05f;
  // Distinct pieces.
  std::vector<std::string> output;
  // When not empty, the decoder's table of next-word log-probabilities
  // instead of the path through `output` (rows and columns by id: the target
  // vocabulary's, and as many rows as there are source ids).
  std::vector<std::vector<float>> bigram;
  // The transformer runner (one hypothesis per row) instead of the hybrid
  // one (two).
  bool transformer = false;
  // Empty: a dynamically sized model splitting at `sequence_length`.
  std::vector<int> supported_batch_sizes;
  std::vector<int> supported_sequence_lengths;
  int sequence_length = 64;
  // Component specs and the pair's to-do list of the processor settings.
  std::vector<std::string> preproc_components;
  std::vector<std::string> preproc_source_todos;

  // A table for `bigram`: the first two pieces of `output` (neither
  // "<unk>") over and over from the start, the end after each at `end`
  // (beyond the search's end margin of 10 no hypothesis ever ends).
  std::vector<std::vector<float>> LoopingBigram(float end) const;

  tolvane::device::mt::embedded::TranslationModelSpec ModelSpec() const;
  translating::offline::prepostprocessor::PrePostProcessorSpec ProcessorSpec() const;
  // Every file but the two settings files, by base name.
  NeuralPackageFiles ModelFiles() const;
  // ModelFiles() and the two settings files.
  NeuralPackageFiles Files() const;
};

// SentencePiece on both sides (one model trained on a small English corpus,
// with a vocabulary of 60), on the hybrid runner. The output is the
// pieces of `output_text` as that model encodes it (they must be distinct); the source pieces have
// weight `source_weight` each, the end of the sentence 0.
struct SentencePieceTestPackage {
  std::string source_language = "en";
  std::string target_language = "fr";
  std::string output_text = "cat";
  float source_weight = 0.25f;
  // The transformer runner instead (which gives no attention).
  bool transformer = false;

  // The trained model's bytes (trained once per process).
  static const std::string& SentencePieceModel();

  tolvane::device::mt::embedded::TranslationModelSpec ModelSpec() const;
  translating::offline::prepostprocessor::PrePostProcessorSpec ProcessorSpec() const;
  NeuralPackageFiles ModelFiles() const;
  NeuralPackageFiles Files() const;
};

}  // namespace tools

#endif  // TOOLS_NEURAL_PACKAGE_NEURAL_TEST_PACKAGE_H_
