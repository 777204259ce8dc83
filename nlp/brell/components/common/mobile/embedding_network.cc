/*
 * Turns lists of feature values into raw class scores through a small feed-forward network. The
 * constructor gathers matrix descriptors from the borrowed parameters and gives each embedding
 * space its own stretch of one input vector; the weights themselves stay where the parameters hold
 * them. Scoring fills that vector, appends the extra inputs and carries it through the hidden
 * layers to the output layer, which sits last in the same layer lists. The network does not change
 * after construction and the working buffers belong to the calling thread. A separate extractor
 * base reads the matching feature lists from a task context.
 */
#include "nlp/brell/components/common/mobile/embedding_network.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "nlp/brell/components/common/mobile/fma_kernels.h"
#include "nlp/brell/components/common/mobile/internal_logging.h"
#include "nlp/brell/components/common/mobile/lite_strings.h"

namespace nlp_brell {
namespace mobile {
namespace {

// Distance in bytes from one row to the next, so that AddEmbeddingRow can find a row before it
// looks at the element type. With 64 columns it is 256 for NONE, 64 for UINT8, 32 for UINT4 and
// 128 for FLOAT16.
int RowSizeInBytes(const EmbeddingNetworkParams::Matrix& matrix) {
  switch (matrix.quant_type) {
    case QuantizationType::NONE:
      return matrix.cols * 4;
    case QuantizationType::UINT8:
      return matrix.cols;
    case QuantizationType::UINT4:
      return matrix.cols / 2;
    case QuantizationType::FLOAT16:
      return matrix.cols * 2;
  }
  BRELL_LOG(FATAL) << "check failed: \"Unknown quant type: "
                   << static_cast<int32_t>(matrix.quant_type);
  return 0;
}

// One weight of a layer matrix, widened to float.
inline float LayerWeight(const EmbeddingNetworkParams::Matrix& weights,
                         size_t index) {
  // Half-precision weights are widened as they are read. Anything else is taken for float, so the
  // caller must have ruled out the byte types first, as ComputeFinalScores does.
  if (weights.quant_type == QuantizationType::FLOAT16) {
    return Float16To32(static_cast<const uint16_t*>(weights.elements)[index]);
  }
  return static_cast<const float*>(weights.elements)[index];
}

}  // namespace

EmbeddingNetwork::EmbeddingNetwork(const EmbeddingNetworkParams* params)
    : model_(params) {
  // A space takes one block of `cols` floats per feature. Spaces of 16 columns with 3 features and
  // 8 columns with 2 start at 0 and 48, and the total is 64.
  int offset = 0;
  for (int i = 0; i < model_->embedding_num_features_size(); ++i) {
    concat_offset_.push_back(offset);
    const Matrix matrix = model_->GetEmbeddingMatrix(i);
    embedding_matrices_.push_back(matrix);
    embedding_row_size_in_bytes_.push_back(RowSizeInBytes(matrix));
    const int num_features = model_->embedding_num_features(i);
    embedding_num_features_.push_back(num_features);
    offset += matrix.cols * num_features;
  }
  concat_layer_size_ = offset;

  // Scoring takes weights and bias by the same index, so the two lists must stay in step.
  BRELL_CHECK((model_->hidden_size()) == (model_->hidden_bias_size()));
  for (int j = 0; j < model_->hidden_size(); ++j) {
    layer_weights_.push_back(model_->GetHiddenLayerMatrix(j));
    const Matrix bias = model_->GetHiddenLayerBias(j);
    BRELL_CHECK((1) == (bias.cols));
    // Biases are read straight as floats when scoring, with no decoding step.
    BRELL_CHECK(bias.quant_type == QuantizationType::NONE)
        << "Quantization not allowed here";
    layer_bias_.push_back(bias);
  }
  BRELL_CHECK(model_->HasSoftmax());
  // The output layer must be pushed last: ComputeFinalScores knows it only by its position at the
  // end of the lists.
  layer_weights_.push_back(model_->GetSoftmaxMatrix());
  const Matrix softmax_bias = model_->GetSoftmaxBias();
  BRELL_CHECK((1) == (softmax_bias.cols));
  BRELL_CHECK(softmax_bias.quant_type == QuantizationType::NONE)
      << "Quantization not allowed here";
  layer_bias_.push_back(softmax_bias);
}

void EmbeddingNetwork::ConcatEmbeddings(
    const std::vector<FeatureVector>& features, Vector* concat) const {
  // The zeros are needed because rows are added to the vector, not written over it. Several values
  // of one feature type sum up, and a type without values stays at zero.
  concat->assign(concat_layer_size_, 0.0f);
  const int spaces = static_cast<int>(features.size());
  BRELL_CHECK(spaces <= static_cast<int>(embedding_matrices_.size()))
      << "More feature vectors than embedding spaces";
  for (int es_index = 0; es_index < spaces; ++es_index) {
    const FeatureVector& feature_vector = features[es_index];
    const Matrix& embedding_matrix = embedding_matrices_[es_index];
    const int embedding_dim = embedding_matrix.cols;
    for (int fi = 0; fi < feature_vector.size(); ++fi) {
      const FeatureType* feature_type = feature_vector.type(fi);
      // base() picks the block inside the space. With the space at 48, 8 columns and base 1, the
      // row lands on 56 to 63.
      const int feature_offset =
          concat_offset_[es_index] +
          embedding_dim * static_cast<int>(feature_type->base());
      BRELL_CHECK((feature_offset + embedding_dim) <=
                  (static_cast<int>(concat->size())));
      // The low 32 bits hold the row number and, for continuous features, the high 32 bits hold a
      // float weight. The value 0x3F00000000000007 means row 7 with weight 0.5.
      const FeatureValue value = feature_vector.value(fi);
      const int feature_id = static_cast<int32_t>(value & 0xFFFFFFFF);
      float weight = 1.0f;
      if (feature_type->is_continuous()) {
        const uint32_t bits = static_cast<uint32_t>(
            static_cast<uint64_t>(value) >> 32);
        // Copies the bit pattern instead of converting the number: 0x3F000000 has to become 0.5,
        // not 1056964608.
        std::memcpy(&weight, &bits, sizeof(weight));
      }
      if (feature_id < 0 || feature_id >= embedding_matrix.rows) {
        // A feature may give a value one past its declared domain (the
        // "outside" value of some features); a model whose embedding has
        // no row for it gets no contribution, not a crash.
        static std::atomic<bool> logged{false};
        // exchange returns the previous state, so just one thread logs even when several get here
        // together.
        if (!logged.exchange(true)) {
          BRELL_LOG(ERROR) << "Feature value " << feature_id << " of "
                           << feature_type->name()
                           << " outside its embedding of "
                           << embedding_matrix.rows << " rows; ignored";
        }
        continue;
      }
      AddEmbeddingRow(es_index, feature_id, weight,
                      concat->data() + feature_offset);
    }
  }
}

void EmbeddingNetwork::AddEmbeddingRow(int space, int feature_id, float weight,
                                       float* out) const {
  const Matrix& embedding_matrix = embedding_matrices_[space];
  const int embedding_dim = embedding_matrix.cols;
  // The stride is widened before the multiplication, since 300 bytes times row 10000000 would not
  // fit an int.
  const char* row = static_cast<const char*>(embedding_matrix.elements) +
                    static_cast<size_t>(embedding_row_size_in_bytes_[space]) *
                        feature_id;
  switch (embedding_matrix.quant_type) {
    case QuantizationType::NONE: {
      internal::FmaRow(reinterpret_cast<const float*>(row), weight, out,
                       embedding_dim);
      break;
    }
    case QuantizationType::UINT8: {
      // Each row has its own half-precision scale. Folding the feature weight into it leaves one
      // multiplication per element.
      const float multiplier =
          weight * Float16To32(embedding_matrix.quant_scales[feature_id]);
      internal::FmaUint8Row(reinterpret_cast<const unsigned char*>(row),
                            multiplier, out, embedding_dim);
      break;
    }
    case QuantizationType::UINT4: {
      // A space without columns passes validation with null scales, so leave before reading them.
      if (embedding_dim < 2) break;
      const float multiplier =
          weight * Float16To32(embedding_matrix.quant_scales[feature_id]);
      const uint8_t* bytes = reinterpret_cast<const uint8_t*>(row);
      // A byte holds two columns, high half first. A half h stands for 16 * h - 120, which spans
      // -120 to 120. Byte 0x9C with multiplier 0.5 adds 12 to the even column and 36 to the odd
      // one.
      for (int n = 0; n < embedding_dim / 2; ++n) {
        const int b = bytes[n];
        out[2 * n] = std::fma(static_cast<float>(16 * (b >> 4) - 120),
                              multiplier, out[2 * n]);
        out[2 * n + 1] = std::fma(static_cast<float>(16 * (b & 15) - 120),
                                  multiplier, out[2 * n + 1]);
      }
      break;
    }
    case QuantizationType::FLOAT16:
      break;
  }
}

void EmbeddingNetwork::ComputeFinalScores(
    const std::vector<FeatureVector>& features, Vector* scores) const {
  ComputeFinalScores(features, {}, scores);
}

void EmbeddingNetwork::ComputeFinalScores(
    const std::vector<FeatureVector>& features,
    const std::vector<float>& extra_inputs, Vector* scores) const {
  // The buffers of a call, kept by each thread for the next: the
  // reordering asks for scores once per parser step, and allocating them
  // afresh each time was a good part of its cost. Their sizes are the
  // network's, so they stay small.
  struct Buffers {
    Vector input;
    Vector scratch[2];
    std::vector<const float*> rows;
    Vector values;
  };
  // A thread that runs several networks uses the same buffers for them, so each buffer is
  // reassigned or cleared before it is read.
  thread_local Buffers buffers;
  Vector& input = buffers.input;
  Vector* const scratch = buffers.scratch;
  std::vector<const float*>& rows = buffers.rows;
  Vector& values = buffers.values;
  ConcatEmbeddings(features, &input);
  // The first layer must therefore have concat_layer_size() plus extra_inputs.size() rows, or the
  // row check below fails.
  input.insert(input.end(), extra_inputs.begin(), extra_inputs.end());

  const Vector* x = &input;
  const int layers = static_cast<int>(layer_weights_.size());
  for (int layer = 0; layer < layers; ++layer) {
    const Matrix& weights = layer_weights_[layer];
    const Matrix& bias = layer_bias_[layer];
    // The two scratch vectors alternate so that a layer never writes over its own input: layer 0
    // fills scratch[0], layer 1 reads it and fills scratch[1]. The last layer writes directly to
    // the caller's vector.
    Vector* y = layer == layers - 1 ? scores : &scratch[layer % 2];
    const float* bias_values = static_cast<const float*>(bias.elements);
    y->assign(bias_values, bias_values + bias.rows);
    const int y_size = static_cast<int>(y->size());
    const int x_size = static_cast<int>(x->size());
    BRELL_CHECK((weights.cols) == (y_size));
    BRELL_CHECK((weights.rows) == (x_size));
    BRELL_CHECK(weights.quant_type == QuantizationType::NONE ||
                weights.quant_type == QuantizationType::FLOAT16)
        << "Unsupported weights quantization type: "
        << static_cast<int32_t>(weights.quant_type);
    float* out = y->data();
    rows.clear();
    values.clear();
    // Each weight row belongs to one input, so the product is built by adding row j times input j
    // to the biases, and an inactive input costs nothing. Layer 0 keeps negative inputs, since
    // embedding sums have not been through an activation. The negated test also drops NaN.
    for (int j = 0; j < x_size; ++j) {
      const float v = (*x)[j];
      // Rectified-linear activation of the previous layer's outputs.
      if (layer > 0 && !(v > 0.0f)) continue;
      const size_t row = static_cast<size_t>(j) * weights.cols;
      if (weights.quant_type == QuantizationType::NONE) {
        // Float rows are only collected here and added together by FmaRows; half-precision rows
        // are added at once and leave both lists empty.
        rows.push_back(static_cast<const float*>(weights.elements) + row);
        values.push_back(v);
      } else {
        for (int k = 0; k < y_size; ++k) {
          out[k] = std::fma(LayerWeight(weights, row + k), v, out[k]);
        }
      }
    }
    // The same additions in the same order as one FmaRow per row.
    internal::FmaRows(rows.data(), values.data(), static_cast<int>(rows.size()),
                      out, y_size);
    x = y;
  }
}

// The three lists are appended to the members and their lengths are not compared here;
// NumEmbeddings goes by the feature descriptions alone. Names and descriptions are already stored
// when a dimension fails to parse.
bool GenericEmbeddingFeatureExtractor::Setup(TaskContext* context) {
  const std::string features = context->Get(GetParamName("features"), "");
  const std::string names = context->Get(GetParamName("embedding_names"), "");
  const std::string dims = context->Get(GetParamName("embedding_dims"), "");
  for (StringPiece piece : LiteStrSplit(features, ';')) {
    embedding_fml_.emplace_back(piece);
  }
  for (StringPiece piece : LiteStrSplit(names, ';')) {
    embedding_names_.emplace_back(piece);
  }
  for (StringPiece piece : LiteStrSplit(dims, ';')) {
    const std::string text(piece);
    int dim = 0;
    if (!LiteAtoi(text, &dim)) {
      BRELL_LOG(ERROR) << "Unable to parse " << text;
      return false;
    }
    embedding_dims_.push_back(dim);
  }
  return true;
}

bool GenericEmbeddingFeatureExtractor::Init(TaskContext* context) {
  (void)context;
  return true;
}

}  // namespace mobile
}  // namespace nlp_brell
