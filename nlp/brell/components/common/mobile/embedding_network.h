// The feed-forward scorer of the small models: sums embedding rows of the
// feature values into one concatenated input, runs the hidden layers with
// rectified-linear activation and a linear output layer, and returns one raw
// score per output class.

#ifndef NLP_BRELL_COMPONENTS_COMMON_MOBILE_EMBEDDING_NETWORK_H_
#define NLP_BRELL_COMPONENTS_COMMON_MOBILE_EMBEDDING_NETWORK_H_

#include <string>
#include <vector>

#include "nlp/brell/components/common/mobile/embedding_network_params.h"
#include "nlp/brell/components/common/mobile/feature_types.h"
#include "nlp/brell/components/common/mobile/task_context.h"

namespace nlp_brell {
namespace mobile {

class EmbeddingNetwork {
 public:
  using Vector = std::vector<float>;

  // `params` must be valid and satisfy ValidateEmbeddingNetworkShape (a
  // mismatch fails a check); it is borrowed and must outlive the network.
  explicit EmbeddingNetwork(const EmbeddingNetworkParams* params);
  virtual ~EmbeddingNetwork() = default;

  EmbeddingNetwork(const EmbeddingNetwork&) = delete;
  EmbeddingNetwork& operator=(const EmbeddingNetwork&) = delete;

  // One score per output class; feature vector i belongs to embedding space
  // i (fewer vectors leave the later spaces at zero). Safe to call from
  // several threads at once.
  void ComputeFinalScores(const std::vector<FeatureVector>& features,
                          Vector* scores) const;
  // The same with extra inputs appended after the embeddings.
  void ComputeFinalScores(const std::vector<FeatureVector>& features,
                          const std::vector<float>& extra_inputs,
                          Vector* scores) const;

  // The concatenated input of the first layer (`concat` is overwritten). A
  // feature value without a row in its embedding adds nothing (logged once
  // per process).
  void ConcatEmbeddings(const std::vector<FeatureVector>& features,
                        Vector* concat) const;

  // Adds `weight` times row `feature_id` (which must exist) of embedding
  // space `space` to out[0, columns): the step by which ConcatEmbeddings
  // places one feature.
  void AddEmbeddingRow(int space, int feature_id, float weight,
                       float* out) const;

  int concat_layer_size() const { return concat_layer_size_; }

 private:
  using Matrix = EmbeddingNetworkParams::Matrix;

  const EmbeddingNetworkParams* model_;
  std::vector<Matrix> embedding_matrices_;
  std::vector<int> embedding_row_size_in_bytes_;
  std::vector<int> concat_offset_;
  std::vector<int> embedding_num_features_;
  int concat_layer_size_ = 0;
  std::vector<Matrix> layer_weights_;
  std::vector<Matrix> layer_bias_;
};

// Reads how many embedding spaces a model has and their feature
// descriptions, names and dimensions from the parameters
// "<prefix>_features", "<prefix>_embedding_names" and
// "<prefix>_embedding_dims" (";"-separated lists). Typed extractors of the
// models derive from it and build one feature extractor per description.
class GenericEmbeddingFeatureExtractor {
 public:
  explicit GenericEmbeddingFeatureExtractor(const std::string& arg_prefix)
      : arg_prefix_(arg_prefix) {}
  virtual ~GenericEmbeddingFeatureExtractor() = default;

  GenericEmbeddingFeatureExtractor(const GenericEmbeddingFeatureExtractor&) =
      delete;
  GenericEmbeddingFeatureExtractor& operator=(
      const GenericEmbeddingFeatureExtractor&) = delete;

  // False (after "Unable to parse " and the piece) when a dimension does not
  // parse; the dimensions parsed before it stay.
  virtual bool Setup(TaskContext* context);
  virtual bool Init(TaskContext* context);

  std::string GetParamName(const std::string& name) const {
    return arg_prefix_ + "_" + name;
  }

  int NumEmbeddings() const { return static_cast<int>(embedding_fml_.size()); }
  const std::vector<std::string>& embedding_fml() const {
    return embedding_fml_;
  }
  const std::vector<std::string>& embedding_names() const {
    return embedding_names_;
  }
  const std::vector<int>& embedding_dims() const { return embedding_dims_; }
  const std::string& arg_prefix() const { return arg_prefix_; }

 private:
  const std::string arg_prefix_;
  std::vector<std::string> embedding_fml_;
  std::vector<std::string> embedding_names_;
  std::vector<int> embedding_dims_;
};

}  // namespace mobile
}  // namespace nlp_brell

#endif  // NLP_BRELL_COMPONENTS_COMMON_MOBILE_EMBEDDING_NETWORK_H_
