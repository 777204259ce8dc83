#include "nlp/brell/components/common/mobile/folded_embedding_network.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "nlp/brell/components/common/mobile/fma_kernels.h"

// The error bound. Write x for the concatenated input, W0, W1, W2 and b0,
// b1, b2 for the layers' weights and biases, u = 2^-24 and
// g(n) = n u / (1 - n u). A sum of n + 1 float terms (a bias and n
// products) rounded after each addition lies within g(n) times the sum of
// the terms' magnitudes of the exact sum.
//
// First layer. The network adds the products of the n0 inputs one by one;
// the folded path adds, to the bias, one row per slot, each row itself a
// sum of `cols` products rounded one by one. Both lie within their error of
// the exact sum, so for unit k
//   |folded_k - network_k| <= g(n0 + cols + slots + 1) A_k = e_k,
//   A_k = |b0_k| + sum_j |W0_jk| max|x_j|,
// with max|x_j| the largest magnitude of input j over all embedding rows.
// e_k is a constant per unit. A unit whose folded value is at most -e_k is
// not positive in the network either: both skip it.
//
// Second layer and output. Both paths compute them from slightly
// different inputs a (network) and a' (folded, after the rectifier), each
// adding the bias and the n products in its own order (any order of n + 1
// terms stays within g(n) of the exact sum, and a product with a zero
// input adds nothing). For a layer W, b over n inputs,
//   |out(a) - out(a')|_m <= sum_k |W_km| |a_k - a'_k| (1 + g(n + 1))
//                           + 2 g(n + 1) (|b_m| + sum_k |W_km| a'_k).
// Summed over the classes and carried through both layers this is
//   delta = (1 + g2) [(1 + g1) sum_k r_k d_k
//                     + 2 g1 (sum_m s_m |b1_m| + sum_k r_k a'_k)]
//           + 2 g2 (sum_c |b2_c| + sum_m s_m a''_m)
// where d_k = e_k for the units not skipped and 0 otherwise, a'' is the
// folded second layer's output, s_m = sum_c |W2_mc|,
// r_k = sum_m s_m |W1_km|, g1 = g(hidden0 + 1) and g2 = g(hidden1 + 1).
// delta bounds the sum of the score differences over all classes, so when
// the folded best class leads every other by more than delta, it leads in
// the network too. delta is computed in double precision (from
// non-negative terms, with a relative error far below the factor 1 + 1e-6
// applied to it).
//
// Compact second layer. Row k of W1 is kept as 8-bit q_km with a step t_k
// (|W_km - t_k q_km| <= w_k, |q_km| <= Q_k); the input a'_k t_k is rounded
// to v_k steps of b (0..255); the integer sums S_m = sum_k v_k q_km are
// exact, and the unit's value is c_m = b1_m + b S_m rounded (in double,
// then to float: within g(2) (|b1_m| + b |S_m|)). The exact sum that the
// bound above starts from is b1_m + sum_k a'_k W_km, and
//   |c_m - (b1_m + sum_k a'_k W_km)|
//     <= sum_k a'_k w_k + sum_k Q_k |a'_k t_k - b v_k|
//        + g(2) (max|b1| + sum_k b v_k Q_k) = E,
// the same for every unit m. The network's second layer lies within the
// first-layer terms above of that exact sum, so a lead of class b over
// class c computed from c lies within
//   delta + (P + g2 S) E
// of the network's, with delta taken over c's values, S = sum_m s_m and P
// the largest sum_m |W2_mb - W2_mc| of a pair of classes (at most S): the
// rounding of the scores and the first layer's error are delta's terms, and
// the lead's difference from the network's is sum_m (W2_mb - W2_mc) times
// the rectified values' differences, each at most E plus the first-layer
// terms. Since no |c_m| exceeds the largest second-layer value by more
// than E, that is within
//   largest delta + (P + 3 g2 S) E
// for every input. With Q the largest Q_k, n the number of positive units,
// D the rounding's distance and W its weighted sum of the a'_k w_k
// (internal::RoundToByteLevels: the sum of |a'_k t_k - b v_k| is at most
// D (1 + 2 g(hidden0 + 17)) + 1e-4 b n, that of the a'_k w_k at most
// W (1 + 2 g(hidden0 + 17))) and the levels within 0..255,
//   E <= (W + Q D) (1 + 2 g(hidden0 + 17)) + 1e-4 Q b n
//        + g(2) (max|b1| + 255 b Q n),
// which is what is computed (in double).
//
// The weights must keep every value far from the float range so that
// neither path overflows: the largest possible magnitudes of all layers are
// checked at construction.

