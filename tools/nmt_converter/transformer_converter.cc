/*
 * Builds two TensorFlow Lite models from one set of transformer weights: an encoder that reads the
 * whole source at once, and a decoder that runs one target step a call. ConvertTransformer checks
 * the sizes, then Encoder and Decoder each fill a Graph of their own, whose methods add operators
 * and hand tensor indices to one another. The encoder already projects its result to the cross
 * attention keys and values of the decoder layers, and the decoder takes them as inputs beside its
 * own caches. A failed weight lookup does not stop the building, so the Graph's status must be
 * checked before a model is returned.
 */
#include "tools/nmt_converter/transformer_converter.h"

#include <cmath>
#include <map>
#include <string>
#include <utility>

#include "absl/strings/str_cat.h"
#include "tools/tflite/signature_writer.h"
#include "tools/tflite/tflite_model_writer.h"

namespace tools {

namespace {

constexpr tflite::TensorType kF32 = tflite::TensorType_FLOAT32;
constexpr tflite::TensorType kI32 = tflite::TensorType_INT32;
// Added to the attention scores before the softmax, where it leaves a position practically no
// weight. It has to be finite: the masks are made by multiplying it with 0 or 1, and 0 times
// infinity would be NaN.
constexpr float kMasked = -1e9f;
// Keeps the argument of Rsqrt above zero when all values of a row are equal and the variance is 0.
constexpr float kLayerNormEpsilon = 1e-5f;

// ConvertTransformer fills these and holds each to 1 through 2^20, with width even and a multiple
// of heads. The divisions and table layouts in Graph rely on that.
struct Sizes {
  int vocab, width, heads, ff, encoder_layers, decoder_layers;
};

// One model under construction. Weight lookups that fail record the first
// error (`status`) and yield tensor 0, so building can go on to the end.
class Graph {
 public:
  // The weights are held by reference and must outlive the graph; the sizes are copied.
  Graph(const TransformerWeights& weights, const Sizes& sizes, WeightKind kind)
      : weights_(weights), s_(sizes), kind_(kind) {}

  TfliteModelWriter& writer() { return w_; }
  const absl::Status& status() const { return status_; }

  // The shape {1} is a placeholder for operator outputs: batch and sequence lengths are known only
  // at run time, when the runtime works out the real shapes.
  int Float(const std::string& name) { return w_.AddTensor(Name(name), kF32, {1}); }
  int Tensor(const std::string& name, tflite::TensorType type) {
    return w_.AddTensor(Name(name), type, {1});
  }
  // The values are in row-major order, and there must be as many as the product of `dims`.
  int ConstFloat(const std::string& name, const std::vector<int32_t>& dims,
                 const std::vector<float>& values) {
    return w_.AddConstTensor<float>(Name(name), dims, values);
  }
  // Empty dims make a rank 0 tensor, which broadcasts against any shape.
  int ScalarFloat(float v) { return w_.AddConstTensor<float>(Name("c"), {}, {v}); }
  int ScalarInt(int v) { return w_.AddConstTensor<int32_t>(Name("c"), {}, {v}); }

  // The runtime broadcasts a and b from the last dimension backwards, and the attention code
  // depends on it: {2, 5, 1, 64} with {2, 1, 5, 64} gives {2, 5, 5, 64}.
  int Binary(tflite::BuiltinOperator op, int a, int b, tflite::TensorType type = kF32) {
    const int out = Tensor("t", type);
    tflite::BuiltinOptionsUnion u;
    if (op == tflite::BuiltinOperator_ADD) {
      u.Set(tflite::AddOptionsT());
    } else if (op == tflite::BuiltinOperator_SUB) {
      u.Set(tflite::SubOptionsT());
    } else if (op == tflite::BuiltinOperator_MUL) {
      u.Set(tflite::MulOptionsT());
    }
    w_.AddBuiltin(op, {a, b}, {out}, std::move(u));
    return out;
  }
  int Add(int a, int b) { return Binary(tflite::BuiltinOperator_ADD, a, b); }
  int Sub(int a, int b) { return Binary(tflite::BuiltinOperator_SUB, a, b); }
  int Mul(int a, int b) { return Binary(tflite::BuiltinOperator_MUL, a, b); }

