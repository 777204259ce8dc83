// Small sequence-to-sequence models in the layouts the TensorFlow Lite
// runners load, for tests and benchmarks. Their outputs are easy to work
// out by hand:
//   - every source word w is encoded as the single number
//     source_weights[w] (0 past the list), and that number (the sum of the
//     source vector the step model is given) is the attention weight every
//     hypothesis gives a source position holding w;
//   - the log-probabilities of the next word are the row of `bigram` for
//     the word fed in (a GATHER from the table), so a beam search over them
//     is predictable;
//   - recurrent states and caches grow by fixed amounts each step, so
//     their copies between steps can be checked.
// All tensors are declared with batch 1 and length 1; the runners resize
// them.
#ifndef TOOLS_TFLITE_NMT_TEST_MODELS_H_
#define TOOLS_TFLITE_NMT_TEST_MODELS_H_

#include <cstdint>
#include <vector>

namespace tools {

// A bigram table over 4 words, 0 ending a sentence and 3 starting one:
//   from the start: end -3.0, 1 -0.5, 2 -1.0, 3 -2.0
//   after 1:        end -0.2, 1 -2.0, 2 -1.5, 3 -4.0
//   after 2:        end -1.0, 1 -0.3, 2 -3.0, 3 -4.0
//   after an end:   -10 for every word.
// Two hypotheses per row (end margin 10, prune margin 1) finish [1 end]
// (-0.7) and [2 end] (-2.0) at step 1 and [2 1 end] (-1.5) and [1 2 end]
// (-3.0) at step 2, and then stop.
std::vector<std::vector<float>> WorkedExampleBigram();

// The hybrid runner's three models: "encoder_0", "decoder_init_0" and
// "decoder_step_0", one per file.
struct HybridTestModel {
  // Layout: batch-major (no encoder padding output, no source contexts from
  // the init model) or time-major.
  bool batch_major = true;
  // A "hybridv2" init model: no "atten_init:source_vecs:00" output.
  bool hybridv2 = false;
  // Hypotheses per row the step model's attention is tiled for.
  int num_hyps_per_beam = 2;
  // Width D of the recurrent state "beam_state:rnn_state_0_c:00" (the
  // encodings and the attention context have width 1).
  int state_width = 1;
  std::vector<float> source_weights;
  std::vector<std::vector<float>> bigram;

  // For benchmarks, a step shaped like a real one: the recurrent state
  // passes through a fully connected layer of width state_width, and when
  // projection_vocab > 0 the log-probabilities are the log-softmax of a
  // projection of the state onto that many words (instead of the bigram
  // table, which may then be empty).
  bool state_layer = false;
  int projection_vocab = 0;

  // Faults, for the runner's checks of what a model gives it.
  // The state output is twice as wide as the state input.
  bool wide_state_output = false;
  // The attention output holds one row per source row, not per slot.
  bool short_attention = false;
  // The step model's source padding input is int32.
  bool int32_padding = false;

  // States: "beam_state:atten_context:00" starts at 0.5 (init output) and
  // every state grows by 1 per step.
  std::vector<uint8_t> Encoder() const;
  std::vector<uint8_t> DecoderInit() const;
  std::vector<uint8_t> DecoderStep() const;
};

// The transformer runner's two models: "encode" (cross-attention keys
// "cross_k_<i>" = source weight and values "cross_v_<i>" = -source weight,
// width `width`) and "decode_step" (caches "k_<j>", "v_<j>" of width
// `width`; at step s every position of every cache grows by s + 1, so the
// position written at step s holds s + 1).
struct TransformerTestModel {
  int num_layers = 1;
  int width = 1;
  std::vector<float> source_weights;
  std::vector<std::vector<float>> bigram;

  // For benchmarks, a step shaped like a real one: when projection_vocab >
  // 0 the log-probabilities are the log-softmax of a projection of the
  // word's embedding (width `width`) onto that many words, instead of the
  // bigram table (which may then be empty).
  int projection_vocab = 0;

  // The last layer has a key but no value (encoder and decoder).
  bool drop_last_value = false;
  // "time_step" has no element.
  bool empty_time_step = false;

  std::vector<uint8_t> Encoder() const;
  std::vector<uint8_t> Decoder() const;
};

}  // namespace tools

#endif  // TOOLS_TFLITE_NMT_TEST_MODELS_H_
