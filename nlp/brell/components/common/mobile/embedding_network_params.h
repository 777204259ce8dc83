// Parameters of a feed-forward embedding network, behind one interface so
// that the same network code runs over weights parsed from a message and
// over weights compiled into the program.
//
// Matrices are row-major. Embedding matrices have one row per feature value
// and one column per embedding dimension; hidden and output matrices have
// one row per input and one column per output; biases have one column.

#ifndef NLP_BRELL_COMPONENTS_COMMON_MOBILE_EMBEDDING_NETWORK_PARAMS_H_
#define NLP_BRELL_COMPONENTS_COMMON_MOBILE_EMBEDDING_NETWORK_PARAMS_H_

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "nlp/brell/components/common/mobile/embedding_network.pb.h"
#include "nlp/brell/components/common/mobile/internal_logging.h"
#include "nlp/brell/components/common/mobile/task_context.h"
#include "nlp/brell/components/common/mobile/task_spec.pb.h"

namespace nlp_brell {

// How the elements of a matrix are stored.
enum class QuantizationType : int32_t {
  NONE = 0,     // 32-bit floats
  UINT8 = 1,    // one byte per element, one 16-bit scale per row
  UINT4 = 2,    // two elements per byte (first in the high nibble), scales
  FLOAT16 = 3,  // one 16-bit float per element
};

// "NONE", "UINT8", "UINT4", "FLOAT16" to their values; any other name is a
// fatal error.
QuantizationType ParseQuantizationType(const std::string& name);

// The 32-bit float whose upper half is `value` (bfloat16 layout).
inline float Float16To32(uint16_t value) {
  const uint32_t bits = static_cast<uint32_t>(value) << 16;
  float result;
  std::memcpy(&result, &bits, sizeof(result));
  return result;
}

class EmbeddingNetworkParams {
 public:
  // A view of one matrix; the pointers borrow from the parameters.
  struct Matrix {
    int rows = 0;
    int cols = 0;
    QuantizationType quant_type = QuantizationType::NONE;
    const void* elements = nullptr;
    const uint16_t* quant_scales = nullptr;
  };

  virtual ~EmbeddingNetworkParams() = default;

  virtual bool is_valid() const = 0;
  virtual bool UpdateTaskContextParameters(
      mobile::TaskContext* context) const = 0;

  virtual int embeddings_size() const = 0;
  virtual int embeddings_num_rows(int i) const = 0;
  virtual int embeddings_num_cols(int i) const = 0;
  virtual const void* embeddings_weights(int i) const = 0;
  virtual QuantizationType embeddings_quant_type(int i) const = 0;
  virtual const uint16_t* embeddings_quant_scales(int i) const = 0;

  virtual int hidden_size() const = 0;
  virtual int hidden_num_rows(int i) const = 0;
  virtual int hidden_num_cols(int i) const = 0;
  virtual QuantizationType hidden_weights_quant_type(int i) const {
    (void)i;
    return QuantizationType::NONE;
  }
  virtual const void* hidden_weights(int i) const = 0;

  virtual int hidden_bias_size() const = 0;
  virtual int hidden_bias_num_rows(int i) const = 0;
  virtual int hidden_bias_num_cols(int i) const = 0;
  virtual const void* hidden_bias_weights(int i) const = 0;

  virtual int softmax_size() const = 0;
  virtual int softmax_num_rows(int i) const = 0;
  virtual int softmax_num_cols(int i) const = 0;
  virtual QuantizationType softmax_weights_quant_type(int i) const {
    (void)i;
    return QuantizationType::NONE;
  }
  virtual const void* softmax_weights(int i) const = 0;

  virtual int softmax_bias_size() const = 0;
  virtual int softmax_bias_num_rows(int i) const = 0;
  virtual int softmax_bias_num_cols(int i) const = 0;
  virtual const void* softmax_bias_weights(int i) const = 0;

  virtual int embedding_num_features_size() const = 0;
  virtual int embedding_num_features(int i) const = 0;

  virtual bool has_is_precomputed() const = 0;
  virtual bool is_precomputed() const = 0;

  // Nothing when 0 <= index < size; a failed check otherwise.
  static void CheckIndex(int index, int size, const std::string& description);

  Matrix GetEmbeddingMatrix(int i) const;
  Matrix GetHiddenLayerMatrix(int i) const;
  Matrix GetHiddenLayerBias(int i) const;
  bool HasSoftmax() const { return softmax_size() == 1; }
  Matrix GetSoftmaxMatrix() const;
  Matrix GetSoftmaxBias() const;
};

// Parameters that carry task settings.
class EmbeddingNetworkParamsWithSpec : public EmbeddingNetworkParams {
 public:
  // Sets every parameter of the task settings on `context`, in order (input
  // paths untouched). False, after "Unable to get TaskSpec", when there is
  // no task settings.
  bool UpdateTaskContextParameters(
      mobile::TaskContext* context) const override;