namespace nlp_brell {
namespace mobile {
namespace {

constexpr double kLargestMagnitude = 1e30;

// g(n); infinite when n u reaches 1 (then no bound holds).
double Gamma(int n) {
  const double nu = std::ldexp(static_cast<double>(n), -24);
  return nu < 1.0 ? nu / (1.0 - nu) : std::numeric_limits<double>::infinity();
}

bool Usable(double value) {
  return std::isfinite(value) && value < kLargestMagnitude;
}

}  // namespace

FoldedEmbeddingNetwork::FoldedEmbeddingNetwork(
    const EmbeddingNetwork* network, const EmbeddingNetworkParams* params,
    bool fold, size_t folded_byte_budget)
    : network_(network), params_(params), folded_byte_budget_(folded_byte_budget) {
  for (int i = 0; i < params_->embedding_num_features_size(); ++i) {
    const int rows = params_->GetEmbeddingMatrix(i).rows;
    for (int s = 0; s < params_->embedding_num_features(i); ++s) {
      slot_types_.push_back(std::make_unique<NumericFeatureType>(
          "slot" + std::to_string(slot_types_.size()), rows));
      slot_types_.back()->set_base(s);
    }
  }
  total_slots_ = static_cast<int>(slot_types_.size());
  folded_ = fold && Prepare();
}

FoldedEmbeddingNetwork::~FoldedEmbeddingNetwork() {
  for (Space& space : spaces_) {
    if (space.folded == nullptr) continue;
    for (int id = 0; id < space.rows; ++id) delete[] space.folded[id].load();
  }
}

bool FoldedEmbeddingNetwork::Prepare() {
  using Matrix = EmbeddingNetworkParams::Matrix;
  if (params_->hidden_size() != 2 || params_->hidden_bias_size() != 2 ||
      !params_->HasSoftmax()) {
    return false;
  }
  const Matrix layers[3] = {params_->GetHiddenLayerMatrix(0),
                            params_->GetHiddenLayerMatrix(1),
                            params_->GetSoftmaxMatrix()};
  const Matrix biases[3] = {params_->GetHiddenLayerBias(0),
                            params_->GetHiddenLayerBias(1),
                            params_->GetSoftmaxBias()};
  for (int l = 0; l < 3; ++l) {
    if (layers[l].quant_type != QuantizationType::NONE ||
        biases[l].quant_type != QuantizationType::NONE ||
        biases[l].rows != layers[l].cols || biases[l].cols != 1 ||
        (l > 0 && layers[l].rows != layers[l - 1].cols)) {
      return false;
    }
  }
  hidden0_ = layers[0].cols;
  hidden1_ = layers[1].cols;
  classes_ = layers[2].cols;
  weights0_ = static_cast<const float*>(layers[0].elements);
  weights1_ = static_cast<const float*>(layers[1].elements);
  weights2_ = static_cast<const float*>(layers[2].elements);
  bias0_ = static_cast<const float*>(biases[0].elements);
  bias1_ = static_cast<const float*>(biases[1].elements);
  bias2_ = static_cast<const float*>(biases[2].elements);

  // The spaces and the largest magnitude of each input.
  std::vector<double> largest_input;
  int widest = 0;
  int slots = 0;
  for (int i = 0; i < params_->embedding_num_features_size(); ++i) {
    const Matrix embedding = params_->GetEmbeddingMatrix(i);
    Space space;
    space.rows = embedding.rows;
    space.cols = embedding.cols;
    space.slots = params_->embedding_num_features(i);
    space.first_input = static_cast<int>(largest_input.size());
    space.first_slot = slots;
    slots += space.slots;
    widest = std::max(widest, space.cols);
    std::vector<float> largest(space.cols, 0.0f);
    std::vector<float> row(space.cols);
    bool usable = true;
    for (int id = 0; id < space.rows; ++id) {
      std::fill(row.begin(), row.end(), 0.0f);
      network_->AddEmbeddingRow(i, id, 1.0f, row.data());
      for (int c = 0; c < space.cols; ++c) {
        const float magnitude = std::fabs(row[c]);
        usable = usable && magnitude < kLargestMagnitude;  // false for NaN
        largest[c] = std::max(largest[c], magnitude);
      }
    }
    if (!usable) return false;
    for (int s = 0; s < space.slots; ++s) {
      largest_input.insert(largest_input.end(), largest.begin(),
                           largest.end());
    }
    spaces_.push_back(std::move(space));
  }
  const int inputs = static_cast<int>(largest_input.size());
  if (inputs != layers[0].rows) return false;

  // First layer: e_k and the largest magnitude of each unit.
  std::vector<double> reach(hidden0_);
  for (int k = 0; k < hidden0_; ++k) reach[k] = std::fabs(bias0_[k]);
  for (int j = 0; j < inputs; ++j) {
    const float* w = weights0_ + static_cast<size_t>(j) * hidden0_;
    for (int k = 0; k < hidden0_; ++k) {
      reach[k] += std::fabs(w[k]) * largest_input[j];
    }
  }
  const double first_layer_gamma = Gamma(inputs + widest + slots + 1);
  first_error_.resize(hidden0_);
  std::vector<double> largest_first(hidden0_);
  for (int k = 0; k < hidden0_; ++k) {
    first_error_[k] = first_layer_gamma * reach[k];
    largest_first[k] = reach[k] + first_error_[k];
    if (!Usable(largest_first[k])) return false;
  }

  // Second layer and output: the weights of their inputs on the scores, and
  // their largest magnitudes.
  first_gamma_ = Gamma(hidden0_ + 1);
  second_gamma_ = Gamma(hidden1_ + 1);
  second_reach_.assign(hidden1_, 0.0);
  std::vector<double> largest_second(hidden1_);
  for (int m = 0; m < hidden1_; ++m) {
    const float* w = weights2_ + static_cast<size_t>(m) * classes_;
    for (int c = 0; c < classes_; ++c) second_reach_[m] += std::fabs(w[c]);
    largest_second[m] = std::fabs(bias1_[m]);
    second_bias_reach_ += second_reach_[m] * std::fabs(bias1_[m]);
  }
  first_reach_.assign(hidden0_, 0.0);
  for (int k = 0; k < hidden0_; ++k) {
    const float* w = weights1_ + static_cast<size_t>(k) * hidden1_;
    double reach_k = 0;
    for (int m = 0; m < hidden1_; ++m) {
      reach_k += second_reach_[m] * std::fabs(w[m]);
      largest_second[m] += std::fabs(w[m]) * largest_first[k];
    }
    first_reach_[k] = reach_k;
  }
  for (int m = 0; m < hidden1_; ++m) {
    largest_second[m] *= 1.0 + first_gamma_;
    if (!Usable(largest_second[m])) return false;
  }
  for (int c = 0; c < classes_; ++c) {
    double largest_score = std::fabs(bias2_[c]);
    for (int m = 0; m < hidden1_; ++m) {
      largest_score += std::fabs(weights2_[static_cast<size_t>(m) * classes_ + c]) *
                       largest_second[m];
    }
    if (!Usable(largest_score * (1.0 + second_gamma_))) return false;
    output_bias_sum_ += std::fabs(bias2_[c]);
  }

  first_floors_.resize(hidden0_);
  carried_errors_.resize(hidden0_);
  for (int k = 0; k < hidden0_; ++k) {
    first_floors_[k] = -first_error_[k];
    carried_errors_[k] = first_reach_[k] * first_error_[k];
  }
  double largest_carried = 0;
  double largest_first_values = 0;
  double largest_second_values = 0;
  for (int k = 0; k < hidden0_; ++k) {
    largest_carried += first_reach_[k] * first_error_[k];
    largest_first_values += first_reach_[k] * largest_first[k];
  }
  for (int m = 0; m < hidden1_; ++m) {
    largest_second_values += second_reach_[m] * largest_second[m];
  }
  largest_delta_ =
      Delta(largest_carried, largest_first_values, largest_second_values);

  output_columns_.resize(static_cast<size_t>(classes_) * hidden1_);
  for (int m = 0; m < hidden1_; ++m) {
    for (int c = 0; c < classes_; ++c) {
      output_columns_[static_cast<size_t>(c) * hidden1_ + m] =
          weights2_[static_cast<size_t>(m) * classes_ + c];
    }
  }
  for (Space& space : spaces_) {
    // Value-initialized: all null.
    space.folded.reset(new std::atomic<float*>[space.rows]());
  }
  compact_ = internal::HasFastInt8Rows() && PrepareCompact();
  return true;
}

bool FoldedEmbeddingNetwork::PrepareCompact() {
  // Integer sums of up to hidden0 products of 255 * 127 stay within int32.
  if (hidden0_ > 65536) return false;
  compact_width_ = (hidden1_ + 63) / 64 * 64;
  compact_weights_.assign(static_cast<size_t>(hidden0_) * compact_width_, 0);
  compact_steps_.assign(hidden0_, 0.0f);
  compact_error_.assign(hidden0_, 0.0f);
  compact_most_ = 0;
  for (int k = 0; k < hidden0_; ++k) {
    const float* w = weights1_ + static_cast<size_t>(k) * hidden1_;
    int8_t* q = compact_weights_.data() + static_cast<size_t>(k) * compact_width_;
    float largest = 0.0f;
    for (int m = 0; m < hidden1_; ++m) largest = std::max(largest, std::fabs(w[m]));
    const float step = largest / 127.0f;
    compact_steps_[k] = step;
    double error = 0;
    for (int m = 0; m < hidden1_; ++m) {
      long level = 0;
      if (step > 0.0f) {
        level = std::min(127L, std::max(-127L, std::lround(w[m] / step)));
      }
      q[internal::Int8RowPosition(m)] = static_cast<int8_t>(level);
      compact_most_ = std::max(compact_most_, std::fabs(static_cast<double>(level)));
      // Exact: a float times a small integer, and their difference.
      error = std::max(error, std::fabs(static_cast<double>(w[m]) -
                                        static_cast<double>(step) * level));
    }
    // Kept as a float no smaller than the distance.
    float kept = static_cast<float>(error);
    if (kept < error) kept = std::nextafter(kept, std::numeric_limits<float>::infinity());
    compact_error_[k] = kept;
  }
  largest_bias1_ = 0;
  for (int m = 0; m < hidden1_; ++m) {
    largest_bias1_ = std::max(largest_bias1_, std::fabs(static_cast<double>(bias1_[m])));
  }
  second_reach_sum_ = 0;
  for (int m = 0; m < hidden1_; ++m) second_reach_sum_ += second_reach_[m];
  // P: no pair's sum of |W2_mb - W2_mc| exceeds S (many classes keep S).
  pair_reach_ = classes_ <= 16 ? 0.0 : second_reach_sum_;
  for (int b = 0; b < classes_ && classes_ <= 16; ++b) {
    for (int c = b + 1; c < classes_; ++c) {
      double reach = 0;
      for (int m = 0; m < hidden1_; ++m) {
        const float* w = weights2_ + static_cast<size_t>(m) * classes_;
        reach += std::fabs(static_cast<double>(w[b]) - w[c]);
      }
      pair_reach_ = std::max(pair_reach_, reach);
    }
  }
  compact_gamma_ = Gamma(2);
  levels_sum_factor_ = 1.0 + 2.0 * Gamma(hidden0_ + 17);
  return true;
}

const float* FoldedEmbeddingNetwork::FoldedRows(const Space& space,
                                                int space_index,
                                                int id) const {
  std::atomic<float*>& published = space.folded[id];
  float* rows = published.load(std::memory_order_acquire);
  if (rows != nullptr) return rows;
  const size_t bytes = static_cast<size_t>(space.slots) * hidden0_ * sizeof(float);
  if (folded_bytes_.fetch_add(bytes, std::memory_order_relaxed) + bytes > folded_byte_budget_) {
    folded_bytes_.fetch_sub(bytes, std::memory_order_relaxed);
    return nullptr;
  }
  std::unique_ptr<float[]> fresh(
      new float[static_cast<size_t>(space.slots) * hidden0_]);
  for (int s = 0; s < space.slots; ++s) {
    FoldSlot(space, space_index, id, s,
             fresh.get() + static_cast<size_t>(s) * hidden0_);
  }
  if (published.compare_exchange_strong(rows, fresh.get(),
                                        std::memory_order_acq_rel,
                                        std::memory_order_acquire)) {
    return fresh.release();
  }
  folded_bytes_.fetch_sub(bytes, std::memory_order_relaxed);
  return rows;  // another thread's, equal to ours
}

void FoldedEmbeddingNetwork::FoldSlot(const Space& space, int space_index,
                                      int id, int slot, float* out) const {
  std::vector<float> embedding(space.cols, 0.0f);
  network_->AddEmbeddingRow(space_index, id, 1.0f, embedding.data());
  std::fill(out, out + hidden0_, 0.0f);
  const int first = space.first_input + slot * space.cols;
  for (int c = 0; c < space.cols; ++c) {
    internal::FmaRow(weights0_ + static_cast<size_t>(first + c) * hidden0_,
                     embedding[c], out, hidden0_);
  }
}

int FoldedEmbeddingNetwork::NetworkBestClass(
    const std::vector<FeatureVector>& features, Scratch* scratch) const {
  ++scratch->network_decisions;
  network_->ComputeFinalScores(features, &scratch->scores);
  const std::vector<float>& scores = scratch->scores;
  int best = 0;
  for (int c = 1; c < static_cast<int>(scores.size()); ++c) {
    if (scores[c] > scores[best]) best = c;
  }
  return best;
}

double FoldedEmbeddingNetwork::Delta(double carried_error,
                                     double first_values,
                                     double second_values) const {
  return ((1.0 + second_gamma_) *
              ((1.0 + first_gamma_) * carried_error +
               2.0 * first_gamma_ * (second_bias_reach_ + first_values)) +
          2.0 * second_gamma_ * (output_bias_sum_ + second_values)) *
         (1.0 + 1e-6);
}

void FoldedEmbeddingNetwork::PushRow(const Space& space, int space_index,
                                     int id, int slot, Scratch* scratch,
                                     int* folded_here) const {
  const float* folded = FoldedRows(space, space_index, id);
  if (folded != nullptr) {
    scratch->rows.push_back(folded + static_cast<size_t>(slot) * hidden0_);
    return;
  }
  // Past the memory budget: only this slot's row, not kept.
  float* row = scratch->folding.data() +
               static_cast<size_t>((*folded_here)++) * hidden0_;
  FoldSlot(space, space_index, id, slot, row);
  scratch->rows.push_back(row);
}

int FoldedEmbeddingNetwork::BestClass(
    const std::vector<FeatureVector>& features, Scratch* scratch) const {
  if (!folded_ || features.size() > spaces_.size()) {
    return NetworkBestClass(features, scratch);
  }
  scratch->rows.clear();
  scratch->slot_used.assign(total_slots_, 0);
  // Every slot is used once, so this has room for the rows folded on the
  // spot.
  scratch->folding.resize(static_cast<size_t>(total_slots_) * hidden0_);
  int folded_here = 0;
  for (size_t e = 0; e < features.size(); ++e) {
    const Space& space = spaces_[e];
    const FeatureVector& vector = features[e];
    for (int f = 0; f < vector.size(); ++f) {
      const FeatureType* type = vector.type(f);
      const int id = static_cast<int32_t>(vector.value(f) & 0xFFFFFFFF);
      const FeatureValue slot = type->base();
      if (type->is_continuous() || id < 0 || id >= space.rows || slot < 0 ||
          slot >= space.slots ||
          scratch->slot_used[space.first_slot + slot]++ != 0) {
        return NetworkBestClass(features, scratch);
      }
      PushRow(space, static_cast<int>(e), id, static_cast<int>(slot), scratch,
              &folded_here);
    }
  }
  const int best = FoldedBestClass(scratch);
  return best >= 0 ? best : NetworkBestClass(features, scratch);
}

bool FoldedEmbeddingNetwork::GatherRows(const int32_t* values,
                                        Scratch* scratch) const {
  scratch->rows.clear();
  scratch->folding.resize(static_cast<size_t>(total_slots_) * hidden0_);
  int folded_here = 0;
  for (size_t e = 0; e < spaces_.size(); ++e) {
    const Space& space = spaces_[e];
    for (int slot = 0; slot < space.slots; ++slot) {
      const int id = values[space.first_slot + slot];
      if (id < 0 || id >= space.rows) return false;
      PushRow(space, static_cast<int>(e), id, slot, scratch, &folded_here);
    }
  }
  return true;
}

int FoldedEmbeddingNetwork::FoldedBestClass(Scratch* scratch) const {
  std::vector<const float*>& rows = scratch->rows;
  std::vector<float>& values = scratch->values;
  values.assign(rows.size(), 1.0f);
  std::vector<float>& first = scratch->first;
  first.assign(bias0_, bias0_ + hidden0_);
  internal::FmaRows(rows.data(), values.data(), static_cast<int>(rows.size()),
                    first.data(), hidden0_);

  // The second layer's rows of the positive first-layer units.
  scratch->indices.resize(hidden0_);
  rows.resize(hidden0_);
  values.resize(hidden0_);
  const int active =
      internal::PositiveIndices(first.data(), hidden0_, scratch->indices.data());
  if (compact_) {
    const int best = CompactBestClass(first.data(), active, scratch);
    if (best >= 0) return best;
  }
  for (int i = 0; i < active; ++i) {
    const int k = scratch->indices[i];
    rows[i] = weights1_ + static_cast<size_t>(k) * hidden1_;
    values[i] = first[k];
  }
  std::vector<float>& second = scratch->second;
  second.assign(bias1_, bias1_ + hidden1_);
  internal::FmaRows(rows.data(), values.data(), active, second.data(),
                    hidden1_);
  return Decide(first.data(), second.data(), 0.0, scratch);
}

int FoldedEmbeddingNetwork::CompactBestClass(const float* first, int active,
                                             Scratch* scratch) const {
  const int* indices = scratch->indices.data();
  std::vector<uint8_t>& levels = scratch->compact_levels;
  levels.resize(hidden0_);
  const internal::ByteLevels rounding = internal::RoundToByteLevels(
      first, compact_steps_.data(), compact_error_.data(), hidden0_,
      levels.data());
  if (rounding.step < 0.0f) return -1;
  const double step = rounding.step;
  // Whole groups of four rows; the padding rows add nothing.
  const int padded = (active + 3) / 4 * 4;
  std::vector<const int8_t*>& rows = scratch->compact_rows;
  std::vector<uint8_t>& values = scratch->compact_values;
  rows.resize(padded);
  values.resize(padded);
  // Through locals: stores through the vectors' pointers could alias
  // their own members.
  const int8_t** row = rows.data();
  uint8_t* value = values.data();
  const uint8_t* level = levels.data();
  const int8_t* const weights = compact_weights_.data();
  const size_t width = compact_width_;
  for (int i = 0; i < active; ++i) {
    const int k = indices[i];
    row[i] = weights + static_cast<size_t>(k) * width;
    value[i] = level[k];
  }
  for (int i = active; i < padded; ++i) {
    row[i] = weights;
    value[i] = 0;
  }
  // E (see the top of the file).
  const double error =
      levels_sum_factor_ *
          (rounding.weighted + compact_most_ * rounding.distance) +
      compact_most_ * 1e-4 * step * active +
      compact_gamma_ * (largest_bias1_ + 255.0 * step * compact_most_ * active);

  std::vector<int32_t>& sums = scratch->compact_sums;
  sums.resize(compact_width_);
  internal::DotInt8Rows(rows.data(), values.data(), padded, sums.data(),
                        compact_width_);
  std::vector<float>& second = scratch->second;
  second.resize(hidden1_);
  internal::ScaleInt32Sums(sums.data(), step, bias1_, second.data(),
                           hidden1_);
  const int best = Decide(first, second.data(), error, scratch);
  scratch->compact_decisions += best >= 0;
  return best;
}

int FoldedEmbeddingNetwork::BestClassOfValues(const int32_t* values,
                                              Scratch* scratch) const {
  if (folded_ && GatherRows(values, scratch)) {
    const int best = FoldedBestClass(scratch);
    if (best >= 0) return best;
  }
  // The network, over feature vectors of the values.
  std::vector<FeatureVector>& features = scratch->features;
  features.resize(params_->embedding_num_features_size());
  int slot = 0;
  for (size_t e = 0; e < features.size(); ++e) {
    features[e].clear();
    const int slots = params_->embedding_num_features(static_cast<int>(e));
    for (int s = 0; s < slots; ++s, ++slot) {
      features[e].add(slot_types_[slot].get(), values[slot]);
    }
  }
  return NetworkBestClass(features, scratch);
}

int FoldedEmbeddingNetwork::Decide(const float* first, const float* second,
                                   double second_error,
                                   Scratch* scratch) const {
  // The output layer as one product per class (its few columns would
  // leave a row kernel waiting on one register).
  std::vector<float>& scores = scratch->scores;
  scores.resize(classes_);
  for (int c = 0; c < classes_; ++c) {
    scores[c] =
        bias2_[c] +
        internal::ReluDot(second,
                          output_columns_.data() +
                              static_cast<size_t>(c) * hidden1_,
                          hidden1_);
  }

  int best = 0;
  double lead = std::numeric_limits<double>::infinity();
  for (int c = 1; c < classes_; ++c) {
    if (scores[c] > scores[best]) best = c;
  }
  for (int c = 0; c < classes_; ++c) {
    if (c != best) {
      lead = std::min(lead, static_cast<double>(scores[best]) - scores[c]);
    }
  }
  // Most inputs lead by more than any input's bound; the others get the
  // bound of their own values.
  // The compact layer's share of the bound, for this input's values and
  // for the largest (see the top of the file).
  const double compact_delta =
      (pair_reach_ + second_gamma_ * second_reach_sum_) * second_error *
      (1.0 + 1e-6);
  const double largest_compact_delta =
      compact_delta +
      2.0 * second_gamma_ * second_reach_sum_ * second_error * (1.0 + 1e-6);
  if (!(lead > largest_delta_ + largest_compact_delta)) {
    const double carried_error = internal::WeightsAbove(
        first, first_floors_.data(), carried_errors_.data(), hidden0_);
    const double first_values =
        internal::PositiveWeightedSum(first, first_reach_.data(), hidden0_);
    const double second_values =
        internal::PositiveWeightedSum(second, second_reach_.data(), hidden1_);
    if (!(lead >
          Delta(carried_error, first_values, second_values) + compact_delta)) {
      return -1;
    }
  }
  ++scratch->folded_decisions;
  return best;
}

}  // namespace mobile
}  // namespace nlp_brell
