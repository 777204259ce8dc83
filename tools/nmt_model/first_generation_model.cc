/*
 * Builds a small two-layer LSTM translation model with pseudo-random quantized weights and writes
 * it out as bytes. MakeFirstGenerationModel sets the vocabularies, the options and the blocks;
 * PredictAlways, PredictNext and AttendEvenly then overwrite some blocks so that the model's
 * behaviour is known in advance. GraphData serializes the blocks as they are at that moment, so
 * such changes must come before it. PredictAlways and PredictNext both rewrite the output layer,
 * and the later call wins.
 */
#include "tools/nmt_model/first_generation_model.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <stdexcept>
#include <utility>

#include "nlp/nmt/lstm/quantization.h"

namespace tools {
namespace {

void AppendBytes(std::string* out, const void* data, size_t size) {
  out->append(static_cast<const char*>(data), size);
}

// Gives the byte that stands for 0.0 in the block's current range. It depends on min and max, so a
// changed range needs a new zero point.
uint8_t ZeroPoint(const FirstGenerationModel::Block& block, bool lhs) {
  uint8_t zero_point;
  float scale;
  nlp::nmt::GetEightBitQuantParams(block.min, block.max, lhs, &zero_point, &scale);
  return zero_point;
}

}  // namespace

// The three special words take ids 0 to 2, so words[0] has id 3. PredictNext relies on </s> being
// id 2.
std::string WriteVocab(const std::vector<std::string>& words) {
  std::string text = "<unk>\n<s>\n</s>\n";
  for (const std::string& word : words) text += word + "\n";
  return text;
}

// Writes a 16-byte header (min, max, size, an unused word), then the data, padded with zero bytes
// to a multiple of 16. The size field holds the unpadded length: 20 data bytes make 36 with the
// header and 48 after padding.
std::string WriteGraphBlock(const FirstGenerationModel::Block& block) {
  std::string out;
  const int32_t size = static_cast<int32_t>(block.data.size());
  const uint32_t unused = 0;
  AppendBytes(&out, &block.min, 4);
  AppendBytes(&out, &block.max, 4);
  AppendBytes(&out, &size, 4);
  AppendBytes(&out, &unused, 4);
  AppendBytes(&out, block.data.data(), block.data.size());
  out.resize((out.size() + 15) / 16 * 16, '\0');
  return out;
}

std::string FirstGenerationModel::GraphData() const {
  std::string out;
  for (const Block& block : blocks) out += WriteGraphBlock(block);
  return out;
}

// With all weights at zero the state adds nothing to the scores, which leaves the bias alone to
// decide, and 255 is its largest byte. trg_id must be a valid target word id.
void FirstGenerationModel::PredictAlways(int32_t trg_id) {
  Block& weights = blocks[kSoftmaxW];
  std::fill(weights.data.begin(), weights.data.end(), ZeroPoint(weights, /*lhs=*/true));
  Block& bias = blocks[kSoftmaxB];
  std::fill(bias.data.begin(), bias.data.end(), ZeroPoint(bias, /*lhs=*/false));
  bias.data[trg_id] = 255;
}

// Makes the decoder a lookup table: the word fed switches on the state unit of the same number,
// and the output layer turns that unit into the next word. Each word needs a unit of its own,
// hence the limit on vt.
void FirstGenerationModel::PredictNext(const std::map<int32_t, int32_t>& next) {
  const int32_t h = options.num_nodes();
  const int32_t vt = options.trg_vocab_size();
  if (vt > h) throw std::invalid_argument("PredictNext: more target words than state units");
  constexpr float kRange = 8.0f;
  constexpr int32_t kEnd = 2;
  // The encoder bytes are kept while their range grows, so the same bytes now stand for larger
  // weights: 16 times larger when the range was -0.5 to 0.5.
  for (int index : {kEncLstm0BUpper, kEncLstm0BLower, kEncLstm0FUpper, kEncLstm0FLower, kEncLstm1,
                    kDecLstm0Upper, kDecLstm0Lower, kDecLstm1}) {
    blocks[index].min = -kRange;
    blocks[index].max = kRange;
  }
  // A weight of the LSTM range as a byte.
  uint8_t lstm_zero_point;
  float lstm_scale;
  nlp::nmt::GetEightBitQuantParams(-kRange, kRange, /*lhs=*/true, &lstm_zero_point, &lstm_scale);
  const auto lstm_byte = [&](float w) {
    return static_cast<uint8_t>(std::lround(lstm_zero_point + w / lstm_scale));
  };
  // Gate units: candidate, input, forget and output blocks of h. The unit
  // of the word fed takes in, the others let nothing in, every unit
  // forgets and outputs: the state is the word's unit.
  const auto gate = [&](int32_t block, bool own) -> float {
    switch (block) {
      case 0:
        return own ? kRange : 0.0f;
      case 1:
        return own ? kRange : -kRange;
      case 2:
        return -kRange;
      default:
        return kRange;
    }
  };
  // Layer 0 reads the word fed through its embedding: one-hot rows.
  Block& emb = blocks[kDecEmb];
  std::fill(emb.data.begin(), emb.data.end(), ZeroPoint(emb, /*lhs=*/false));
  // Row t has its one large entry in column t: with h = 8, word 3 sets byte 27.
  for (int32_t t = 0; t < vt; ++t) emb.data[static_cast<size_t>(t) * h + t] = 255;
  Block& upper = blocks[kDecLstm0Upper];  // 4h gate units x h embedding units
  Block& lower0 = blocks[kDecLstm0Lower];  // 4h x (context, state)
  Block& lower1 = blocks[kDecLstm1];       // 4h x (layer 0 state, context, state)
  // Zero weights for the context and the previous state make the prediction depend on the word fed
  // alone.
  std::fill(lower0.data.begin(), lower0.data.end(), lstm_zero_point);
  std::fill(lower1.data.begin(), lower1.data.end(), lstm_zero_point);
  // g / h is the gate block and g % h the unit: with h = 8, g = 19 is unit 3 of the forget block.
  // Layer 1 gets the same weights in the first h of its 3h columns, so it passes on layer 0's
  // unit; u = 3 goes to byte 155 of upper and 459 of lower1.
  for (int32_t g = 0; g < 4 * h; ++g) {
    for (int32_t u = 0; u < h; ++u) {
      const uint8_t w = lstm_byte(gate(g / h, g % h == u));
      upper.data[static_cast<size_t>(g) * h + u] = w;
      lower1.data[static_cast<size_t>(g) * 3 * h + u] = w;
    }
  }
  // The output layer maps the unit of w to next[w].
  Block& weights = blocks[kSoftmaxW];  // vt words x h units
  std::fill(weights.data.begin(), weights.data.end(), ZeroPoint(weights, /*lhs=*/true));
  for (int32_t w = 0; w < vt; ++w) {
    const auto it = next.find(w);
    // A word without an entry in next is followed by the end word. Several words may share a
    // successor, as each sets its own column of that row.
    const int32_t successor = it == next.end() ? kEnd : it->second;
    // Unlike the check at the top, this one throws after the LSTM and embedding blocks have been
    // rewritten.
    if (successor < 0 || successor >= vt) throw std::invalid_argument("PredictNext: no such word");
    weights.data[static_cast<size_t>(successor) * h + w] = 255;
  }
  Block& bias = blocks[kSoftmaxB];
  std::fill(bias.data.begin(), bias.data.end(), ZeroPoint(bias, /*lhs=*/false));
}

// A zero vector gives every source position the same attention score, so a softmax over 4
// positions yields 0.25 for each.
void FirstGenerationModel::AttendEvenly() {
  Block& v = blocks[kAttenV];
  std::fill(v.data.begin(), v.data.end(), ZeroPoint(v, /*lhs=*/false));
}

FirstGenerationModel MakeFirstGenerationModel(int32_t num_nodes,
                                              const std::vector<std::string>& src_words,
                                              const std::vector<std::string>& trg_words,
                                              uint32_t seed) {
  FirstGenerationModel model;
  const int32_t h = num_nodes;
  // The 3 counts the special words WriteVocab puts first: 5 source words make a vocabulary of 8.
  const int32_t vs = static_cast<int32_t>(src_words.size()) + 3;
  const int32_t vt = static_cast<int32_t>(trg_words.size()) + 3;
  model.src_vocab = WriteVocab(src_words);
  model.trg_vocab = WriteVocab(trg_words);

  nlp::NMTDecoderOptions& options = model.options;
  options.set_num_lstms(2);
  options.set_num_nodes(h);
  options.set_src_vocab_size(vs);
  options.set_trg_vocab_size(vt);
  options.set_max_length_factor(1.5f);
  options.set_num_buckets(4);
  options.set_min_length(4);
  options.set_log_length_factor(0.5f);
  options.set_sentences_per_batch(2);

  // One generator feeds all blocks in turn, so a changed size or order alters the bytes of every
  // block after it. The same seed repeats the model, though the standard lets distributions differ
  // between library implementations.
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> any_byte(0, 255);
  std::uniform_int_distribution<int> nonzero_byte(1, 255);
  struct Shape {
    float min, max;
    int64_t size;
    bool nonzero;
  };
  // The rows must stand in the order of the block constants that index model.blocks, which is also
  // the order GraphData writes. Blocks marked nonzero draw from 1 to 255, the others from 0 to
  // 255.
  const Shape shapes[FirstGenerationModel::kNumBlocks] = {
      {-1.0f, 1.0f, int64_t{vs} * h, false},  // enc_emb
      {-0.5f, 0.5f, 4 * h * h, true},         // enc_lstm_0_b_upper_trans
      {-0.5f, 0.5f, 4 * h * h, true},         // enc_lstm_0_b_lower_trans
      {-0.5f, 0.5f, 4 * h * h, true},         // enc_lstm_0_f_upper_trans
      {-0.5f, 0.5f, 4 * h * h, true},         // enc_lstm_0_f_lower_trans
      {-0.5f, 0.5f, 3 * h * 4 * h, true},     // enc_lstm_1_trans
      {-1.0f, 1.0f, int64_t{h} * h, false},   // atten_u
      {-1.0f, 1.0f, int64_t{h} * h, false},   // atten_w
      {-1.0f, 1.0f, h, false},                // atten_v
      {-1.0f, 1.0f, int64_t{vt} * h, false},  // dec_emb
      {-0.5f, 0.5f, 4 * h * h, true},         // dec_lstm_0_upper_trans
      {-0.5f, 0.5f, 2 * h * 4 * h, true},     // dec_lstm_0_lower_trans
      {-0.5f, 0.5f, 3 * h * 4 * h, true},     // dec_lstm_1_trans
      {-1.0f, 1.0f, int64_t{vt} * h, true},   // softmax_w_trans
      {-2.0f, 2.0f, vt, false},               // softmax_b
  };
  for (const Shape& shape : shapes) {
    FirstGenerationModel::Block block;
    block.min = shape.min;
    block.max = shape.max;
    block.data.resize(static_cast<size_t>(shape.size));
    for (uint8_t& v : block.data) {
      v = static_cast<uint8_t>(shape.nonzero ? nonzero_byte(rng) : any_byte(rng));
    }
    model.blocks.push_back(std::move(block));
  }
  return model;
}

}  // namespace tools
