// Writes first-generation neural models in the form a package carries them,
// for tests, fuzz seeds and benchmarks: the decoder options message, the
// graph data (15 blocks of a float range and 8-bit values, each padded to a
// multiple of 16 bytes) and the vocabulary files.
#ifndef TOOLS_NMT_MODEL_FIRST_GENERATION_MODEL_H_
#define TOOLS_NMT_MODEL_FIRST_GENERATION_MODEL_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "nlp/tavik/nmt_decoder/nmt_decoder_options.pb.h"

namespace tools {

struct FirstGenerationModel {
  struct Block {
    float min = 0;
    float max = 0;
    std::vector<uint8_t> data;
  };
  // The block order of the graph data.
  enum BlockIndex {
    kEncEmb,
    kEncLstm0BUpper,
    kEncLstm0BLower,
    kEncLstm0FUpper,
    kEncLstm0FLower,
    kEncLstm1,
    kAttenU,
    kAttenW,
    kAttenV,
    kDecEmb,
    kDecLstm0Upper,
    kDecLstm0Lower,
    kDecLstm1,
    kSoftmaxW,
    kSoftmaxB,
    kNumBlocks
  };

  // Fields 4-12 set.
  nlp::NMTDecoderOptions options;
  std::vector<Block> blocks;
  // Vocabulary file texts.
  std::string src_vocab;
  std::string trg_vocab;

  // The graph data bytes of `blocks`.
  std::string GraphData() const;

  // Every logit equals the output bias, which is largest for `trg_id`: the
  // model predicts that word at every step.
  void PredictAlways(int32_t trg_id);
  // A zero score vector: the attention spreads evenly over the positions of
  // a sentence, so its peak is the first position.
  void AttendEvenly();
  // The model predicts next[w] after the target word w it was fed ("<s>",
  // id 1, at the first step) and "</s>" after any word not listed, whatever
  // the source: a decode that ends, or one that runs in a loop. Each word
  // fed sets one state unit of both decoder layers, which the output layer
  // maps to its successor; so the target vocabulary may be at most
  // num_nodes words. Widens the range of every LSTM block to [-8, 8].
  void PredictNext(const std::map<int32_t, int32_t>& next);
};

// A model of width `num_nodes` whose vocabularies are "<unk>", "<s>",
// "</s>" and then the given words, with random weights drawn from `seed`.
// Ranges: clamp [-1, 1], LSTM [-0.5, 0.5], attention [-1, 1], output weights
// [-1, 1], output bias [-2, 2]. Options: 2 layers, max_length_factor 1.5,
// 4 buckets from length 4 with log factor 0.5, 2 sentences per batch.
FirstGenerationModel MakeFirstGenerationModel(int32_t num_nodes,
                                              const std::vector<std::string>& src_words,
                                              const std::vector<std::string>& trg_words,
                                              uint32_t seed);

// The vocabulary file of "<unk>", "<s>", "</s>" and `words`, one per line.
std::string WriteVocab(const std::vector<std::string>& words);

// One block: header (min, max, byte count, 4 zero bytes), data, padding.
std::string WriteGraphBlock(const FirstGenerationModel::Block& block);

}  // namespace tools

#endif  // TOOLS_NMT_MODEL_FIRST_GENERATION_MODEL_H_