  int Mean(int in, int axis) {
    const int out = Float("mean");
    tflite::ReducerOptionsT options;
    // The reduced axis stays with size 1, so that LayerNorm can subtract the mean from the tensor
    // it came from.
    options.keep_dims = true;
    tflite::BuiltinOptionsUnion u;
    u.Set(std::move(options));
    w_.AddBuiltin(tflite::BuiltinOperator_MEAN,
                  {in, w_.AddConstTensor<int32_t>(Name("axis"), {1}, {axis})}, {out},
                  std::move(u));
    return out;
  }
  // Attend needs the summed axis gone from the result: {B, L, L, W} has to become {B, L, W} before
  // it can be added to the layer's input.
  int Sum(int in, int axis) {
    const int out = Float("sum");
    AddSum(w_, in, out, {axis});
    return out;
  }
  int Rsqrt(int in) {
    const int out = Float("rsqrt");
    w_.AddBuiltin(tflite::BuiltinOperator_RSQRT, {in}, {out});
    return out;
  }
  int Expand(int in, int axis, tflite::TensorType type = kF32) {
    const int out = Tensor("expanded", type);
    tflite::BuiltinOptionsUnion u;
    u.Set(tflite::ExpandDimsOptionsT());
    w_.AddBuiltin(tflite::BuiltinOperator_EXPAND_DIMS, {in, ScalarInt(axis)}, {out},
                  std::move(u));
    return out;
  }
  int Transpose(int in, const std::vector<int32_t>& perm) {
    const int out = Float("transposed");
    AddTranspose(w_, in, out, perm);
    return out;
  }
  // Normalizes over the last dimension, which is why Attend moves the positions there first.
  int Softmax(int in) {
    const int out = Float("softmax");
    tflite::SoftmaxOptionsT options;
    options.beta = 1.0f;
    tflite::BuiltinOptionsUnion u;
    u.Set(std::move(options));
    w_.AddBuiltin(tflite::BuiltinOperator_SOFTMAX, {in}, {out}, std::move(u));
    return out;
  }
  int Gather(int params, int indices, tflite::TensorType type = kF32) {
    const int out = Tensor("gathered", type);
    w_.AddGather(params, indices, out);
    return out;
  }
  int Cast(int in, tflite::TensorType from, tflite::TensorType to) {
    const int out = Tensor("cast", to);
    tflite::CastOptionsT options;
    options.in_data_type = from;
    options.out_data_type = to;
    tflite::BuiltinOptionsUnion u;
    u.Set(std::move(options));
    w_.AddBuiltin(tflite::BuiltinOperator_CAST, {in}, {out}, std::move(u));
    return out;
  }
  // A float 0/1 tensor: a `op` b.
  int Compare(tflite::BuiltinOperator op, int a, int b) {
    // Comparisons give bool, while the masks are built with float multiplications and
    // subtractions, hence the cast.
    const int out = Tensor("compared", tflite::TensorType_BOOL);
    w_.AddBuiltin(op, {a, b}, {out});
    return Cast(out, tflite::TensorType_BOOL, kF32);
  }
  // 0, 1, ..., n - 1 for the int32 scalar tensor n.
  int Range(int n) {
    // `n` is a tensor index, not a number: the length of the range follows the input shapes at run
    // time.
    const int out = Tensor("range", kI32);
    tflite::BuiltinOptionsUnion u;
    u.Set(tflite::RangeOptionsT());
    w_.AddBuiltin(tflite::BuiltinOperator_RANGE, {ScalarInt(0), n, ScalarInt(1)}, {out},
                  std::move(u));
    return out;
  }
  // Dimension `axis` of `in` as an int32 scalar tensor.
  int Dim(int in, int axis) {
    const int shape = Tensor("shape", kI32);
    AddShape(w_, in, shape);
    // A scalar index makes the gathered value a scalar too, as the limit of a RANGE must be.
    return Gather(shape, ScalarInt(axis), kI32);
  }
  // Weights of {rows, cols} turn a last dimension of cols into rows. The leading dimensions are
  // kept, so {B, L, cols} gives {B, L, rows}. A `bias` of -1 means none.
  int FullyConnected(int in, int weights, int bias,
                     tflite::ActivationFunctionType activation =
                         tflite::ActivationFunctionType_NONE) {
    const int out = Float("fc");
    w_.AddFullyConnected(in, weights, bias, out, activation, /*keep_num_dims=*/true);
    return out;
  }

