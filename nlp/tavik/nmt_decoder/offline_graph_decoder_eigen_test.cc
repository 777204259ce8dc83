/*
 * Checks the decoder at two levels. The first tests feed the block reader and Create damaged
 * headers, ranges, sizes and cuts, and compare the refusal with the rule that was broken. The
 * later ones run Init and then Predict on valid models and compare the batch with ReferenceModel,
 * a plain scalar version of the same arithmetic that handles one sentence at a time. Models come
 * from MakeFirstGenerationModel as editable options and blocks, which GraphData turns into the
 * byte string that Load hands to Create.
 */
#include "nlp/tavik/nmt_decoder/offline_graph_decoder_eigen.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "absl/strings/str_cat.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "tools/nmt_model/first_generation_model.h"

namespace vesk_nmt {
namespace {

using tools::FirstGenerationModel;
using Model = FirstGenerationModel;

// With H = 4 the enc_emb block built from these five words holds 32 bytes, so the source
// vocabulary has 32 / 4 = 8 ids, three more than there are words.
const std::vector<std::string> kGraphSrcWords = {"a", "b", "c", "d", "e"};
const std::vector<std::string> kGraphTrgWords = {"v", "w", "x", "y", "z", "q"};

// Takes everything but the graph from the options and points the spec into `graph` without copying
// it. A caller that goes on to use the decoder, and not just its status, must therefore keep that
// string alive and unchanged.
absl::StatusOr<std::unique_ptr<OfflineGraphDecoderEigen>> Load(const nlp::NMTDecoderOptions& o,
                                                               const std::string& graph) {
  OfflineGraphDecoderSpec spec(o);
  spec.graph_data = reinterpret_cast<const uint8_t*>(graph.data());
  spec.graph_data_size = graph.size();
  return OfflineGraphDecoderEigen::Create(spec);
}

TEST(OfflineGraphDecoderEigenTest, ReadGraphDataBlockPadsToSixteen) {
  struct Case {
    int32_t size;
    uint64_t remain;
    bool ok;
    uint64_t block_size;
  };
  // `remain` is what the reader is told is left. For 17 data bytes the padded block takes 16 + 32
  // = 48, so 48 passes and 47 fails although all the data would fit; 32 cannot even hold 16 + 17 =
  // 33.
  const Case cases[] = {
      {16, 32, true, 32},                        // a multiple of 16: no padding
      {17, 48, true, 48}, {17, 47, false, 0},    // padding missing
      {17, 32, false, 0},                        // data missing
      {0, 16, true, 16},  {-1, 1000, false, 0},  // a negative count
      {1, 11, false, 0},                         // header cut
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << " in " << c.remain);
    // At least 16 bytes are allocated so that the three header writes below stay inside the string
    // even in the case that announces only 11.
    std::string bytes(std::max<uint64_t>(c.remain, 16), '\x01');
    const float min = -1, max = 2;
    std::memcpy(&bytes[0], &min, 4);
    std::memcpy(&bytes[4], &max, 4);
    std::memcpy(&bytes[8], &c.size, 4);
    float read_min, read_max;
    int32_t size;
    const uint8_t* data = nullptr;
    uint64_t block_size = 0;
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    EXPECT_EQ(OfflineGraphDecoderEigen::ReadGraphDataBlock(p, c.remain, &read_min, &read_max, &size,
                                                           &data, &block_size),
              c.ok);
    // The outputs are compared only after a success: read_min, read_max and size start
    // uninitialised, and a refused read need not set them.
    if (c.ok) {
      EXPECT_EQ(read_min, -1.0f);
      EXPECT_EQ(read_max, 2.0f);
      EXPECT_EQ(data, p + 16);
      EXPECT_EQ(block_size, c.block_size);
    }
  }
}

// Broken options and graph data are refused with the rule they break.
TEST(OfflineGraphDecoderEigenTest, RefusesBrokenModels) {
  struct Case {
    const char* name;
    std::function<void(Model*)> change;
    const char* message;
  };
  // The option cases leave the blocks sized for H = 4, so most of them would break a block size
  // rule as well. The expected texts thus also fix the order: options are checked before the graph
  // is read.
  const Case cases[] = {
      {"three layers", [](Model* m) { m->options.set_num_lstms(3); }, "spec_.num_lstms == 2"},
      {"no nodes", [](Model* m) { m->options.set_num_nodes(0); }, "spec_.num_nodes > 0"},
      {"too wide", [](Model* m) { m->options.set_num_nodes(9000); }, "spec_.num_nodes <= 8192"},
      {"no source words", [](Model* m) { m->options.set_src_vocab_size(0); },
       "spec_.src_vocab_size > 0"},
      {"no target words", [](Model* m) { m->options.set_trg_vocab_size(-3); },
       "spec_.trg_vocab_size > 0"},
      // 4 * (2^30 + 8) is 32 (the real byte count) in 32 bits.
      {"size product past 32 bits", [](Model* m) { m->options.set_src_vocab_size((1 << 30) + 8); },
       "enc_emb_size =="},
      {"block of the wrong size", [](Model* m) { m->blocks[Model::kAttenV].data.push_back(1); },
       "atten_v_size =="},
      {"extra padding block", [](Model* m) { m->blocks.push_back(Model::Block{}); },
       "remain_size == softmax_b"},
      {"dec_emb range off by one bit",
       [](Model* m) { m->blocks[Model::kDecEmb].max = std::nextafter(1.0f, 2.0f); },
       "clamp_max_ == dec_emb_max"},
      {"lstm range differs", [](Model* m) { m->blocks[Model::kEncLstm1].min = -0.25f; },
       "enc_lstm_1_trans_min == lstm_min"},
      {"attention range differs", [](Model* m) { m->blocks[Model::kAttenW].max = 3; },
       "atten_w_max == atten_max"},
      {"zero weight byte", [](Model* m) { m->blocks[Model::kDecLstm1].data[5] = 0; },
       "dec_lstm_1_trans: weight bytes lie in 1-255"},
      {"zero output weight byte", [](Model* m) { m->blocks[Model::kSoftmaxW].data[0] = 0; },
       "softmax_w_trans: weight bytes lie in 1-255"},
      {"range not finite",
       [](Model* m) {
         // Both embedding blocks change together, because a lone infinite maximum in enc_emb would
         // also break the rule that dec_emb repeats its range.
         m->blocks[Model::kEncEmb].max = std::numeric_limits<float>::infinity();
         m->blocks[Model::kDecEmb].max = std::numeric_limits<float>::infinity();
       },
       "clamp range: range is not finite"},
      {"single point range",
       [](Model* m) {
         // All three attention blocks get the same empty range, so the rule that they agree still
         // holds and only the zero width is left to refuse.
         m->blocks[Model::kAttenU].min = m->blocks[Model::kAttenU].max = 0;
         m->blocks[Model::kAttenW].min = m->blocks[Model::kAttenW].max = 0;
         m->blocks[Model::kAttenV].min = m->blocks[Model::kAttenV].max = 0;
       },
       "atten range: real_min != real_max"},
      {"range too narrow for a scale",
       [](Model* m) {
         // 1e-45f becomes the smallest positive float, about 1.4e-45. The range is therefore not
         // empty, but divided by 255 steps it underflows to a scale of 0.
         m->blocks[Model::kAttenU].min = m->blocks[Model::kAttenW].min =
             m->blocks[Model::kAttenV].min = 0;
         m->blocks[Model::kAttenU].max = m->blocks[Model::kAttenW].max =
             m->blocks[Model::kAttenV].max = 1e-45f;
       },
       "atten range: range gives no usable scale"},
      {"bias beyond int32",
       [](Model* m) {
         // One byte step of this range is 2e30 / 255, about 7.8e27, while int32 ends near 2.1e9.
         m->blocks[Model::kSoftmaxB].min = -1e30f;
         m->blocks[Model::kSoftmaxB].max = 1e30f;
       },
       "softmax_b: bias of word"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each case, since `change` edits the model in place and damage must not carry
    // over to the next case.
    Model model = tools::MakeFirstGenerationModel(4, kGraphSrcWords, kGraphTrgWords, 1);
    c.change(&model);
    // Only the status is read below, so the graph bytes need not outlive this statement.
    const auto decoder = Load(model.options, model.GraphData());
    EXPECT_EQ(decoder.status().code(), absl::StatusCode::kInvalidArgument);
    EXPECT_THAT(decoder.status().message(), testing::HasSubstr(c.message));
  }
}

// Each rule of the graph data is named in the refusal exactly as the
// decoder states it: the block's size rule with both sides, its range rule,
// the read of a block that does not fit, and the end of the data.
TEST(OfflineGraphDecoderEigenTest, NamesTheBrokenGraphRuleExactly) {
  const std::string kPrefix = "Invalid first-generation model: ";
  // Indexed by block number, so the entries must stay in the order of the blocks in the graph
  // data.
  const char* const kSizeTexts[Model::kNumBlocks] = {
      "enc_emb_size == spec_.src_vocab_size * spec_.num_nodes",
      "enc_lstm_0_b_upper_trans_size == spec_.num_nodes * 4 * spec_.num_nodes",
      "enc_lstm_0_b_lower_trans_size == spec_.num_nodes * 4 * spec_.num_nodes",
      "enc_lstm_0_f_upper_trans_size == spec_.num_nodes * 4 * spec_.num_nodes",
      "enc_lstm_0_f_lower_trans_size == spec_.num_nodes * 4 * spec_.num_nodes",
      "enc_lstm_1_trans_size == 3 * spec_.num_nodes * 4 * spec_.num_nodes",
      "atten_u_size == spec_.num_nodes * spec_.num_nodes",
      "atten_w_size == spec_.num_nodes * spec_.num_nodes",
      "atten_v_size == spec_.num_nodes",
      "dec_emb_size == spec_.trg_vocab_size * spec_.num_nodes",
      "dec_lstm_0_upper_trans_size == spec_.num_nodes * 4 * spec_.num_nodes",
      "dec_lstm_0_lower_trans_size == 2 * spec_.num_nodes * 4 * spec_.num_nodes",
      "dec_lstm_1_trans_size == 3 * spec_.num_nodes * 4 * spec_.num_nodes",
      "softmax_w_trans_size == spec_.trg_vocab_size * spec_.num_nodes",
      "softmax_b_size == spec_.trg_vocab_size",
  };
  struct Case {
    std::string name;
    std::function<void(Model*)> change;       // of the model, or null
    std::function<void(std::string*)> edit;  // of its graph bytes, or null
    std::string message;
  };
  std::vector<Case> cases;
  const Model base = tools::MakeFirstGenerationModel(4, kGraphSrcWords, kGraphTrgWords, 1);
  // One surplus byte per block. The header count grows with it, so the block still reads well and
  // only the size rule fails, with the found size first: enc_emb at H = 4 gives "(33 vs. 32)".
  for (int i = 0; i < Model::kNumBlocks; ++i) {
    const size_t size = base.blocks[i].data.size();
    cases.push_back({kSizeTexts[i],
                     [i](Model* m) { m->blocks[i].data.push_back(1); }, nullptr,
                     absl::StrCat(kSizeTexts[i], " (", size + 1, " vs. ", size, ")")});
  }
  // Blocks that must repeat the range of the first block of their group.
  const struct {
    int block;
    const char* name;
    const char* group;
  } kShared[] = {
      {Model::kEncLstm0BLower, "enc_lstm_0_b_lower_trans", "lstm"},
      {Model::kEncLstm0FUpper, "enc_lstm_0_f_upper_trans", "lstm"},
      {Model::kEncLstm0FLower, "enc_lstm_0_f_lower_trans", "lstm"},
      {Model::kEncLstm1, "enc_lstm_1_trans", "lstm"},
      {Model::kDecLstm0Upper, "dec_lstm_0_upper_trans", "lstm"},
      {Model::kDecLstm0Lower, "dec_lstm_0_lower_trans", "lstm"},
      {Model::kDecLstm1, "dec_lstm_1_trans", "lstm"},
      {Model::kAttenW, "atten_w", "atten"},
      {Model::kAttenV, "atten_v", "atten"},
  };
  for (const auto& shared : kShared) {
    // Copied into a local and captured by value, because the closures run only after this loop has
    // ended.
    const int b = shared.block;
    cases.push_back({absl::StrCat(shared.name, " min"),
                     [b](Model* m) { m->blocks[b].min -= 0.5f; }, nullptr,
                     absl::StrCat(shared.name, "_min == ", shared.group, "_min")});
    cases.push_back({absl::StrCat(shared.name, " max"),
                     [b](Model* m) { m->blocks[b].max += 0.5f; }, nullptr,
                     absl::StrCat(shared.name, "_max == ", shared.group, "_max")});
  }
  cases.push_back({"dec_emb min",
                   [](Model* m) { m->blocks[Model::kDecEmb].min -= 0.5f; }, nullptr,
                   "clamp_min_ == dec_emb_min"});
  cases.push_back({"dec_emb max",
                   [](Model* m) { m->blocks[Model::kDecEmb].max += 0.5f; }, nullptr,
                   "clamp_max_ == dec_emb_max"});
  // Ten bytes are fewer than the 16 of a header, so the read of the very first block fails.
  cases.push_back({"first header cut", nullptr, [](std::string* g) { g->resize(10); },
                   "ReadGraphDataBlock(current_address, remain_size, &enc_emb_min, &enc_emb_max, "
                   "&enc_emb_size, &enc_emb_data, &enc_emb_block_size) (10 bytes left)"});
  // All earlier blocks are intact, so the reader gets as far as softmax_b and finds one byte too
  // few. For 1 to 16 biases the padded block takes 16 + 16 bytes, and the message reports 31 left.
  cases.push_back({"last fill cut", nullptr, [](std::string* g) { g->pop_back(); },
                   absl::StrCat("ReadGraphDataBlock(current_address, remain_size, &softmax_b_min, "
                                "&softmax_b_max, &softmax_b_size, &softmax_b_data, "
                                "&softmax_b_block_size) (",
                                16 + (base.blocks[Model::kSoftmaxB].data.size() + 15) / 16 * 16 - 1,
                                " bytes left)")});
  // The appended bytes would pass as the header of an empty block, but after the fifteenth block
  // exactly nothing may remain.
  cases.push_back({"bytes after the last block",
                   nullptr, [](std::string* g) { g->append(16, '\0'); },
                   "remain_size == softmax_b_block_size (16 bytes after softmax_b)"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Model model = base;
    // A std::function made from nullptr is empty and tests false; calling it would throw, so each
    // case runs only the hooks it has.
    if (c.change) c.change(&model);
    std::string graph = model.GraphData();
    if (c.edit) c.edit(&graph);
    const auto decoder = Load(model.options, graph);
    EXPECT_EQ(decoder.status().code(), absl::StatusCode::kInvalidArgument);
    EXPECT_EQ(decoder.status().message(), kPrefix + c.message);
  }
}

// Every cut of the graph data ends in a refusal, never in a read past it.
TEST(OfflineGraphDecoderEigenTest, RefusesEveryTruncation) {
  const Model model = tools::MakeFirstGenerationModel(4, kGraphSrcWords, kGraphTrgWords, 2);
  const std::string graph = model.GraphData();
  // The uncut graph must load first; otherwise the refusals below would prove nothing about the
  // cuts.
  ASSERT_TRUE(Load(model.options, graph).ok());
  // Since 5 and 16 share no factor, the steps reach every offset within a 16-byte unit, so cuts
  // fall inside headers and data as well as on block borders. The loop starts with an empty graph.
  for (size_t size = 0; size < graph.size(); size += 5) {
    // A copy of exactly `size` bytes, so that sanitizers see a read beyond.
    const std::string cut = graph.substr(0, size);
    const auto decoder = Load(model.options, cut);
    EXPECT_EQ(decoder.status().code(), absl::StatusCode::kInvalidArgument) << size;
  }
}

// ---- The model computed element by element, one sentence at a time.

struct QuantParams {
  // A byte stands for scale * (byte - zero_point), so zero_point is the byte that means 0.0.
  uint8_t zero_point;
  float scale;
};

// Widens the range to include 0 and spreads it over the bytes 0-255, or 1-255 for `lhs`, the LSTM
// and output weights. A range of -1 to 3 gives scale 4 / 255 and zero point 63.75, rounded to 64;
// as lhs, -1 to 1 gives 2 / 254 and 1 + 127 = 128. The widened range must not be empty, or the
// scale is 0 and the next line divides by it.
QuantParams Params(const Model::Block& block, bool lhs) {
  // Written out as the quantization rule states it.
  const float min = std::min(block.min, 0.0f), max = std::max(block.max, 0.0f);
  const float lowest = lhs ? 1.0f : 0.0f;
  const float scale = (max - min) / (lhs ? 254.0f : 255.0f);
  const float z = lowest - min / scale;
  return {static_cast<uint8_t>(z < lowest ? lowest : z > 255 ? 255 : std::round(z)), scale};
}

// Recomputes the model with plain loops and 64-bit integer sums, for one sentence and without
// padding. Init must run before Predict, as it fills the keys, the encoder outputs, the decoder
// states and the first context. The object refers to the model instead of copying it, so the model
// must outlive it.
class ReferenceModel {
 public:
  explicit ReferenceModel(const Model& model)
      : m_(model),
        h_(model.options.num_nodes()),
        act_(Params(model.blocks[Model::kEncEmb], false)),
        lstm_(Params(model.blocks[Model::kEncLstm0BUpper], true)),
        atten_(Params(model.blocks[Model::kAttenU], false)),
        sm_w_(Params(model.blocks[Model::kSoftmaxW], true)),
        sm_b_(Params(model.blocks[Model::kSoftmaxB], false)),
        lo_(model.blocks[Model::kEncEmb].min),
        hi_(model.blocks[Model::kEncEmb].max) {}

  using Vec = std::vector<float>;

  // Encodes one sentence; returns the encoder outputs per position.
  void Init(const std::vector<int32_t>& ids) {
    const int n = static_cast<int>(ids.size());
    std::vector<Vec> backward(n);
    Vec m(h_, 0), c(h_, 0);
    // Runs from the last id to the first, so backward[t] has seen positions t to n - 1. The
    // embedding enters through the upper weights as a precomputed sum, and the lower weights see
    // only the previous output.
    for (int t = n - 1; t >= 0; --t) {
      Step(Model::kEncLstm0BLower, {}, EmbFeat(Model::kEncEmb, Model::kEncLstm0BUpper, ids[t]), &m,
           &c);
      backward[t] = m;
    }
    Vec m0(h_, 0), c0(h_, 0), m1(h_, 0), c1(h_, 0);
    outputs_.assign(n, Vec());
    for (int t = 0; t < n; ++t) {
      Step(Model::kEncLstm0FLower, {}, EmbFeat(Model::kEncEmb, Model::kEncLstm0FUpper, ids[t]), &m0,
           &c0);
      // Layer 1 can share this loop because at position t it needs just the forward output of t
      // and backward[t], which is complete by now. With its own previous output the input has 3H
      // values, matching the 3H weight columns.
      Step(Model::kEncLstm1, {m0, backward[t]}, {}, &m1, &c1);
      outputs_[t] = m1;
    }
    keys_.assign(n, Vec(h_, 0));
    for (int t = 0; t < n; ++t) {
      for (int j = 0; j < h_; ++j) {
        for (int i = 0; i < h_; ++i)
          keys_[t][j] += outputs_[t][i] * Atten(Model::kAttenU, i * h_ + j);
      }
    }
    dec_m_.assign(2, Vec(h_, 0));
    dec_c_.assign(2, Vec(h_, 0));
    // A zero query yields the context that the first Predict step reads; without it context_ would
    // still be empty there.
    Attend(Vec(h_, 0));
  }

  // One decoder step; returns the predicted id.
  int32_t Predict(int32_t last) {
    // Both layers read the context left by the step before; Attend replaces it only after they
    // have run.
    const Vec previous_context = context_;
    Step(Model::kDecLstm0Lower, {previous_context},
         EmbFeat(Model::kDecEmb, Model::kDecLstm0Upper, last), &dec_m_[0], &dec_c_[0]);
    Step(Model::kDecLstm1, {dec_m_[0], previous_context}, {}, &dec_m_[1], &dec_c_[1]);
    // The query is layer 0's new output, while the scores below use layer 1's. The new context
    // therefore has no effect on this prediction, only on the next step.
    Attend(dec_m_[0]);
    const Model::Block& w = m_.blocks[Model::kSoftmaxW];
    const Model::Block& b = m_.blocks[Model::kSoftmaxB];
    const std::vector<int> q = Quantize(dec_m_[1]);
    int32_t best = 0;
    int64_t best_logit = std::numeric_limits<int64_t>::min();
    for (size_t t = 0; t < b.data.size(); ++t) {
      // Expresses the bias in units of one weight step times one activation step, so that it can
      // be added to the integer products. A bias of 0.5 with two scales of 0.01 becomes 0.5 /
      // 0.0001 = 5000.
      int64_t logit = static_cast<int64_t>(
          std::round(sm_b_.scale * static_cast<float>(b.data[t] - sm_b_.zero_point) /
                     (sm_w_.scale * act_.scale)));
      for (int i = 0; i < h_; ++i) {
        logit += (w.data[t * h_ + i] - sm_w_.zero_point) * (q[i] - act_.zero_point);
      }
      // Strictly greater, so that the first and thus lowest id keeps the lead on equal logits.
      if (logit > best_logit) {
        best_logit = logit;
        best = static_cast<int32_t>(t);
      }
    }
    return best;
  }

  const Vec& probs() const { return probs_; }
  const Vec& context() const { return context_; }
  const std::vector<Vec>& dec_m() const { return dec_m_; }

 private:
  // Turns an attention weight back into a float: attention is computed in floating point, unlike
  // the gates and the output scores.
  float Atten(Model::BlockIndex block, int i) const {
    return atten_.scale * static_cast<float>(m_.blocks[block].data[i] - atten_.zero_point);
  }

  // Maps floats to activation bytes and saturates at both ends. With scale 0.01 and zero point
  // 128, 0.5 becomes 50 + 128 = 178, and 2.0 would be 328 and is cut to 255.
  std::vector<int> Quantize(const Vec& v) const {
    std::vector<int> q(v.size());
    for (size_t i = 0; i < v.size(); ++i) {
      q[i] = std::clamp(static_cast<int>(std::round(v[i] / act_.scale)) + act_.zero_point, 0, 255);
    }
    return q;
  }

  // What one word id adds to each of the 4H gate sums, the per-word row that InitQuantEmbFeat
  // computes in the decoder. Embedding bytes already use the activation zero point, so they enter
  // without being quantized again.
  std::vector<int64_t> EmbFeat(Model::BlockIndex emb, Model::BlockIndex w, int32_t id) const {
    std::vector<int64_t> feat(4 * h_, 0);
    for (int g = 0; g < 4 * h_; ++g) {
      for (int i = 0; i < h_; ++i) {
        feat[g] += (m_.blocks[w].data[g * h_ + i] - lstm_.zero_point) *
                   (m_.blocks[emb].data[id * h_ + i] - act_.zero_point);
      }
    }
    return feat;
  }

  // One LSTM step that updates `m` and `c` in place. The inputs, then the old `m`, are joined into
  // one vector whose length k must equal the column count of `weights`. `feat` is either empty or
  // holds 4H sums for a word, which are added before scaling.
  void Step(Model::BlockIndex weights, const std::vector<Vec>& inputs,
            const std::vector<int64_t>& feat, Vec* m, Vec* c) const {
    Vec z;
    for (const Vec& in : inputs) z.insert(z.end(), in.begin(), in.end());
    z.insert(z.end(), m->begin(), m->end());
    const std::vector<int> q = Quantize(z);
    const int k = static_cast<int>(z.size());
    // Bounds the cell and the output to the enc_emb range, the same range from which Quantize
    // takes its scale for the next step.
    const auto clamp = [&](float x) { return std::max(std::min(x, hi_), lo_); };
    const auto logistic = [](float x) { return 1.0f / (1.0f + std::exp(-x)); };
    Vec gates(4 * h_);
    for (int g = 0; g < 4 * h_; ++g) {
      int64_t sum = feat.empty() ? 0 : feat[g];
      for (int i = 0; i < k; ++i) {
        sum += (m_.blocks[weights].data[g * k + i] - lstm_.zero_point) * (q[i] - act_.zero_point);
      }
      gates[g] = static_cast<float>(sum) * (act_.scale * lstm_.scale);
    }
    // The 4H sums lie in four runs of H: new input, input gate, forget gate, output gate. The cell
    // is written first because the output is taken from the new cell. In a range of -1 to 1, a
    // kept part of 0.9 plus an input of 0.5 gives 1.4, clamped to 1; an output gate of 0.5 then
    // yields 0.5.
    for (int u = 0; u < h_; ++u) {
      const float j = std::tanh(gates[u]), i = logistic(gates[h_ + u]);
      const float f = logistic(gates[2 * h_ + u]), o = logistic(gates[3 * h_ + u]);
      (*c)[u] = clamp(clamp(f * (*c)[u]) + clamp(i * j));
      (*m)[u] = clamp(o * (*c)[u]);
    }
  }

  // Scores each position by the sum over j of v[j] * tanh(key[j] + transformed query[j]), turns
  // the scores into weights that sum to 1 and stores the weighted mean of the encoder outputs, not
  // of the keys, as the context.
  void Attend(const Vec& query) {
    const int n = static_cast<int>(keys_.size());
    Vec tq(h_, 0);
    for (int j = 0; j < h_; ++j) {
      for (int i = 0; i < h_; ++i) tq[j] += query[i] * Atten(Model::kAttenW, i * h_ + j);
    }
    Vec scores(n, 0);
    for (int t = 0; t < n; ++t) {
      for (int j = 0; j < h_; ++j)
        scores[t] += std::tanh(keys_[t][j] + tq[j]) * Atten(Model::kAttenV, j);
    }
    // Needs at least one source position. Subtracting the maximum makes the largest term exp(0) =
    // 1, so nothing overflows and the total is at least 1. Scores 1001 and 1000 give 1 and 0.368,
    // hence weights of about 0.73 and 0.27.
    const float max = *std::max_element(scores.begin(), scores.end());
    float total = 0;
    probs_.assign(n, 0);
    for (int t = 0; t < n; ++t) total += probs_[t] = std::exp(scores[t] - max);
    for (float& p : probs_) p /= total;
    context_.assign(h_, 0);
    for (int t = 0; t < n; ++t) {
      for (int j = 0; j < h_; ++j) context_[j] += probs_[t] * outputs_[t][j];
    }
  }

  // A reference and const members rule out assignment but still allow copying, which the vector of
  // references in the batch test needs when it grows.
  const Model& m_;
  const int h_;
  const QuantParams act_, lstm_, atten_, sm_w_, sm_b_;
  const float lo_, hi_;
  std::vector<Vec> outputs_, keys_, dec_m_, dec_c_;
  Vec probs_, context_;
};

// A batch of sentences of different lengths against the model computed one
// sentence at a time without padding: the same predictions, and states and
// attention within float rounding.
TEST(OfflineGraphDecoderEigenTest, BatchMatchesReferencePerSentence) {
  for (const uint32_t seed : {3u, 4u, 5u}) {
    SCOPED_TRACE(seed);
    const Model model = tools::MakeFirstGenerationModel(8, kGraphSrcWords, kGraphTrgWords, seed);
    const std::string graph = model.GraphData();
    const auto decoder = Load(model.options, graph);
    ASSERT_TRUE(decoder.ok()) << decoder.status();
    // Lengths 4, 1 and 6: the state below is made for the longest, so the first two sentences are
    // padded and the last is not.
    const std::vector<std::vector<int32_t>> srcs = {{3, 4, 5, 2}, {2}, {7, 6, 5, 4, 3, 2}};
    OfflineGraphDecoderEigen::State state(6, 3, 8, 2, model.options.trg_vocab_size());
    (*decoder)->Init(srcs, &state);
    // Sentence 1 has one id, so five of its six positions are padding, each marked 1.0.
    EXPECT_EQ(state.paddings.col(1).sum(), 5.0f);

    std::vector<ReferenceModel> refs;
    for (const auto& src : srcs) {
      refs.emplace_back(model);
      refs.back().Init(src);
    }
    std::vector<int32_t> last = {1, 1, 1};
    for (int step = 0; step < 6; ++step) {
      (*decoder)->Predict(last, &state);
      for (size_t b = 0; b < srcs.size(); ++b) {
        SCOPED_TRACE(testing::Message() << "step " << step << " sentence " << b);
        // The reference gets the same previous id as the batch did, so it must be called before
        // last[b] is overwritten.
        const int32_t expected = refs[b].Predict(last[b]);
        EXPECT_EQ(state.predict_prob_argmax[b], expected);
        const std::vector<float>& probs = refs[b].probs();
        const int peak =
            static_cast<int>(std::max_element(probs.begin(), probs.end()) - probs.begin());
        EXPECT_EQ(state.atten_prob_argmax[b], peak);
        for (size_t t = 0; t < 6; ++t) {
          // Positions past the end of a sentence do not exist in the reference; in the batch they
          // must carry practically no weight.
          EXPECT_NEAR(state.atten_probs(b, t), t < probs.size() ? probs[t] : 0.0f, 1e-3f);
        }
        for (int j = 0; j < 8; ++j) {
          EXPECT_NEAR(state.m_states[0](b, j), refs[b].dec_m()[0][j], 1e-2f);
          EXPECT_NEAR(state.m_states[1](b, j), refs[b].dec_m()[1][j], 1e-2f);
          EXPECT_NEAR(state.context(b, j), refs[b].context()[j], 1e-2f);
        }
        // Both sides continue from the reference's choice, so one wrong prediction does not make
        // later steps compare different histories.
        last[b] = expected;
      }
    }
  }
}

// Equal logits: the lowest id wins.
TEST(OfflineGraphDecoderEigenTest, LogitTiesGoToTheLowestId) {
  Model model = tools::MakeFirstGenerationModel(4, kGraphSrcWords, kGraphTrgWords, 6);
  model.PredictAlways(5);
  // The tie needs word 7 to score exactly what PredictAlways gives word 5. An argmax that let a
  // later equal value win would then return 7.
  model.blocks[Model::kSoftmaxB].data[7] = 255;
  const std::string graph = model.GraphData();
  const auto decoder = Load(model.options, graph);
  ASSERT_TRUE(decoder.ok()) << decoder.status();
  OfflineGraphDecoderEigen::State state(1, 1, 4, 2, model.options.trg_vocab_size());
  (*decoder)->Init({{2}}, &state);
  (*decoder)->Predict({1}, &state);
  EXPECT_EQ(state.predict_prob_argmax[0], 5);
  EXPECT_EQ(state.atten_prob_argmax[0], 0);
  // A softmax over a single position is exactly 1, so the comparison needs no tolerance.
  EXPECT_EQ(state.atten_probs(0, 0), 1.0f);
}

}  // namespace
}  // namespace vesk_nmt
