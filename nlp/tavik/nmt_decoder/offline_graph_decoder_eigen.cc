/*
 * Turns a packed run of quantized weight blocks into an encoder-decoder network with attention and
 * runs it on batches of word ids. Create checks the blocks and prepares tables, layers and
 * attention from them. For a batch, the caller makes a State of its size, passes the sources to
 * Init, then calls Predict once per target word, feeding back the words chosen. The network is
 * only read during decoding; what changes lies in State, whose scratch buffers the steps share, so
 * one State cannot serve two threads at once. Several pointers lead into the graph data, which
 * must outlive the decoder.
 */
#include "nlp/tavik/nmt_decoder/offline_graph_decoder_eigen.h"

#include <glog/logging.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "absl/status/status.h"
#include "absl/strings/str_cat.h"
#include "gemmlowp/public/gemmlowp.h"

namespace vesk_nmt {

using nlp::nmt::FloatMatrix;
using nlp::nmt::FloatVector;
using nlp::nmt::Int32Matrix;

namespace {

// The header's three 4-byte fields fill 12 bytes; the weights begin at byte 16, and bytes 12-15
// are not read.
constexpr uint64_t kBlockHeaderSize = 16;
// The largest magnitude of one product of two bytes less their zero points.
constexpr int64_t kMaxProduct = 255 * 255;

// Returns from the enclosing function or lambda, which must therefore return a type that a status
// converts to. The text is evaluated only on failure, so the StrCat calls cost nothing for a good
// model.
#define MODEL_REQUIRE(condition, text)                \
  do {                                                \
    if (!(condition)) return InvalidModelError(text); \
  } while (false)

// Copying the bytes avoids reading a float through a pointer that may not be aligned for it. The
// value is taken in the byte order of the machine.
float ReadFloat(const uint8_t* p) {
  float value;
  std::memcpy(&value, p, sizeof(value));
  return value;
}

int32_t ReadInt32(const uint8_t* p) {
  int32_t value;
  std::memcpy(&value, p, sizeof(value));
  return value;
}

// The quantization parameters of a range read from the graph data, or an
// error for a range that cannot be quantized (not finite, a single point,
// or a scale that is not a positive finite number).
absl::Status QuantParams(absl::string_view name, float min, float max, bool lhs,
                         uint8_t* zero_point, float* scale) {
  MODEL_REQUIRE(std::isfinite(min) && std::isfinite(max),
                absl::StrCat(name, ": range is not finite"));
  // Compares the range after widening it to include zero. A range of 0 to 0 is refused, while 2 to
  // 2 counts as 0 to 2 and passes.
  MODEL_REQUIRE(std::min(min, 0.0f) != std::max(max, 0.0f),
                absl::StrCat(name, ": real_min != real_max"));
  nlp::nmt::GetEightBitQuantParams(min, max, lhs, zero_point, scale);
  // Finite ends alone do not promise a finite scale: the span from -3e38 to 3e38 is already too
  // large for a float.
  MODEL_REQUIRE(std::isfinite(*scale) && *scale > 0.0f,
                absl::StrCat(name, ": range gives no usable scale"));
  return absl::OkStatus();
}

// One block as read from the graph data. The data pointer leads into the caller's bytes and owns
// nothing; size counts the weight bytes alone, block_size the header, weights and padding
// together.
struct Block {
  float min = 0;
  float max = 0;
  int32_t size = 0;
  const uint8_t* data = nullptr;
  uint64_t block_size = 0;
};

// Which range a block carries: one it defines for its group, the range of
// a group defined earlier, or a range of its own.
enum class RangeRule { kDefinesClamp, kClamp, kDefinesLstm, kLstm, kDefinesAtten, kAtten, kOwn };

// What Load demands of one block. The expected size is kept in 64 bits, so that a product of large
// option values is compared exactly instead of wrapping.
struct BlockRule {
  const char* name;
  int64_t size;
  // The size rule as the model's options state it, named in the error.
  const char* size_text;
  RangeRule range;
  // LSTM and output weights feed the product's left operand, whose fast
  // kernel needs bytes in 1-255.
  bool nonzero;
};

// The order of the blocks in the graph data, and the index into both the rules and the blocks that
// Load reads. Moving an entry here without moving its rule would check and use the wrong weights.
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

}  // namespace

// Gives refusals of a model one status code and prefix; the condition text after the prefix tells
// which check failed.
absl::Status InvalidModelError(absl::string_view condition) {
  return absl::InvalidArgumentError(absl::StrCat("Invalid first-generation model: ", condition));
}

// Copies the sizes alone. The caller has to set the graph data pointer and its size before Create,
// which otherwise fails at the first block.
OfflineGraphDecoderSpec::OfflineGraphDecoderSpec(const nlp::NMTDecoderOptions& options)
    : num_lstms(options.num_lstms()),
      num_nodes(options.num_nodes()),
      src_vocab_size(options.src_vocab_size()),
      trg_vocab_size(options.trg_vocab_size()) {}

// The decoder's LSTM states start at zero here and Init does not reset them, so each batch needs a
// new State. The shapes are fixed by the longest source and the batch size, which Init checks
// against its input.
OfflineGraphDecoderEigen::State::State(int32_t src_len, int32_t batch_size, int32_t num_nodes,
                                       int32_t num_lstms, int32_t trg_vocab_size)
    : paddings(FloatMatrix::Zero(src_len, batch_size)),
      keys(FloatMatrix::Zero(int64_t{src_len} * batch_size, num_nodes)),
      values(FloatMatrix::Zero(int64_t{src_len} * batch_size, num_nodes)),
      m_states(num_lstms, FloatMatrix::Zero(batch_size, num_nodes)),
      c_states(num_lstms, FloatMatrix::Zero(batch_size, num_nodes)),
      m_scratch(batch_size, num_nodes),
      c_scratch(batch_size, num_nodes),
      context(FloatMatrix::Zero(batch_size, num_nodes)),
      predict_prob_argmax(batch_size, 0),
      atten_probs(FloatMatrix::Zero(batch_size, src_len)),
      atten_prob_argmax(batch_size, 0),
      gemm_context(std::make_unique<gemmlowp::GemmContext>()) {
  // The sizes are widened first so that the products below are computed in size_t and not in
  // int32.
  const size_t b = static_cast<size_t>(batch_size);
  const size_t h = static_cast<size_t>(num_nodes);
  const size_t s = static_cast<size_t>(src_len);
  const size_t vt = static_cast<size_t>(trg_vocab_size);
  byte_scratch.resize(4 * h * b);
  // Each buffer is sized for its largest user, since the steps take turns with it. With b = 3, h =
  // 8, s = 7 and vt = 20 this gives 3 x max(32, 20) = 96 ints, and 3 x max(64, 10 x 8, 20) = 240
  // floats.
  int_scratch.resize(b * std::max(4 * h, vt));
  float_scratch.resize(b * std::max({8 * h, (h + 2) * (s + 1), vt}));
}

OfflineGraphDecoderEigen::State::~State() = default;
OfflineGraphDecoderEigen::~OfflineGraphDecoderEigen() = default;

// Each check comes before the read it covers, so nothing past remain_size is touched and a null
// address with no bytes just gives false. On failure some outputs may already be written and must
// not be used.
bool OfflineGraphDecoderEigen::ReadGraphDataBlock(const uint8_t* address, uint64_t remain_size,
                                                  float* min, float* max, int32_t* size,
                                                  const uint8_t** data, uint64_t* block_size) {
  if (remain_size < 4) return false;
  *min = ReadFloat(address);
  if (remain_size < 8) return false;
  *max = ReadFloat(address + 4);
  if (remain_size < 12) return false;
  *size = ReadInt32(address + 8);
  // A negative size would turn into a huge unsigned number in the cast below and could wrap the
  // sum.
  if (*size < 0) return false;
  const uint64_t data_end = kBlockHeaderSize + static_cast<uint64_t>(*size);
  if (remain_size < data_end) return false;
  // Rounds the block's end up to a multiple of 16: 9 weight bytes end at 25 and the block takes
  // 32. The padding must be present even after the last block.
  const uint64_t padded = (data_end + 15) / 16 * 16;
  if (remain_size < padded) return false;
  *data = address + kBlockHeaderSize;
  *block_size = padded;
  return true;
}

// Multiplies every embedding row by the gate weights once, at load time. A decoding step then
// gathers finished rows of integer sums by word id instead of computing this part of the LSTM's
// product.
void OfflineGraphDecoderEigen::InitQuantEmbFeat(const uint8_t* emb, int32_t emb_rows,
                                                int32_t emb_cols, uint8_t emb_zero_point,
                                                const uint8_t* w_trans, int32_t w_rows,
                                                int32_t w_trans_cols, uint8_t w_zero_point,
                                                Int32Matrix* out) {
  CHECK(emb_cols == w_trans_cols) << "emb_cols == w_trans_cols";
  out->resize(emb_rows, w_rows);
  // Every word's embedding row is one column of the right operand; the
  // column-major result is one row of gate sums per word.
  gemmlowp::GemmContext context;
  // The zero points go in negated because they are added to the bytes, which leaves each byte less
  // its zero point.
  nlp::nmt::EightBitIntGemmInt32(w_rows, emb_rows, w_trans_cols, w_trans,
                                 -static_cast<int32_t>(w_zero_point), emb,
                                 -static_cast<int32_t>(emb_zero_point), /*bias=*/nullptr,
                                 /*lhs_nonzero=*/true, &context, out->data());
}

// Load works on a decoder that nobody else holds yet; when it fails, the half-filled object is
// destroyed and the caller gets only the status.
absl::StatusOr<std::unique_ptr<OfflineGraphDecoderEigen>> OfflineGraphDecoderEigen::Create(
    const OfflineGraphDecoderSpec& spec) {
  std::unique_ptr<OfflineGraphDecoderEigen> decoder(new OfflineGraphDecoderEigen(spec));
  const absl::Status status = decoder->Load();
  if (!status.ok()) return status;
  return decoder;
}

// The steps build on one another: the sizes are checked before the blocks are measured against
// them, the ranges before scales are derived, and the scales before the bias, tables and layers
// that use them.
absl::Status OfflineGraphDecoderEigen::Load() {
  MODEL_REQUIRE(spec_.num_lstms == 2, "spec_.num_lstms == 2");
  MODEL_REQUIRE(spec_.num_nodes > 0, "spec_.num_nodes > 0");
  // Bounds the integer sums: h products of at most 65025 each fit in int32 only up to h = 33025,
  // so the cap may not be raised beyond that.
  MODEL_REQUIRE(spec_.num_nodes <= kMaxNumNodes, absl::StrCat("spec_.num_nodes <= ", kMaxNumNodes));
  MODEL_REQUIRE(spec_.src_vocab_size > 0, "spec_.src_vocab_size > 0");
  MODEL_REQUIRE(spec_.trg_vocab_size > 0, "spec_.trg_vocab_size > 0");
  // A null pointer with size 0 passes here and is refused by the first block read.
  MODEL_REQUIRE(spec_.graph_data != nullptr || spec_.graph_data_size == 0, "graph data");

  // Sizes in 64 bits: the products of the option values may leave int32.
  const int64_t h = spec_.num_nodes;
  const int64_t vs = spec_.src_vocab_size;
  const int64_t vt = spec_.trg_vocab_size;
  // Listed in BlockIndex order. A block that defines a range must come before those that share it,
  // because the loop below compares against values it has already met. LSTM matrices hold 4h
  // outputs per input, so the sizes follow from input widths of h, 2h or 3h.
  const BlockRule rules[kNumBlocks] = {
      {"enc_emb", vs * h, "enc_emb_size == spec_.src_vocab_size * spec_.num_nodes",
       RangeRule::kDefinesClamp, false},
      {"enc_lstm_0_b_upper_trans", 4 * h * h,
       "enc_lstm_0_b_upper_trans_size == spec_.num_nodes * 4 * spec_.num_nodes",
       RangeRule::kDefinesLstm, true},
      {"enc_lstm_0_b_lower_trans", 4 * h * h,
       "enc_lstm_0_b_lower_trans_size == spec_.num_nodes * 4 * spec_.num_nodes", RangeRule::kLstm,
       true},
      {"enc_lstm_0_f_upper_trans", 4 * h * h,
       "enc_lstm_0_f_upper_trans_size == spec_.num_nodes * 4 * spec_.num_nodes", RangeRule::kLstm,
       true},
      {"enc_lstm_0_f_lower_trans", 4 * h * h,
       "enc_lstm_0_f_lower_trans_size == spec_.num_nodes * 4 * spec_.num_nodes", RangeRule::kLstm,
       true},
      {"enc_lstm_1_trans", 3 * h * 4 * h,
       "enc_lstm_1_trans_size == 3 * spec_.num_nodes * 4 * spec_.num_nodes", RangeRule::kLstm,
       true},
      {"atten_u", h * h, "atten_u_size == spec_.num_nodes * spec_.num_nodes",
       RangeRule::kDefinesAtten, false},
      {"atten_w", h * h, "atten_w_size == spec_.num_nodes * spec_.num_nodes", RangeRule::kAtten,
       false},
      {"atten_v", h, "atten_v_size == spec_.num_nodes", RangeRule::kAtten, false},
      {"dec_emb", vt * h, "dec_emb_size == spec_.trg_vocab_size * spec_.num_nodes",
       RangeRule::kClamp, false},
      {"dec_lstm_0_upper_trans", 4 * h * h,
       "dec_lstm_0_upper_trans_size == spec_.num_nodes * 4 * spec_.num_nodes", RangeRule::kLstm,
       true},
      {"dec_lstm_0_lower_trans", 2 * h * 4 * h,
       "dec_lstm_0_lower_trans_size == 2 * spec_.num_nodes * 4 * spec_.num_nodes", RangeRule::kLstm,
       true},
      {"dec_lstm_1_trans", 3 * h * 4 * h,
       "dec_lstm_1_trans_size == 3 * spec_.num_nodes * 4 * spec_.num_nodes", RangeRule::kLstm,
       true},
      {"softmax_w_trans", vt * h, "softmax_w_trans_size == spec_.trg_vocab_size * spec_.num_nodes",
       RangeRule::kOwn, true},
      {"softmax_b", vt, "softmax_b_size == spec_.trg_vocab_size", RangeRule::kOwn, false},
  };

  Block blocks[kNumBlocks];
  const uint8_t* address = spec_.graph_data;
  uint64_t remain_size = spec_.graph_data_size;
  float lstm_min = 0, lstm_max = 0, atten_min = 0, atten_max = 0;
  for (int i = 0; i < kNumBlocks; ++i) {
    const BlockRule& rule = rules[i];
    Block& block = blocks[i];
    MODEL_REQUIRE(
        ReadGraphDataBlock(address, remain_size, &block.min, &block.max, &block.size, &block.data,
                           &block.block_size),
        absl::StrCat("ReadGraphDataBlock(current_address, remain_size, &", rule.name, "_min, &",
                     rule.name, "_max, &", rule.name, "_size, &", rule.name, "_data, &", rule.name,
                     "_block_size) (", remain_size, " bytes left)"));
    // The comparison is exact because one zero point and one scale are later derived for the whole
    // group; a block with even a slightly different range would be read with the wrong scale.
    const auto require_range = [&](float min, float max, absl::string_view group) {
      MODEL_REQUIRE(block.min == min, absl::StrCat(rule.name, "_min == ", group, "_min"));
      MODEL_REQUIRE(block.max == max, absl::StrCat(rule.name, "_max == ", group, "_max"));
      return absl::OkStatus();
    };
    absl::Status range = absl::OkStatus();
    switch (rule.range) {
      case RangeRule::kDefinesClamp:
        clamp_min_ = block.min;
        clamp_max_ = block.max;
        break;
      case RangeRule::kClamp:
        // The target embedding shares the source embedding's clamp range.
        MODEL_REQUIRE(clamp_min_ == block.min, "clamp_min_ == dec_emb_min");
        MODEL_REQUIRE(clamp_max_ == block.max, "clamp_max_ == dec_emb_max");
        break;
      case RangeRule::kDefinesLstm:
        lstm_min = block.min;
        lstm_max = block.max;
        break;
      case RangeRule::kLstm:
        range = require_range(lstm_min, lstm_max, "lstm");
        break;
      case RangeRule::kDefinesAtten:
        atten_min = block.min;
        atten_max = block.max;
        break;
      case RangeRule::kAtten:
        range = require_range(atten_min, atten_max, "atten");
        break;
      case RangeRule::kOwn:
        break;
    }
    if (!range.ok()) return range;
    // The header's size is an int32, so passing this check also shows that the expected product
    // fits in one. 3,000,000 words of 1024 nodes would need 3,072,000,000 bytes, which no header
    // can state.
    MODEL_REQUIRE(block.size == rule.size,
                  absl::StrCat(rule.size_text, " (", block.size, " vs. ", rule.size, ")"));
    if (rule.nonzero) {
      // Scanned once here because the products are later told that the left operand has no zero
      // byte and are given no other check in this code.
      MODEL_REQUIRE(std::memchr(block.data, 0, static_cast<size_t>(block.size)) == nullptr,
                    absl::StrCat(rule.name, ": weight bytes lie in 1-255"));
    }
    // Moves by the padded size, so the next header starts where this block's padding ends; both
    // variables must move together to keep the bounds checks true.
    address += block.block_size;
    remain_size -= block.block_size;
  }
  // The blocks must cover the graph data exactly; leftover bytes mean that the data and the
  // options do not describe the same model.
  MODEL_REQUIRE(remain_size == 0, absl::StrCat("remain_size == softmax_b_block_size (", remain_size,
                                               " bytes after softmax_b)"));

  uint8_t lstm_zero_point, atten_zero_point, bias_zero_point;
  float lstm_scale, atten_scale, bias_scale;
  // All five calls run before the first status is looked at. Parameters of a refused range may be
  // unset, which does no harm because the loop returns before they are used. The flag is true for
  // weights that form the left operand.
  for (const absl::Status& status :
       {QuantParams("clamp range", clamp_min_, clamp_max_, false, &act_zero_point_, &act_scale_),
        QuantParams("lstm range", lstm_min, lstm_max, true, &lstm_zero_point, &lstm_scale),
        QuantParams("atten range", atten_min, atten_max, false, &atten_zero_point, &atten_scale),
        QuantParams("softmax_w_trans range", blocks[kSoftmaxW].min, blocks[kSoftmaxW].max, true,
                    &softmax_w_zero_point_, &softmax_w_scale_),
        QuantParams("softmax_b range", blocks[kSoftmaxB].min, blocks[kSoftmaxB].max, false,
                    &bias_zero_point, &bias_scale)}) {
    if (!status.ok()) return status;
  }

  // The output bias in the units of the output product, small enough that
  // the bias plus H products cannot leave int32.
  const float bias_limit =
      static_cast<float>(std::numeric_limits<int32_t>::max() - h * kMaxProduct);
  softmax_b_.resize(static_cast<size_t>(vt));
  for (int64_t t = 0; t < vt; ++t) {
    // Converts bias bytes to real values, then to units of weight scale times activation scale.
    // Byte 150 with zero point 100 and scale 0.01 is 0.5; with scales 0.02 and 0.05 one unit is
    // 0.001, so the bias becomes 500.
    const float value = std::round(
        bias_scale * static_cast<float>(int32_t{blocks[kSoftmaxB].data[t]} - bias_zero_point) /
        (softmax_w_scale_ * act_scale_));
    // Must come before the cast, since converting a float outside int32 is undefined. It also
    // catches two tiny scales whose product becomes zero. With h = 8 the products take up to
    // 520200, which leaves 2146963447 for the bias.
    MODEL_REQUIRE(std::isfinite(value) && std::fabs(value) <= bias_limit,
                  absl::StrCat("softmax_b: bias of word ", t, " out of range"));
    softmax_b_[t] = static_cast<int32_t>(value);
  }

  const int32_t h32 = spec_.num_nodes;
  // Both embeddings are read with the activation parameters, as they share the clamp range. The
  // tables trade memory for speed: 30000 words with h = 512 take 30000 x 2048 x 4 bytes, about 246
  // MB, for each table.
  InitQuantEmbFeat(blocks[kEncEmb].data, spec_.src_vocab_size, h32, act_zero_point_,
                   blocks[kEncLstm0BUpper].data, 4 * h32, h32, lstm_zero_point,
                   &enc_lstm_0_b_emb_feat_quant_);
  InitQuantEmbFeat(blocks[kEncEmb].data, spec_.src_vocab_size, h32, act_zero_point_,
                   blocks[kEncLstm0FUpper].data, 4 * h32, h32, lstm_zero_point,
                   &enc_lstm_0_f_emb_feat_quant_);
  InitQuantEmbFeat(blocks[kDecEmb].data, spec_.trg_vocab_size, h32, act_zero_point_,
                   blocks[kDecLstm0Upper].data, 4 * h32, h32, lstm_zero_point,
                   &dec_lstm_0_emb_feat_quant_);

  // The LSTMs can share one zero point and scale because the block loop held their ranges equal.
  // The column count is the width of the inputs still multiplied at run time.
  const auto lstm = [&](BlockIndex index, int32_t cols) {
    return std::make_unique<nlp::nmt::QuantLSTM>(blocks[index].data, cols, 4 * h32, lstm_zero_point,
                                                 lstm_scale, /*lhs=*/true);
  };
  enc_lstm_0_b_ = lstm(kEncLstm0BLower, h32);
  enc_lstm_0_f_ = lstm(kEncLstm0FLower, h32);
  // 3h inputs: the forward output, the backward output and the layer's own previous output.
  enc_lstm_1_ = lstm(kEncLstm1, 3 * h32);
  dec_lstm_0_ = lstm(kDecLstm0Lower, 2 * h32);
  dec_lstm_1_ = lstm(kDecLstm1, 3 * h32);

  // Attention runs in floats, so its weights are copied out of the graph data here, with the zero
  // point taken off before scaling.
  const auto dequantize = [&](BlockIndex index, int32_t rows, int32_t cols) {
    const Block& block = blocks[index];
    std::vector<int32_t> ints(block.data, block.data + block.size);
    for (int32_t& v : ints) v -= atten_zero_point;
    FloatMatrix m(rows, cols);
    nlp::nmt::DequantizeIntsToFloat(ints.data(), block.size, atten_scale, m.data());
    return m;
  };
  atten_ = std::make_unique<nlp::nmt::AdditiveAtten>(
      dequantize(kAttenU, h32, h32), dequantize(kAttenW, h32, h32), dequantize(kAttenV, h32, 1));

  // Kept as a pointer, not a copy; Predict reads these bytes in the graph data at every step.
  softmax_w_ = blocks[kSoftmaxW].data;
  return absl::OkStatus();
}

// Encodes the batch and leaves in the state what Predict needs: keys, values, paddings and a first
// context. The batch may not be empty, and an id that cannot be gathered stops the program.
void OfflineGraphDecoderEigen::Init(const std::vector<std::vector<int32_t>>& srcs,
                                    State* state) const {
  CHECK(!srcs.empty()) << "!srcs.empty()";
  const int32_t batch = static_cast<int32_t>(srcs.size());
  size_t longest = 0;
  for (const std::vector<int32_t>& src : srcs) longest = std::max(longest, src.size());
  const int32_t src_len = static_cast<int32_t>(longest);
  const int32_t h = spec_.num_nodes;
  CHECK(state->paddings.rows() == src_len && state->paddings.cols() == batch)
      << "the state is made for the batch";

  std::vector<Int32Matrix> src_emb_b_feat_quant(src_len), src_emb_f_feat_quant(src_len);
  std::vector<FloatVector> paddings(src_len, FloatVector(batch));
  std::vector<int32_t> id(batch);
  for (int32_t t = 0; t < src_len; ++t) {
    for (int32_t b = 0; b < batch; ++b) {
      const bool inside = static_cast<size_t>(t) < srcs[b].size();
      // Positions past a sentence's end still need a row to gather, and id 0 exists in any
      // vocabulary that Load accepts. The 1 in paddings marks them: lengths 3 and 1 give the
      // second sentence 0, 1, 1.
      id[b] = inside ? srcs[b][t] : 0;
      paddings[t](b) = inside ? 0.0f : 1.0f;
      state->paddings(t, b) = paddings[t](b);
    }
    CHECK(nlp::nmt::Gather(enc_lstm_0_b_emb_feat_quant_, id, &src_emb_b_feat_quant[t]))
        << "nlp::nmt::Gather(enc_lstm_0_b_emb_feat_quant_, id, &src_emb_b_feat_quant[i])";
    CHECK(nlp::nmt::Gather(enc_lstm_0_f_emb_feat_quant_, id, &src_emb_f_feat_quant[t]))
        << "nlp::nmt::Gather(enc_lstm_0_f_emb_feat_quant_, id, &src_emb_f_feat_quant[i])";
  }

  uint8_t* bytes = state->byte_scratch.data();
  int32_t* ints = state->int_scratch.data();
  float* floats = state->float_scratch.data();
  gemmlowp::GemmContext* gemm = state->gemm_context.get();
  FloatMatrix& m_new = state->m_scratch;
  FloatMatrix& c_new = state->c_scratch;

  // Backward layer, from the last position to the first.
  std::vector<FloatMatrix> backward(src_len);
  FloatMatrix m = FloatMatrix::Zero(batch, h);
  FloatMatrix c = FloatMatrix::Zero(batch, h);
  for (int32_t t = src_len - 1; t >= 0; --t) {
    enc_lstm_0_b_->Run(nullptr, nullptr, m, c, &src_emb_b_feat_quant[t], &paddings[t], clamp_min_,
                       clamp_max_, &m_new, &c_new, bytes, ints, floats, gemm);
    // Run reads the old state while writing the new one, so the two need separate matrices.
    // Swapping makes the new state current without a copy and leaves the old matrix, of the same
    // shape, as the next target.
    std::swap(m, m_new);
    std::swap(c, c_new);
    // A real copy is needed, as the matrix behind m is written again in later steps.
    backward[t] = m;
  }

  // Forward layer and the layer over both directions.
  FloatMatrix m0 = FloatMatrix::Zero(batch, h), c0 = FloatMatrix::Zero(batch, h);
  FloatMatrix m1 = FloatMatrix::Zero(batch, h), c1 = FloatMatrix::Zero(batch, h);
  FloatMatrix encoded(int64_t{src_len} * batch, h);  // row t * B + b
  for (int32_t t = 0; t < src_len; ++t) {
    enc_lstm_0_f_->Run(nullptr, nullptr, m0, c0, &src_emb_f_feat_quant[t], &paddings[t], clamp_min_,
                       clamp_max_, &m_new, &c_new, bytes, ints, floats, gemm);
    std::swap(m0, m_new);
    std::swap(c0, c_new);
    // Can share the loop with the forward layer because the backward outputs are complete by now.
    // It must follow the swap above, which puts this position's forward output into m0.
    enc_lstm_1_->Run(&m0, &backward[t], m1, c1, nullptr, &paddings[t], clamp_min_, clamp_max_,
                     &m_new, &c_new, bytes, ints, floats, gemm);
    std::swap(m1, m_new);
    std::swap(c1, c_new);
    for (int32_t b = 0; b < batch; ++b) {
      // The two matrices order their rows differently: encoded goes by position first, values by
      // sentence first. With 2 sentences of length 3, position 1 of sentence 0 is row 2 of encoded
      // and row 1 of values.
      encoded.row(int64_t{t} * batch + b) = m1.row(b);
      state->values.row(int64_t{b} * src_len + t) = m1.row(b);
    }
  }
  // Done once per batch, since the keys do not depend on the target words and serve every Predict
  // call.
  atten_->TransformKeys(encoded, &state->keys);

  // The first Predict reads a context before it has attended to anything, so one is made here with
  // a zero query, equal to the decoder's starting output.
  const FloatMatrix zero_query = FloatMatrix::Zero(batch, h);
  atten_->Attend(state->keys, state->values, zero_query, state->paddings, &state->context,
                 &state->atten_probs, floats);
}

// Advances the batch by one target word. The argument holds the previous word id of each sentence,
// and the choice and the attended position are left in the state. Finished sentences still need an
// id, because the batch size must stay that of the state.
void OfflineGraphDecoderEigen::Predict(const std::vector<int32_t>& last, State* state) const {
  const int32_t batch = static_cast<int32_t>(last.size());
  CHECK(state->context.rows() == batch) << "the state is made for the batch";
  Int32Matrix trg_emb_feat_quant;
  CHECK(nlp::nmt::Gather(dec_lstm_0_emb_feat_quant_, last, &trg_emb_feat_quant))
      << "nlp::nmt::Gather(dec_lstm_0_emb_feat_quant_, last, &trg_emb_feat_quant)";

  uint8_t* bytes = state->byte_scratch.data();
  int32_t* ints = state->int_scratch.data();
  float* floats = state->float_scratch.data();
  gemmlowp::GemmContext* gemm = state->gemm_context.get();
  FloatMatrix& m0 = state->m_states[0];
  FloatMatrix& c0 = state->c_states[0];
  FloatMatrix& m1 = state->m_states[1];
  FloatMatrix& c1 = state->c_states[1];

  dec_lstm_0_->Run(&state->context, nullptr, m0, c0, &trg_emb_feat_quant, nullptr, clamp_min_,
                   clamp_max_, &state->m_scratch, &state->c_scratch, bytes, ints, floats, gemm);
  std::swap(m0, state->m_scratch);
  std::swap(c0, state->c_scratch);
  // Both layers read the context left by the previous step. Attending before this call would hand
  // the second layer a newer context than the first and change the model's output.
  dec_lstm_1_->Run(&m0, &state->context, m1, c1, nullptr, nullptr, clamp_min_, clamp_max_,
                   &state->m_scratch, &state->c_scratch, bytes, ints, floats, gemm);
  std::swap(m1, state->m_scratch);
  std::swap(c1, state->c_scratch);

  // The query is the first layer's output, not the second's. The new context replaces the old one
  // and is used by the output layer of no step, only by the LSTMs of the next call.
  atten_->Attend(state->keys, state->values, m0, state->paddings, &state->context,
                 &state->atten_probs, floats);
  state->atten_prob_argmax.resize(batch);
  for (int32_t b = 0; b < batch; ++b) {
    Eigen::Index position = 0;
    state->atten_probs.row(b).maxCoeff(&position);
    state->atten_prob_argmax[b] = static_cast<int32_t>(position);
  }

  // Output layer: integer logits, bias included; no softmax.
  const int32_t h = spec_.num_nodes;
  const int32_t vt = spec_.trg_vocab_size;
  // The byte buffer is free again once the LSTMs have run. The activation parameters are used
  // because the LSTM outputs were clamped to that range.
  nlp::nmt::QuantizeFloatsToUint8(m1.data(), batch * h, act_zero_point_, act_scale_,
                                  /*lhs=*/false, bytes);
  // Leaves vt sums per sentence, one sentence after another. Weights, activations and bias share
  // one positive unit, so the largest integer marks the same word as the largest real logit would.
  nlp::nmt::EightBitIntGemmInt32(vt, batch, h, softmax_w_,
                                 -static_cast<int32_t>(softmax_w_zero_point_), bytes,
                                 -static_cast<int32_t>(act_zero_point_), softmax_b_.data(),
                                 /*lhs_nonzero=*/true, gemm, ints);
  state->predict_prob_argmax.resize(batch);
  for (int32_t b = 0; b < batch; ++b) {
    const int32_t* logits = ints + int64_t{b} * vt;
    // On a tie the first maximum wins, so the lowest id is chosen: logits 5, 9, 9 give word 1.
    state->predict_prob_argmax[b] =
        static_cast<int32_t>(std::max_element(logits, logits + vt) - logits);
  }
}

}  // namespace vesk_nmt