  // The int8 matrix `name` {rows, cols} as a constant tensor: with its row
  // scales times `factor` as per-row quantization, or (`unit_scale`) with
  // the one scale 1, for a fully connected layer that leaves the row scales
  // to a multiplication after it. Both share the matrix's buffer.
  int Matrix(const std::string& name, int rows, int cols, float factor, bool unit_scale) {
    const WeightArray* q = Lookup(name, {rows, cols}, true);
    const WeightArray* scale = Lookup(name + ".scale", {rows}, false);
    if (q == nullptr || scale == nullptr) return 0;
    // Keyed by the weight name alone, so a matrix used twice in a graph is stored once. The
    // decoder does this with the embedding, which serves both as the input table and as the output
    // projection.
    auto [it, added] = matrix_buffers_.try_emplace(name, 0);
    if (added) it->second = w_.AddBuffer(q->int8_values.data(), q->int8_values.size());
    const int tensor = w_.AddTensor(Name(name), tflite::TensorType_INT8, {rows, cols}, it->second);
    if (unit_scale) {
      // `factor` is not applied here; with the unit scale it has to come in through RowScales, or
      // it would be lost.
      w_.SetQuantization(tensor, {1.0f}, {0}, 0);
    } else {
      // Works on a copy, as the weights are shared by both models. Scaling the row scales scales
      // the layer without another operator: a value of 100 with row scale 0.02 stands for 2, and
      // with factor 0.125 the scale is 0.0025 and the value 0.25.
      std::vector<float> scales = scale->float_values;
      for (float& v : scales) v *= factor;
      w_.SetQuantization(tensor, scales, std::vector<int64_t>(rows, 0), 0);
    }
    return tensor;
  }
  // The row scales of the int8 matrix `name`, times `factor`.
  int RowScales(const std::string& name, int rows, float factor) {
    return Vector(name + ".scale", rows, factor);
  }
  int Dequantize(int tensor) {
    const int out = Float("dequantized");
    w_.AddBuiltin(tflite::BuiltinOperator_DEQUANTIZE, {tensor}, {out});
    return out;
  }
  int Vector(const std::string& name, int size, float factor = 1.0f) {
    const WeightArray* a = Lookup(name, {size}, false);
    if (a == nullptr) return 0;
    std::vector<float> values = a->float_values;
    for (float& v : values) v *= factor;
    return ConstFloat(name, {size}, values);
  }

  // in W^T * factor + b * factor for the layer `prefix` (weights
  // `prefix`.weight {rows, cols}, bias `prefix`.bias).
  int Linear(int in, const std::string& prefix, int rows, int cols, float factor = 1.0f,
             tflite::ActivationFunctionType activation = tflite::ActivationFunctionType_NONE) {
    return Project(in, prefix + ".weight", prefix + ".bias", rows, cols, factor, activation);
  }

  // in W^T * factor (+ b * factor unless `bias` is empty), W the int8
  // matrix `weight` {rows, cols}. Fully connected layers on int8 weights
  // take one scale per tensor, so kInt8 runs the layer on the raw int8
  // values and multiplies its output by the row scales; kInt8Dequantized
  // turns the matrix into float32 first.
  int Project(int in, const std::string& weight, const std::string& bias, int rows, int cols,
              float factor = 1.0f,
              tflite::ActivationFunctionType activation = tflite::ActivationFunctionType_NONE) {
    // An empty name gives -1, no bias, while a failed lookup gives 0 and is noted in the status.
    // The bias takes `factor` as well, since the whole output of the layer is to be scaled.
    const int b = bias.empty() ? -1 : Vector(bias, rows, factor);
    if (kind_ == WeightKind::kInt8Dequantized) {
      return FullyConnected(in, Dequantize(Matrix(weight, rows, cols, factor, false)), b,
                            activation);
    }
    // The row scales must come before the bias, which is already in real units. With a raw output
    // of 400, a row scale of 0.01 and a factor of 0.125, the product is 400 * 0.00125 = 0.5, and
    // then the bias is added.
    int out = Mul(FullyConnected(in, Matrix(weight, rows, cols, factor, true), -1),
                  RowScales(weight, rows, factor));
    if (b != -1) out = Add(out, b);
    // The activation has to wait for the bias: -2 with a bias of 3 must give 1, but clipping first
    // would give 3.
    if (activation == tflite::ActivationFunctionType_RELU) {
      const int relu = Float("relu");
      w_.AddBuiltin(tflite::BuiltinOperator_RELU, {out}, {relu});
      out = relu;
    }
    return out;
  }

