// The weights of a first-generation translation model and its two halves:
// Init encodes a batch of source id sequences, Predict advances every
// sentence of the batch by one target token.
//
// Model (H = num_nodes): the encoder runs a backward and a forward LSTM over
// the source embeddings and a second LSTM over both outputs, whose outputs
// are the attention memory. The decoder runs two LSTM layers (layer 0 reads
// the previous target token and the previous attention context, layer 1
// layer 0's new output and the previous context), attends with layer 0's new
// output and scores every target word from layer 1's output. The LSTMs and
// the output layer compute in 8-bit integer arithmetic.
//
// Graph data: exactly 15 blocks, each a 16-byte header (float32 min, float32
// max, int32 byte count, 4 unread bytes; little-endian) followed by one byte
// per value and padded to a multiple of 16 bytes. The blocks, in order:
// enc_emb (Vs x H), enc_lstm_0_b_upper_trans, enc_lstm_0_b_lower_trans,
// enc_lstm_0_f_upper_trans, enc_lstm_0_f_lower_trans (4H x H each),
// enc_lstm_1_trans (4H x 3H), atten_u, atten_w (H x H), atten_v (H), dec_emb
// (Vt x H), dec_lstm_0_upper_trans (4H x H), dec_lstm_0_lower_trans
// (4H x 2H), dec_lstm_1_trans (4H x 3H), softmax_w_trans (Vt x H), softmax_b
// (Vt). enc_emb defines the clamp range (activations and states), which
// dec_emb repeats; enc_lstm_0_b_upper_trans defines the range every LSTM
// block repeats; atten_u the one atten_w and atten_v repeat.
//
// The data come from a downloaded package: Create checks all of the above,
// that every LSTM and output weight byte lies in 1-255, and that no integer
// sum can leave int32, and refuses a model that breaks a rule. The graph
// data must outlive the decoder, which reads its weights in place.
//
// The decoder is immutable after Create; Init and Predict write only the
// State they are given, so several searches may run at once.
#ifndef NLP_TAVIK_NMT_DECODER_OFFLINE_GRAPH_DECODER_EIGEN_H_
#define NLP_TAVIK_NMT_DECODER_OFFLINE_GRAPH_DECODER_EIGEN_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "nlp/nmt/lstm/additive_atten.h"
#include "nlp/nmt/lstm/lstm.h"
#include "nlp/nmt/lstm/quantization.h"
#include "nlp/tavik/nmt_decoder/nmt_decoder_options.pb.h"

namespace vesk_nmt {

// The error of a model a package carries that the decoders refuse:
// InvalidArgument naming the broken rule.
absl::Status InvalidModelError(absl::string_view condition);

struct OfflineGraphDecoderSpec {
  OfflineGraphDecoderSpec() = default;
  // Copies fields 4-7; the graph data stay empty.
  explicit OfflineGraphDecoderSpec(const nlp::NMTDecoderOptions& options);

  const uint8_t* graph_data = nullptr;
  uint64_t graph_data_size = 0;
  int32_t num_lstms = 0;
  int32_t num_nodes = 0;
  int32_t src_vocab_size = 0;
  int32_t trg_vocab_size = 0;
};

class OfflineGraphDecoderEigen {
 public:
  // The largest H the decoder accepts: every integer gate sum (3H products
  // of two bytes less their zero points) then fits in int32.
  static constexpr int32_t kMaxNumNodes = 8192;

  // One search over a batch of B sentences and S source positions.
  struct State {
    State(int32_t src_len, int32_t batch_size, int32_t num_nodes, int32_t num_lstms,
          int32_t trg_vocab_size);
    ~State();

