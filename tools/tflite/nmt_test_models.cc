/*
 * Builds tiny TensorFlow Lite models in memory and returns each as serialized bytes with a named
 * signature. Each builder declares tensors in a TfliteModelWriter, wires operators between them by
 * the integer ids the writer returns, and hands the finished bytes to WithSignature, which ties
 * signature names to those ids. The tables come from `bigram` and `source_weights`, or from a
 * fixed pseudo-random sequence when a projection is asked for. The builders are const and share
 * nothing but the struct's fields, so models meant to run together must come from the same
 * settings.
 */
#include "tools/tflite/nmt_test_models.h"

#include <algorithm>
#include <string>

#include "absl/strings/str_cat.h"
#include "tools/tflite/signature_writer.h"
#include "tools/tflite/tflite_model_writer.h"

namespace tools {

namespace {

constexpr tflite::TensorType kF32 = tflite::TensorType_FLOAT32;
constexpr tflite::TensorType kI32 = tflite::TensorType_INT32;

// The table as a constant {V, V} tensor.
int BigramTable(TfliteModelWriter& w, const std::vector<std::vector<float>>& bigram) {
  std::vector<float> flat;
  for (const auto& row : bigram) flat.insert(flat.end(), row.begin(), row.end());
  // The row count serves for both dimensions, so the table has to be square: 4 rows must hold 4
  // values each to fill the 16 of a {4, 4} tensor.
  const int v = static_cast<int>(bigram.size());
  return w.AddConstTensor<float>("bigram", {v, v}, flat);
}

// {V, width} rows of `sign` x source weight, V covering every word of the
// bigram table.
int SourceTable(TfliteModelWriter& w, const std::vector<float>& weights, size_t vocab, int width,
                float sign) {
  std::vector<float> flat;
  for (size_t i = 0; i < vocab; ++i) {
    // Words past the end of `weights` get 0. With weights {0.5, 2}, vocab 4, width 1 and sign -1
    // the rows are -0.5, -2, 0, 0.
    const float x = i < weights.size() ? sign * weights[i] : 0.0f;
    flat.insert(flat.end(), width, x);
  }
  return w.AddConstTensor<float>("source_table", {static_cast<int>(vocab), width}, flat);
}

// n weights in [-0.05, 0.05), spread pseudo-randomly so that a projection
// gives every word its own score.
std::vector<float> SpreadWeights(size_t n) {
  std::vector<float> weights(n);
  // The fixed start value makes every call give the same sequence, so a shorter list is a prefix
  // of a longer one. The transformer's Decoder relies on this. The unsigned product wraps around,
  // which is well defined.
  uint32_t x = 12345;
  for (float& v : weights) {
    x = x * 1664525u + 1013904223u;
    // The shift leaves 24 bits, which a float holds exactly. Dividing by 2^24 gives [0, 1), and
    // the rest centres and scales it: a quotient of 0.75 becomes 0.025.
    v = (static_cast<float>(x >> 8) / 16777216.0f - 0.5f) * 0.1f;
  }
  return weights;
}

// Shape {1} broadcasts against the tensors it is added to or multiplied with, whatever size they
// are resized to.
int Scalar(TfliteModelWriter& w, float value) { return w.AddConstTensor<float>("", {1}, {value}); }

}  // namespace

// The row is the word fed in and the column the next word: row 3, column 1 is the -0.5 of word 1
// after the start.
std::vector<std::vector<float>> WorkedExampleBigram() {
  return {
      {-10.0f, -10.0f, -10.0f, -10.0f},
      {-0.2f, -2.0f, -1.5f, -4.0f},
      {-1.0f, -0.3f, -3.0f, -4.0f},
      {-3.0f, -0.5f, -1.0f, -2.0f},
  };
}

// Looks each source word up in a one-column table, so ids {B, T} become encodings {B, T, 1}. No
// operator reads the paddings in the batch-major layout; they are still an input of the signature.
std::vector<uint8_t> HybridTestModel::Encoder() const {
  TfliteModelWriter w;
  const int ids = w.AddTensor("ids", kI32, {1, 1});
  const int pads = w.AddTensor("pads", kF32, {1, 1});
  // The table covers the longer of the two lists, so every word of either one is a valid row for
  // the gather.
  const int table =
      SourceTable(w, source_weights, std::max(bigram.size(), source_weights.size()), 1, 1.0f);
  const int encs = w.AddTensor("encs", kF32, {1, 1, 1});
  w.AddGather(table, ids, encs);
  SignatureTensors outputs;
  if (batch_major) {
    outputs = {{"fetches:src_encs:00", encs}};
  } else {
    const int encs_tm = w.AddTensor("encs_tm", kF32, {1, 1, 1});
    // Swaps batch and time and leaves the depth in place, so {2, 5, 1} becomes {5, 2, 1}. The
    // paddings below are swapped the same way to stay aligned.
    AddTranspose(w, encs, encs_tm, {1, 0, 2});
    const int pads_tm = w.AddTensor("pads_tm", kF32, {1, 1});
    AddTranspose(w, pads, pads_tm, {1, 0});
    outputs = {{"fetches:src_encs:00", encs_tm}, {"fetches:src_enc_paddings:00", pads_tm}};
  }
  return WithSignature(w.Finish(), "encoder_0",
                       {{"feeds:src_ids:00", ids}, {"feeds:src_paddings:00", pads}}, outputs);
}

// Prepares what the step model reads: source contexts when time-major, source vectors unless
// hybridv2, and the first attention context in every case. The paddings pass through no operator.
std::vector<uint8_t> HybridTestModel::DecoderInit() const {
  TfliteModelWriter w;
  const int encs = w.AddTensor("encs", kF32, {1, 1, 1});
  const int pads = w.AddTensor("pads", kF32, {1, 1});
  const int num_hyps = w.AddTensor("num_hyps", kI32, {num_hyps_per_beam});
  SignatureTensors outputs;
  if (!batch_major) {
    const int contexts = w.AddTensor("contexts", kF32, {1, 1, 1});
    AddTranspose(w, encs, contexts, {1, 0, 2});
    outputs.push_back({"atten_init:source_contexts:00", contexts});
  }
  if (!hybridv2) {
    // The encoding spread evenly over the state width, so that the step
    // model's sum over a source vector gives the encoding back.
    const int scaled = w.AddTensor("scaled", kF32, {1, 1, 1});
    // With state_width 4 an encoding of 2.0 becomes 0.5, and the tile below repeats it to four
    // values that sum to 2.0 again.
    w.AddMul(encs, Scalar(w, 1.0f / state_width), scaled);
    const int vecs = w.AddTensor("vecs", kF32, {1, 1, state_width});
    AddTile(w, scaled, vecs, {1, 1, state_width});
    outputs.push_back({"atten_init:source_vecs:00", vecs});
  }
  // {H x B, 1} filled with 0.5, sized from the shape of num_hyps alone.
  const int shape = w.AddTensor("shape", kI32, {1});
  // The output size is computed when the model runs, so it follows a resized num_hyps: a length of
  // 6 gives dims {6, 1} and thus six contexts.
  AddShape(w, num_hyps, shape);
  const int dims = w.AddTensor("dims", kI32, {2});
  AddConcatenation(w, {shape, w.AddConstTensor<int32_t>("", {1}, {1})}, dims, 0);
  const int context = w.AddTensor("context", kF32, {num_hyps_per_beam, 1});
  // The fill value has shape {} rather than the {1} of Scalar, because the fill operator takes a
  // true scalar.
  AddFill(w, dims, w.AddConstTensor<float>("", {}, {0.5f}), context);
  outputs.push_back({"beam_state:atten_context:00", context});
  return WithSignature(w.Finish(), "decoder_init_0",
                       {{"feeds:src_encs:00", encs},
                        {"feeds:src_enc_paddings:00", pads},
                        {"feeds:num_hyps:00", num_hyps}},
                       outputs);
}

// Computes one step in three independent parts: log-probabilities from the words or the state,
// attention from the source vectors, and the grown states. Paddings and source contexts are
// declared as inputs, but no operator reads them.
std::vector<uint8_t> HybridTestModel::DecoderStep() const {
  TfliteModelWriter w;
  const int h = num_hyps_per_beam;
  const int d = state_width;
  const int context_in = w.AddTensor("context_in", kF32, {h, 1});
  const int state_in = w.AddTensor("state_in", kF32, {h, d});
  const int ids = w.AddTensor("ids", kI32, {h, 1});
  const int pads = w.AddTensor("pads", int32_padding ? kI32 : kF32, {1, 1});
  const int vecs = w.AddTensor("vecs", kF32, {1, 1, d});
  const int contexts = w.AddTensor("contexts", kF32, {1, 1, 1});

  // The rank depends on the branch: the projection gives {h, words}, while the gather keeps the
  // length dimension of `ids` and gives {h, 1, V}.
  int log_probs;
  if (projection_vocab > 0) {
    const int weights =
        w.AddConstTensor<float>("projection", {projection_vocab, d},
                                SpreadWeights(static_cast<size_t>(projection_vocab) * d));
    const int logits = w.AddTensor("logits", kF32, {h, projection_vocab});
    // The -1 is the TensorFlow Lite index for an optional input left out, here the bias.
    w.AddFullyConnected(state_in, weights, -1, logits);
    log_probs = w.AddTensor("log_probs", kF32, {h, projection_vocab});
    AddLogSoftmax(w, logits, log_probs);
  } else {
    log_probs = w.AddTensor("log_probs", kF32, {h, 1, static_cast<int>(bigram.size())});
    w.AddGather(BigramTable(w, bigram), ids, log_probs);
  }

  // The source weights of the row (summed over the vector, so that any
  // width allocates), one attention row per slot.
  const int weights = w.AddTensor("weights", kF32, {1, 1});
  // Summing over axis 2 drops the depth and leaves one number per source position, undoing the
  // spreading in DecoderInit.
  AddSum(w, vecs, weights, {2});
  int rows = weights;
  if (!batch_major) {
    rows = w.AddTensor("weights_bm", kF32, {1, 1});
    // Time-major vectors sum to {T, B}. The tile below repeats whole rows, so batch has to come
    // first.
    AddTranspose(w, weights, rows, {1, 0});
  }
  int atten = rows;
  if (!short_attention) {
    atten = w.AddTensor("atten", kF32, {h, 1});
    // The block of rows is repeated as a whole: with h = 2 and source rows a, b the slots read a,
    // b, a, b, so slot i belongs to row i modulo the batch.
    AddTile(w, rows, atten, {h, 1});
  }

  const int one = Scalar(w, 1.0f);
  const int context_out = w.AddTensor("context_out", kF32, {h, 1});
  // Starting from the init model's 0.5, the context reads 1.5 after the first step and 2.5 after
  // the second.
  w.AddAdd(context_in, one, context_out);
  int state_next = state_in;
  if (state_layer) {
    state_next = w.AddTensor("state_layer", kF32, {h, d});
    const int weights =
        w.AddConstTensor<float>("state_weights", {d, d}, SpreadWeights(static_cast<size_t>(d) * d));
    w.AddFullyConnected(state_in, weights, -1, state_next);
  }
  const int grown = w.AddTensor("state_grown", kF32, {h, d});
  w.AddAdd(state_next, one, grown);
  int state_out = grown;
  if (wide_state_output) {
    // Joining the state to itself along axis 1 doubles the width and leaves the number of slots as
    // it was.
    state_out = w.AddTensor("state_wide", kF32, {h, 2 * d});
    AddConcatenation(w, {grown, grown}, state_out, 1);
  }
  return WithSignature(w.Finish(), "decoder_step_0",
                       {{"beam_state:atten_context:00", context_in},
                        {"beam_state:rnn_state_0_c:00", state_in},
                        {"feeds:step_ids:00", ids},
                        {"atten_init:source_padding:00", pads},
                        {"atten_init:source_vecs:00", vecs},
                        {"atten_init:source_contexts:00", contexts}},
                       {{"fetches:log_probs:00", log_probs},
                        {"fetches:atten_probs:00", atten},
                        {"beam_state:atten_context:00", context_out},
                        {"beam_state:rnn_state_0_c:00", state_out}});
}

std::vector<uint8_t> TransformerTestModel::Encoder() const {
  TfliteModelWriter w;
  const int ids = w.AddTensor("ids", kI32, {1, 1});
  const int pads = w.AddTensor("pads", kF32, {1, 1});
  SignatureTensors outputs;
  for (int i = 0; i < num_layers; ++i) {
    const int k = w.AddTensor(absl::StrCat("k", i), kF32, {1, 1, width});
    const size_t rows = std::max(bigram.size(), source_weights.size());
    w.AddGather(SourceTable(w, source_weights, rows, width, 1.0f), ids, k);
    outputs.push_back({absl::StrCat("cross_k_", i), k});
    // Leaves after the key of the last layer has been added, so the outputs end with that key and
    // have no matching value.
    if (drop_last_value && i == num_layers - 1) break;
    const int v = w.AddTensor(absl::StrCat("v", i), kF32, {1, 1, width});
    w.AddGather(SourceTable(w, source_weights, rows, width, -1.0f), ids, v);
    outputs.push_back({absl::StrCat("cross_v_", i), v});
  }
  return WithSignature(w.Finish(), "encode", {{"inputs", ids}, {"input_paddings", pads}}, outputs);
}

// Scores the next word from the current one alone. The caches do not affect the scores; they only
// grow, and the cross-attention inputs are declared without being read.
std::vector<uint8_t> TransformerTestModel::Decoder() const {
  TfliteModelWriter w;
  const int ids = w.AddTensor("ids", kI32, {1});
  const int time_step = w.AddTensor("time_step", kI32, {empty_time_step ? 0 : 1});
  const int pads = w.AddTensor("pads", kF32, {1, 1});
  SignatureTensors inputs = {{"inputs", ids}, {"time_step", time_step}, {"input_paddings", pads}};
  SignatureTensors outputs;

  int log_probs;
  if (projection_vocab > 0) {
    const size_t n = static_cast<size_t>(projection_vocab) * width;
    const int embeddings =
        w.AddConstTensor<float>("embeddings", {projection_vocab, width}, SpreadWeights(n));
    const int embedded = w.AddTensor("embedded", kF32, {1, width});
    w.AddGather(embeddings, ids, embedded);
    // Draws 2n weights and drops the first n, which equal the embeddings. Without this both tables
    // would hold the same numbers.
    std::vector<float> projection = SpreadWeights(2 * n);
    projection.erase(projection.begin(), projection.begin() + n);
    const int weights =
        w.AddConstTensor<float>("projection", {projection_vocab, width}, projection);
    const int logits = w.AddTensor("logits", kF32, {1, projection_vocab});
    w.AddFullyConnected(embedded, weights, -1, logits);
    log_probs = w.AddTensor("log_probs", kF32, {1, projection_vocab});
    AddLogSoftmax(w, logits, log_probs);
  } else {
    log_probs = w.AddTensor("log_probs", kF32, {1, static_cast<int>(bigram.size())});
    w.AddGather(BigramTable(w, bigram), ids, log_probs);
  }
  outputs.push_back({"log_probs", log_probs});

  // Growth per step: time_step + 1 (1 when there is no step number); no
  // operator computes it for a model without caches, where nothing would
  // read it.
  int growth = Scalar(w, 1.0f);
  // At step 2 the growth is 2 + 1 = 3. Without a step number it stays the constant 1.
  if (!empty_time_step && num_layers > 0) {
    const int step = w.AddTensor("step", kF32, {1});
    AddCastInt32ToFloat(w, time_step, step);
    const int plus_one = w.AddTensor("step_plus_one", kF32, {1});
    w.AddAdd(step, growth, plus_one);
    growth = plus_one;
  }
  for (int i = 0; i < num_layers; ++i) {
    const bool no_value = drop_last_value && i == num_layers - 1;
    for (const char* kind : {"k_", "v_"}) {
      // Only the last layer gets here, so leaving the inner loop ends the outer one too.
      if (no_value && std::string(kind) == "v_") break;
      const std::string name = absl::StrCat(kind, i);
      const std::string cross = absl::StrCat("cross_", name);
      inputs.push_back({cross, w.AddTensor(cross, kF32, {1, 1, width})});
      const int in = w.AddTensor(name + "_in", kF32, {1, 1, width});
      const int out = w.AddTensor(name + "_out", kF32, {1, 1, width});
      // The sum covers the whole cache, not just the newest position. From zeros, position 0 holds
      // 1 after step 0 and 1 + 2 = 3 after step 1.
      w.AddAdd(in, growth, out);
      inputs.push_back({name, in});
      outputs.push_back({name, out});
    }
  }
  return WithSignature(w.Finish(), "decode_step", inputs, outputs);
}

}  // namespace tools