  // The task settings, or null.
  virtual const mobile::TaskSpec* GetTaskSpec() const = 0;
};

// Checks that the parameters describe a network that EmbeddingNetwork can
// run: as many feature counts as embedding spaces, known quantization types
// with element storage matching the shapes, one bias per hidden layer, each
// layer's input size equal to the previous layer's output size (the first
// layer's to the concatenated embeddings), and an output layer. Parameters
// come from model files, so a mismatch is an error of the model, reported
// here instead of failing a check inside the network.
absl::Status ValidateEmbeddingNetworkShape(
    const EmbeddingNetworkParams& params);

namespace mobile {

// Copies `count` little-endian elements of type T out of `bytes`. When the
// byte count is not count * sizeof(T), logs an error, fills `out` with count
// zeros and returns false.
// Whether `bytes` holds exactly `count` elements of `element_size` bytes;
// logs the mismatch otherwise.
bool HasElementBytes(const std::string& bytes, int64_t count,
                     size_t element_size);

template <typename T>
bool FillVectorFromDataBytesInLittleEndian(const std::string& bytes,
                                           int count, std::vector<T>* out) {
  if (!HasElementBytes(bytes, count, sizeof(T))) {
    out->assign(count < 0 ? 0 : count, T(0));
    return false;
  }
  out->resize(count);
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
  for (int i = 0; i < count; ++i) {
    T value = 0;
    for (size_t b = 0; b < sizeof(T); ++b) {
      value |= static_cast<T>(static_cast<T>(p[i * sizeof(T) + b]) << (8 * b));
    }
    (*out)[i] = value;
  }
  return true;
}

// Parameters read from an EmbeddingNetworkProto.
class EmbeddingNetworkParamsFromProto : public EmbeddingNetworkParamsWithSpec {
 public:
  // Takes the message; decodes the quantized embeddings and validates the
  // shapes. Invalid parameters log why; callers check is_valid().
  explicit EmbeddingNetworkParamsFromProto(
      std::unique_ptr<EmbeddingNetworkProto> proto);

  bool is_valid() const override { return valid_; }

  int embeddings_size() const override { return proto_->embeddings_size(); }
  int embeddings_num_rows(int i) const override;
  int embeddings_num_cols(int i) const override;
  const void* embeddings_weights(int i) const override;
  QuantizationType embeddings_quant_type(int i) const override;
  const uint16_t* embeddings_quant_scales(int i) const override;

  int hidden_size() const override { return proto_->hidden_size(); }
  int hidden_num_rows(int i) const override;
  int hidden_num_cols(int i) const override;
  QuantizationType hidden_weights_quant_type(int i) const override;
  const void* hidden_weights(int i) const override;

  int hidden_bias_size() const override { return proto_->hidden_bias_size(); }
  int hidden_bias_num_rows(int i) const override;
  int hidden_bias_num_cols(int i) const override;
  const void* hidden_bias_weights(int i) const override;

  int softmax_size() const override { return proto_->has_softmax() ? 1 : 0; }
  int softmax_num_rows(int i) const override;
  int softmax_num_cols(int i) const override;
  QuantizationType softmax_weights_quant_type(int i) const override;
  const void* softmax_weights(int i) const override;

  int softmax_bias_size() const override {
    return proto_->has_softmax_bias() ? 1 : 0;
  }
  int softmax_bias_num_rows(int i) const override;
  int softmax_bias_num_cols(int i) const override;
  const void* softmax_bias_weights(int i) const override;

  int embedding_num_features_size() const override {
    return proto_->embedding_num_features_size();
  }
  int embedding_num_features(int i) const override;

  bool has_is_precomputed() const override {
    return proto_->has_is_precomputed();
  }
  bool is_precomputed() const override { return proto_->is_precomputed(); }

  const TaskSpec* GetTaskSpec() const override;

  // The quantization type of a matrix: field quant_type when present, else
  // UINT8 or NONE after is_quantized.
  static QuantizationType GetQuantizationType(const MatrixParams& matrix);

 private:
  bool DecodeEmbeddings();

  std::unique_ptr<EmbeddingNetworkProto> proto_;
  std::vector<std::vector<uint8_t>> quant_weights_;
  std::vector<std::vector<uint16_t>> quant_scales_;
  bool valid_ = false;
};

}  // namespace mobile
}  // namespace nlp_brell

#endif  // NLP_BRELL_COMPONENTS_COMMON_MOBILE_EMBEDDING_NETWORK_PARAMS_H_