    // S x B, 1.0 beyond a sentence's end.
    nlp::nmt::FloatMatrix paddings;
    // (S * B) x H, transformed, row t * B + b.
    nlp::nmt::FloatMatrix keys;
    // (S * B) x H, encoder outputs, row b * S + t.
    nlp::nmt::FloatMatrix values;
    // Per decoder layer: B x H.
    std::vector<nlp::nmt::FloatMatrix> m_states;
    std::vector<nlp::nmt::FloatMatrix> c_states;
    nlp::nmt::FloatMatrix m_scratch;
    nlp::nmt::FloatMatrix c_scratch;
    // B x H.
    nlp::nmt::FloatMatrix context;
    // Per sentence: the predicted target id.
    std::vector<int32_t> predict_prob_argmax;
    // B x S.
    nlp::nmt::FloatMatrix atten_probs;
    // Per sentence: the source position of the largest attention weight.
    std::vector<int32_t> atten_prob_argmax;
    std::unique_ptr<gemmlowp::GemmContext> gemm_context;
    std::vector<uint8_t> byte_scratch;
    std::vector<int32_t> int_scratch;
    std::vector<float> float_scratch;
  };

  // InvalidArgument naming the first rule the decoder options or the graph data break.
  static absl::StatusOr<std::unique_ptr<OfflineGraphDecoderEigen>> Create(
      const OfflineGraphDecoderSpec& spec);

  // Reads the block header at `address`. False when `remain_size` is too
  // small for the header, the data or the padded block, or the byte count
  // is negative; otherwise `data` = address + 16 and `block_size` = 16 +
  // size rounded up to a multiple of 16.
  static bool ReadGraphDataBlock(const uint8_t* address, uint64_t remain_size, float* min,
                                 float* max, int32_t* size, const uint8_t** data,
                                 uint64_t* block_size);

  // out (emb_rows x w_rows) = sum_i (w(g, i) - w_zero_point) *
  // (emb(v, i) - emb_zero_point), exact in int32: the integer contribution
  // of every word to the gates of a layer. The column counts must agree.
  static void InitQuantEmbFeat(const uint8_t* emb, int32_t emb_rows, int32_t emb_cols,
                               uint8_t emb_zero_point, const uint8_t* w_trans, int32_t w_rows,
                               int32_t w_trans_cols, uint8_t w_zero_point,
                               nlp::nmt::Int32Matrix* out);

  ~OfflineGraphDecoderEigen();

  // Encodes `srcs` (one id list per sentence, ids < src_vocab_size) into a
  // state made for S = the longest list and B = srcs.size(), and attends
  // once with a zero query.
  void Init(const std::vector<std::vector<int32_t>>& srcs, State* state) const;
  // One decoder step for the B sentences (ids < trg_vocab_size).
  void Predict(const std::vector<int32_t>& last, State* state) const;

  const OfflineGraphDecoderSpec& spec() const { return spec_; }

 private:
  explicit OfflineGraphDecoderEigen(const OfflineGraphDecoderSpec& spec) : spec_(spec) {}
  absl::Status Load();

  OfflineGraphDecoderSpec spec_;
  float clamp_min_ = 0;
  float clamp_max_ = 0;
  nlp::nmt::Int32Matrix enc_lstm_0_b_emb_feat_quant_;
  nlp::nmt::Int32Matrix enc_lstm_0_f_emb_feat_quant_;
  nlp::nmt::Int32Matrix dec_lstm_0_emb_feat_quant_;
  std::unique_ptr<nlp::nmt::QuantLSTM> enc_lstm_0_b_;
  std::unique_ptr<nlp::nmt::QuantLSTM> enc_lstm_0_f_;
  std::unique_ptr<nlp::nmt::QuantLSTM> enc_lstm_1_;
  std::unique_ptr<nlp::nmt::QuantLSTM> dec_lstm_0_;
  std::unique_ptr<nlp::nmt::QuantLSTM> dec_lstm_1_;
  std::unique_ptr<nlp::nmt::AdditiveAtten> atten_;
  const uint8_t* softmax_w_ = nullptr;
  uint8_t softmax_w_zero_point_ = 0;
  float softmax_w_scale_ = 0;
  std::vector<int32_t> softmax_b_;
  uint8_t act_zero_point_ = 0;
  float act_scale_ = 0;
};

}  // namespace vesk_nmt

#endif  // NLP_TAVIK_NMT_DECODER_OFFLINE_GRAPH_DECODER_EIGEN_H_
