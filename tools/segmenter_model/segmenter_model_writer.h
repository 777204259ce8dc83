// Writer of the word segmenter's model: the network block in the layout
// that SegmenterParams reads, the merged vocabulary lists, the serialized
// task settings, and the C++ source (.inc) that compiles a model into
// the program.

#ifndef TOOLS_SEGMENTER_MODEL_SEGMENTER_MODEL_WRITER_H_
#define TOOLS_SEGMENTER_MODEL_SEGMENTER_MODEL_WRITER_H_

#include <cstdint>
#include <string>
#include <vector>

namespace segmenter_model {

// One UINT8 embedding space: row r, column c stands for
// (weights[r * cols + c] - 128) * bfloat16(scales[r]).
struct EmbeddingSpace {
  int rows = 0;
  int cols = 0;
  std::vector<uint16_t> scales;
  std::vector<uint8_t> weights;
};

// A float layer: weights rows x cols (rows = inputs), bias cols values.
struct DenseLayer {
  int rows = 0;
  int cols = 0;
  std::vector<float> weights;
  std::vector<float> bias;
};

struct SegmenterWeights {
  EmbeddingSpace spaces[2];  // 0: bigrams, 1: characters
  DenseLayer hidden[2];
  DenseLayer softmax;
  uint32_t features[2] = {4, 7};
  std::string task_spec;  // serialized TaskSpec
};

// The block. Sizes are written as given: a writer of broken models for
// tests may pass inconsistent ones.
std::string WriteSegmenterBlock(const SegmenterWeights& weights);

// Each entry followed by one zero byte, then one more zero byte.
std::string MergeVocabulary(const std::vector<std::string>& entries);

// The bfloat16 nearest to `value` (ties to even).
uint16_t FloatToBfloat16(float value);
float Bfloat16ToFloat(uint16_t value);

// Quantizes a rows x cols float matrix row by row: the scale is the row's
// largest magnitude / 127 (rounded up to a bfloat16), each byte
// round(value / scale) + 128, clamped to [1, 255].
EmbeddingSpace QuantizeEmbedding(const std::vector<float>& values, int rows,
                                 int cols);

// The compiled-in model's task settings (nine parameters); another
// `language` code only for test models.
std::string SegmenterTaskSpec(const std::string& language = "zh");

// A small model for tests: embeddings of 2 columns (rows: vocabulary sizes
// + 2 and + 3), two hidden layers of 4 units, all weights zero, and an
// output bias that makes the network always answer "continue" (0) or
// "new word" (1).
SegmenterWeights ConstantSegmenterWeights(int num_chars, int num_bigrams,
                                          int answer,
                                          const std::string& language = "zh");

// A whole model: block and merged vocabularies.
struct SegmenterModelBytes {
  std::string block;
  std::string char_tokens;
  std::string bigram_tokens;
};

// The model of ConstantSegmenterWeights over the given vocabularies.
SegmenterModelBytes ConstantSegmenterModel(
    const std::vector<std::string>& chars,
    const std::vector<std::string>& bigrams, int answer,
    const std::string& language = "zh");

// The .inc text defining kSegmenterModelBlock (16-byte aligned),
// kSegmenterCharTokens, kSegmenterBigramTokens and their sizes, after a
// comment made of `header_lines`.
std::string WriteModelSource(const std::vector<std::string>& header_lines,
                             const std::string& block,
                             const std::string& char_tokens,
                             const std::string& bigram_tokens);

}  // namespace segmenter_model

#endif  // TOOLS_SEGMENTER_MODEL_SEGMENTER_MODEL_WRITER_H_