  // Normalizes over the last dimension.
  int LayerNorm(int x, const std::string& prefix) {
    // For the row {1, 3} the mean is 2, the centered values are {-1, 1} and the variance is 1, so
    // the normalized row stays close to {-1, 1} before the learned weight and bias are applied.
    const int centered = Sub(x, Mean(x, -1));
    const int variance = Mean(Mul(centered, centered), -1);
    const int normed = Mul(centered, Rsqrt(Add(variance, ScalarFloat(kLayerNormEpsilon))));
    return Add(Mul(normed, Vector(prefix + ".weight", s_.width)),
               Vector(prefix + ".bias", s_.width));
  }

  int FeedForward(int x, const std::string& prefix) {
    // Sizes go as output, then input: w1 widens from width to ff and w2 brings it back, so the
    // result can be added to x.
    const int hidden = Linear(x, prefix + ".w1", s_.ff, s_.width, 1.0f,
                              tflite::ActivationFunctionType_RELU);
    return Linear(hidden, prefix + ".w2", s_.width, s_.ff);
  }

  // {H, W}: row h sums the columns of head h. {W, H}: spreads head h's
  // weight over its columns.
  int HeadSum() {
    // 0 means not built yet. Both matrices are made together on first use and then shared by every
    // layer of the graph.
    if (head_sum_ == 0) {
      const int dh = s_.width / s_.heads;
      std::vector<float> sum(static_cast<size_t>(s_.heads) * s_.width, 0.0f);
      std::vector<float> spread(sum.size(), 0.0f);
      for (int c = 0; c < s_.width; ++c) {
        // With width 8 and 2 heads, dh is 4 and column 5 belongs to head 1, so the ones go to
        // sum[1 * 8 + 5] and spread[5 * 2 + 1].
        sum[static_cast<size_t>(c / dh) * s_.width + c] = 1.0f;
        spread[static_cast<size_t>(c) * s_.heads + c / dh] = 1.0f;
      }
      head_sum_ = ConstFloat("head_sum", {s_.heads, s_.width}, sum);
      head_spread_ = ConstFloat("head_spread", {s_.width, s_.heads}, spread);
    }
    return head_sum_;
  }
  int HeadSpread() {
    // Makes sure the pair exists, whichever of the two is asked for first.
    HeadSum();
    return head_spread_;
  }

  // Attention of `products` (query * key per position and column, positions
  // on axis `axis`) plus the additive `mask`, over `values` laid out like
  // the products: the weighted sum over that axis.
  int Attend(int products, int mask, int values, int axis, int rank) {
    // Summing the column products of each head gives its dot product of query and key, so the last
    // dimension goes from W to H without reshaping into heads. The mask has size 1 there and
    // applies to all heads alike.
    const int scores = Add(FullyConnected(products, HeadSum(), -1), mask);
    std::vector<int32_t> perm(rank);
    for (int i = 0; i < rank; ++i) perm[i] = i;
    // Swaps the position axis with the last one: rank 4 and axis 2 give {0, 1, 3, 2}. A swap
    // undoes itself, so the same permutation puts the axes back after the softmax.
    std::swap(perm[axis], perm[rank - 1]);
    const int weights = Transpose(Softmax(Transpose(scores, perm)), perm);
    // Each column gets the weight of its head, then the weighted values are added up over the
    // positions.
    return Sum(Mul(FullyConnected(weights, HeadSpread(), -1), values), axis);
  }

