// Translation model specs ("translation_model.pb") for tests and fuzz seeds,
// each accepted by ValidateTranslationModelSpec.
#ifndef TOOLS_NMT_MODEL_SAMPLE_TRANSLATION_MODEL_H_
#define TOOLS_NMT_MODEL_SAMPLE_TRANSLATION_MODEL_H_

#include "tolvane/device/mt/embedded/translation_model_spec.pb.h"

namespace tools {

// A runtime-based German-English model: WordPiece files on both sides,
// an embedding pipeline, two encoder layers and a decoder pipeline;
// sequences of up to 64 ids, batches of 4, decode length ratio 2, beams of
// 4 over 4 rows, and metadata (name "de_en_sample", built 2024-01-05).
tolvane::device::mt::embedded::TranslationModelSpec SampleRuntimeModelSpec();

// A hybrid (TensorFlow Lite) English-French model: SentencePiece files on
// both sides, the hybrid runner's three method files, supported batch sizes
// [8, 1, 4] and sequence lengths [32, 128, 64], a decode length ratio of 2
// and beams of 4.
tolvane::device::mt::embedded::TranslationModelSpec SampleHybridModelSpec();

}  // namespace tools

#endif  // TOOLS_NMT_MODEL_SAMPLE_TRANSLATION_MODEL_H_
