// Small pipelines of a runtime-based translation model for tests, fuzz seeds
// and benchmarks: an encoder (tools/encoder_pipelines: "encoder_embed_ids_0"
// and one forward layer "encoder_swizzled_birnn_0") and a step decoder
// ("decoder_init_0", "decoder_step_embed_ids_0", "decoder_step_0"), each one
// TensorFlow Lite executable of target "tflite:cpu:0". Their outputs are easy
// to work out by hand. With B rows, L source positions, H = B x beam_size
// hypothesis slots and V words:
//
//   encoder: every source word w is embedded as the single number
//     source_weights[w] (0 past the list); the layer passes it through, so the
//     encodings [L, B, 1] hold the weight of the word at each position.
//   init: "src_enc" [L, B, 1] and "src_enc_padding" [L, B] give the state
//     "acc" [H, L]: slot s holds row r = s mod B's encodings, each plus the
//     number of padding positions of that row.
//   embedding: "step_ids" int32 [H, 1] -> "embs" int32 [H, 1], the ids
//     themselves.
//   step: "log_probs" [H, 1, V] is the `bigram` row of each slot's word (a
//     GATHER from the table); "atten_probs" [H, L] and the next "acc" are
//     "acc" plus the word, so a hypothesis attends to its row's encodings
//     plus the sum of the words it was fed, start word included. "acc" is a
//     state edge: a slot's value follows its hypothesis through the
//     back-pointers.
//
// Tests change the returned tools::Pipeline structs (rename an edge, change a
// shape, drop a state edge) before writing them, to make broken models.
#ifndef TOOLS_PIPELINE_NMT_TEST_PIPELINES_H_
#define TOOLS_PIPELINE_NMT_TEST_PIPELINES_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tolvane/device/mt/embedded/translation_model_spec.pb.h"
#include "tools/encoder_pipelines/encoder_pipelines.h"
#include "tools/pipeline/pipeline_writer.h"

namespace tools {

struct RuntimeTestModel {
  int batch_size = 2;
  int max_length = 4;
  int beam_size = 2;
  std::vector<float> source_weights;
  std::vector<std::vector<float>> bigram;
  // The device type of the embedding pipeline: "tflite", or the name of a
  // FakeDeviceDriver, which then copies the ids through ("fake_identity")
  // and records every dispatch.
  std::string embedding_device = "tflite";

  int num_hyps() const { return batch_size * beam_size; }
  int vocab_size() const { return static_cast<int>(bigram.size()); }

  // The encoder: width 1, one layer without backward direction or state.
  EncoderTestModel Encoder() const;
  Pipeline DecoderInit() const;
  Pipeline DecoderEmbed() const;
  Pipeline DecoderStep() const;

  // A spec naming the five pipelines (files "<pipeline name>.tvp"), with
  // max_batch_size B, max_sequence_length L, one encoder layer, a
  // decode-length ratio of 2 and a beam search of beam_size hypotheses over
  // B rows, start word 3, end word 0, end margin 10, prune margin 1, no
  // second end word, no coverage term and no length normalization (so a
  // finished hypothesis scores the sum of its log-probabilities).
  tolvane::device::mt::embedded::TranslationModelSpec Spec() const;

  // The written pipeline files by file name.
  std::map<std::string, std::vector<uint8_t>> Files() const;
};

// File name of a pipeline in RuntimeTestModel::Spec.
std::string RuntimeTestFile(const std::string& pipeline_name);

}  // namespace tools

#endif  // TOOLS_PIPELINE_NMT_TEST_PIPELINES_H_