  // The float embedding rows of the int32 ids, times sqrt(W).
  int Embed(int ids) {
    if (embedding_table_ == 0) {
      // The row scales are needed here for either weight kind, since the gathered rows are used as
      // floats directly.
      embedding_table_ = Dequantize(Matrix("embedding", s_.vocab, s_.width, 1.0f, false));
    }
    return Mul(Gather(embedding_table_, ids), ScalarFloat(std::sqrt(float(s_.width))));
  }

  // Sine in even columns and cosine in odd ones, with slower waves to the right. With width 4,
  // position 1 has the angles 1 and 1 / 10000^(2/4) = 0.01. The table has rows for positions 0
  // through kMaxPositions - 1, so lengths and time steps must stay below that.
  int Positions() {
    if (positions_ == 0) {
      std::vector<float> table(static_cast<size_t>(kMaxPositions) * s_.width);
      for (int p = 0; p < kMaxPositions; ++p) {
        for (int i = 0; i < s_.width; i += 2) {
          const double angle = p / std::pow(10000.0, static_cast<double>(i) / s_.width);
          table[static_cast<size_t>(p) * s_.width + i] = static_cast<float>(std::sin(angle));
          if (i + 1 < s_.width) {
            table[static_cast<size_t>(p) * s_.width + i + 1] = static_cast<float>(std::cos(angle));
          }
        }
      }
      positions_ = ConstFloat("positions", {kMaxPositions, s_.width}, table);
    }
    return positions_;
  }

  // The usual 1 / sqrt(columns per head) scaling of the scores, 0.25 for width 64 and 4 heads.
  // Scores are linear in the query, so callers fold it into the query layer instead of adding a
  // multiplication.
  float QueryFactor() const { return 1.0f / std::sqrt(float(s_.width / s_.heads)); }

 private:
  // The counter keeps names apart when the same base is used again.
  std::string Name(const std::string& base) { return absl::StrCat(base, "_", counter_++); }

  const WeightArray* Lookup(const std::string& name, const std::vector<int32_t>& dims,
                            bool int8) {
    absl::StatusOr<const WeightArray*> a = weights_.Array(name, dims);
    // An array of the right shape but the wrong type counts as an error too, because callers read
    // int8_values or float_values without looking.
    if (a.ok() && (*a)->is_int8 != int8) {
      a = absl::InvalidArgumentError(
          absl::StrCat("weights ", name, int8 ? " are not int8" : " are not float32"));
    }
    if (!a.ok()) {
      // Later errors are dropped, so the first one is what the caller sees.
      if (status_.ok()) status_ = a.status();
      return nullptr;
    }
    return *a;
  }

