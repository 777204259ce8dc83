// The files of the neural English-Spanish model in a model package, made
// from the trained weights (transformer_weights.h) and the SentencePiece
// vocabulary beside them ("spm.model"). One model translates both ways; a
// package directory per direction, "translate_enes" and "translate_esen",
// holds:
//   translation_model.pb   the model message: the transformer runner, the
//                          vocabulary as both source and target subword
//                          model, the decoding parameters (a beam of
//                          kPackageBeamSize hypotheses per sentence; the
//                          direction's start word names the target
//                          language)
//   processor_spec.pb      the languages of the direction, no preprocessing
//                          components
//   encode.tflite, decode_step.tflite, spm.model
// Sources are read with the end-of-sentence id appended (the model was
// trained so).
#ifndef TOOLS_NMT_CONVERTER_NEURAL_PACKAGE_H_
#define TOOLS_NMT_CONVERTER_NEURAL_PACKAGE_H_

#include <string>
#include <utility>
#include <vector>

#include "absl/status/statusor.h"
#include "tolvane/device/mt/embedded/translation_model_spec.pb.h"
#include "tools/nmt_converter/transformer_converter.h"
#include "tools/nmt_converter/transformer_weights.h"

namespace tools {

inline constexpr char kEncoderFile[] = "encode.tflite";
inline constexpr char kDecoderFile[] = "decode_step.tflite";
inline constexpr char kVocabularyFile[] = "spm.model";
// The package stores int8 matrices and runs float32 arithmetic on them:
// the trained model's own results, and faster than int8 layers here (the
// float layers run on the interpreter's default CPU delegate).
inline constexpr WeightKind kPackageWeightKind = WeightKind::kInt8Dequantized;
// Hypotheses the package's beam search keeps per sentence, chosen on the
// development sentences (benchmarks/en_es_translation.py --set varied-dev).
inline constexpr int kPackageBeamSize = 2;

// The model message of one direction ("en" to "es" or "es" to "en").
absl::StatusOr<tolvane::device::mt::embedded::TranslationModelSpec> NeuralModelSpec(
    const TransformerWeights& weights, const std::string& source, const std::string& target);

// (path inside the package's dictionary directory, bytes) of both
// directions, in a fixed order, from the model directory of the training
// tool. The same directory gives the same bytes.
absl::StatusOr<std::vector<std::pair<std::string, std::string>>> NeuralPackageFiles(
    const std::string& model_dir, WeightKind kind = kPackageWeightKind);

}  // namespace tools

#endif  // TOOLS_NMT_CONVERTER_NEURAL_PACKAGE_H_