  const TransformerWeights& weights_;
  const Sizes s_;
  const WeightKind kind_;
  TfliteModelWriter w_;
  absl::Status status_;
  int counter_ = 0;
  int head_sum_ = 0, head_spread_ = 0;
  int embedding_table_ = 0;
  std::map<std::string, int> matrix_buffers_;
  int positions_ = 0;
};

absl::StatusOr<std::vector<uint8_t>> Encoder(const TransformerWeights& weights, const Sizes& s,
                                             WeightKind kind) {
  Graph g(weights, s, kind);
  TfliteModelWriter& w = g.writer();
  const int ids = w.AddTensor("inputs", kI32, {1, 1});
  const int paddings = w.AddTensor("input_paddings", kF32, {1, 1});

  // One row for each source position, {L, W}, broadcast over the batch when added to the
  // embeddings.
  const int positions = g.Gather(g.Positions(), g.Range(g.Dim(ids, 1)));
  int x = g.Add(g.Embed(ids), positions);
  // {B, 1, L, 1}: added to the scores {B, query, key, head}.
  const int mask = g.Expand(g.Expand(g.Mul(paddings, g.ScalarFloat(kMasked)), 1), 3);
  // Each block normalizes its input, and adds its output to the x from before the normalization.
  for (int i = 0; i < s.encoder_layers; ++i) {
    const std::string p = absl::StrCat("encoder.", i, ".");
    const int h = g.LayerNorm(x, p + "ln1");
    const int q = g.Linear(h, p + "attn.q", s.width, s.width, g.QueryFactor());
    const int k = g.Linear(h, p + "attn.k", s.width, s.width);
    const int v = g.Linear(h, p + "attn.v", s.width, s.width);
    // {B, L, 1, W} * {B, 1, L, W}: query position, key position, column.
    const int products = g.Mul(g.Expand(q, 2), g.Expand(k, 1));
    // The values get a size 1 query axis, {B, 1, L, W}, so all query positions share them. Summing
    // over axis 2, the key positions, leaves {B, L, W}.
    const int attended = g.Attend(products, mask, g.Expand(v, 1), 2, 4);
    x = g.Add(x, g.Linear(attended, p + "attn.o", s.width, s.width));
    x = g.Add(x, g.FeedForward(g.LayerNorm(x, p + "ln2"), p + "ff"));
  }
  const int memory = g.LayerNorm(x, "encoder_ln");
  SignatureTensors outputs;
  // These depend on the source alone, so computing them here spares the decoder the work at every
  // step. The output names must stay equal to the decoder's input names.
  for (int j = 0; j < s.decoder_layers; ++j) {
    const std::string p = absl::StrCat("decoder.", j, ".cross.");
    outputs.push_back({absl::StrCat("cross_k_", j), g.Linear(memory, p + "k", s.width, s.width)});
    outputs.push_back({absl::StrCat("cross_v_", j), g.Linear(memory, p + "v", s.width, s.width)});
  }
  // After a failed lookup some operators are wired to tensor 0, so the model must not be handed
  // out.
  if (!g.status().ok()) return g.status();
  return WithSignature(w.Finish(), "encode", {{"inputs", ids}, {"input_paddings", paddings}},
                       outputs);
}

absl::StatusOr<std::vector<uint8_t>> Decoder(const TransformerWeights& weights, const Sizes& s,
                                             WeightKind kind) {
  Graph g(weights, s, kind);
  TfliteModelWriter& w = g.writer();
  // One token for each row of the batch, and one time step shared by all rows.
  const int ids = w.AddTensor("inputs", kI32, {1});
  const int time_step = w.AddTensor("time_step", kI32, {1});
  const int paddings = w.AddTensor("input_paddings", kF32, {1, 1});
  SignatureTensors inputs = {{"inputs", ids}, {"time_step", time_step},
                             {"input_paddings", paddings}};
  SignatureTensors outputs;
  std::vector<int> cross_k, cross_v, cache_k, cache_v;
  for (int j = 0; j < s.decoder_layers; ++j) {
    for (auto [prefix, list] : {std::pair{"cross_k_", &cross_k}, std::pair{"cross_v_", &cross_v},
                                std::pair{"k_", &cache_k}, std::pair{"v_", &cache_v}}) {
      const std::string name = absl::StrCat(prefix, j);
      // At run time the cross tensors are {B, L, W} over source positions and the caches {B, M, W}
      // over target positions.
      list->push_back(w.AddTensor(name, kF32, {1, 1, s.width}));
      inputs.push_back({name, list->back()});
    }
  }

  int y = g.Add(g.Embed(ids), g.Gather(g.Positions(), time_step));
  // Over the cache positions {M}: this step's position, and the positions
  // after it (masked), as columns {M, 1}.
  const int cache_positions = g.Range(g.Dim(cache_k[0], 1));
  // With 4 cache positions and time step 1, `here` is 0, 1, 0, 0, `elsewhere` is 1, 0, 1, 1, and
  // `future` is 0 for the first two positions and kMasked for the last two. M is read from the
  // first layer's cache, so all caches must have the same length.
  const int here = g.Expand(g.Compare(tflite::BuiltinOperator_EQUAL, cache_positions, time_step), 1);
  const int elsewhere = g.Sub(g.ScalarFloat(1.0f), here);
  const int future = g.Expand(
      g.Mul(g.Compare(tflite::BuiltinOperator_GREATER, cache_positions, time_step),
            g.ScalarFloat(kMasked)),
      1);
  // {B, L, 1}.
  const int source_mask = g.Expand(g.Mul(paddings, g.ScalarFloat(kMasked)), 2);
  for (int j = 0; j < s.decoder_layers; ++j) {
    const std::string p = absl::StrCat("decoder.", j, ".");
    int h = g.LayerNorm(y, p + "ln1");
    const int q = g.Linear(h, p + "self_attn.q", s.width, s.width, g.QueryFactor());
    const int k = g.Linear(h, p + "self_attn.k", s.width, s.width);
    const int v = g.Linear(h, p + "self_attn.v", s.width, s.width);
    // Writes this step's key into its cache slot: the old slot is multiplied by 0 and the new key,
    // {B, 1, W}, by 1, while other slots keep their contents. The time step must be below M, or no
    // slot matches and the key is not stored.
    const int keys = g.Add(g.Mul(cache_k[j], elsewhere), g.Mul(here, g.Expand(k, 1)));
    const int values = g.Add(g.Mul(cache_v[j], elsewhere), g.Mul(here, g.Expand(v, 1)));
    // Named like the cache inputs, so that a step's outputs can serve as the next step's inputs.
    outputs.push_back({absl::StrCat("k_", j), keys});
    outputs.push_back({absl::StrCat("v_", j), values});
    // Attends over the updated cache, so the current token sees itself as well as the earlier
    // ones.
    int attended = g.Attend(g.Mul(g.Expand(q, 1), keys), future, values, 1, 3);
    y = g.Add(y, g.Linear(attended, p + "self_attn.o", s.width, s.width));

    h = g.LayerNorm(y, p + "ln2");
    const int cq = g.Linear(h, p + "cross.q", s.width, s.width, g.QueryFactor());
    // The keys and values come ready from the encoder; only the query is computed in each step.
    attended = g.Attend(g.Mul(g.Expand(cq, 1), cross_k[j]), source_mask, cross_v[j], 1, 3);
    y = g.Add(y, g.Linear(attended, p + "cross.o", s.width, s.width));
    y = g.Add(y, g.FeedForward(g.LayerNorm(y, p + "ln3"), p + "ff"));
  }
  // The output projection is the embedding table.
  const int logits = g.Project(g.LayerNorm(y, "decoder_ln"), "embedding", "", s.vocab, s.width);
  const int log_probs = g.Float("log_probs");
  AddLogSoftmax(w, logits, log_probs);
  // Computed last but placed first, ahead of the caches.
  outputs.insert(outputs.begin(), {"log_probs", log_probs});
  if (!g.status().ok()) return g.status();
  return WithSignature(w.Finish(), "decode_step", inputs, outputs);
}

}  // namespace

absl::StatusOr<TransformerModels> ConvertTransformer(const TransformerWeights& weights,
                                                     WeightKind kind) {
  Sizes s;
  for (auto [name, field] : {std::pair{"vocab", &s.vocab}, std::pair{"width", &s.width},
                             std::pair{"heads", &s.heads}, std::pair{"ff", &s.ff},
                             std::pair{"encoder_layers", &s.encoder_layers},
                             std::pair{"decoder_layers", &s.decoder_layers}}) {
    absl::StatusOr<int> v = weights.Config(name);
    if (!v.ok()) return v.status();
    // Also keeps zero heads away from the remainder below.
    if (*v <= 0 || *v > (1 << 20)) {
      return absl::InvalidArgumentError(absl::StrCat("config.txt: ", name, " out of range"));
    }
    *field = *v;
  }
  // With width 10 and 4 heads, dh would be 2 and column 9 would fall to head 4, past the last row
  // of the head matrices. An even width gives each sine column its cosine.
  if (s.width % s.heads != 0 || s.width % 2 != 0) {
    return absl::InvalidArgumentError("config.txt: width must be even and a multiple of heads");
  }
  TransformerModels models;
  absl::StatusOr<std::vector<uint8_t>> encoder = Encoder(weights, s, kind);
  if (!encoder.ok()) return encoder.status();
  absl::StatusOr<std::vector<uint8_t>> decoder = Decoder(weights, s, kind);
  if (!decoder.ok()) return decoder.status();
  // Filled once both conversions have succeeded, so a caller gets either both models or an error.
  models.encoder = *std::move(encoder);
  models.decoder = *std::move(decoder);
  return models;
}

}  // namespace tools
