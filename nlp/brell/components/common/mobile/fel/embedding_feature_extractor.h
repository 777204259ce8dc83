// An embedding feature extractor: one feature extractor per embedding space
// of a model, built from the feature descriptions that
// GenericEmbeddingFeatureExtractor reads from the task context.

#ifndef NLP_BRELL_COMPONENTS_COMMON_MOBILE_FEL_EMBEDDING_FEATURE_EXTRACTOR_H_
#define NLP_BRELL_COMPONENTS_COMMON_MOBILE_FEL_EMBEDDING_FEATURE_EXTRACTOR_H_

#include <memory>
#include <string>
#include <vector>

#include "nlp/brell/components/common/mobile/embedding_network.h"
#include "nlp/brell/components/common/mobile/fel/feature_extractor.h"

namespace nlp_brell {
namespace mobile {

template <class OBJ, class... ARGS>
class EmbeddingFeatureExtractor : public GenericEmbeddingFeatureExtractor {
 public:
  using Extractor = FeatureExtractor<OBJ, ARGS...>;

  explicit EmbeddingFeatureExtractor(const std::string& arg_prefix)
      : GenericEmbeddingFeatureExtractor(arg_prefix) {}

  // Reads the descriptions and parses and sets up one extractor per space.
  bool Setup(TaskContext* context) override {
    if (!GenericEmbeddingFeatureExtractor::Setup(context)) return false;
    extractors_.clear();
    for (const std::string& fml : embedding_fml()) {
      extractors_.push_back(std::make_unique<Extractor>());
      if (!extractors_.back()->Parse(fml)) return false;
      if (!extractors_.back()->Setup(context)) return false;
    }
    return true;
  }

  bool Init(TaskContext* context) override {
    for (auto& extractor : extractors_) {
      if (!extractor->Init(context)) return false;
    }
    return true;
  }

  void RequestWorkspaces(WorkspaceRegistry* registry) {
    for (auto& extractor : extractors_) extractor->RequestWorkspaces(registry);
  }

  void Preprocess(WorkspaceSet* workspaces, OBJ* object) const {
    for (const auto& extractor : extractors_) {
      extractor->Preprocess(workspaces, object);
    }
  }

  // One cleared and filled vector per embedding space.
  void ExtractFeatures(const WorkspaceSet& workspaces, const OBJ& object,
                       ARGS... args,
                       std::vector<FeatureVector>* features) const {
    features->resize(extractors_.size());
    for (size_t i = 0; i < extractors_.size(); ++i) {
      (*features)[i].clear();
      extractors_[i]->ExtractFeatures(workspaces, object, args...,
                                      &(*features)[i]);
    }
  }

  int NumExtractors() const { return static_cast<int>(extractors_.size()); }
  const Extractor& extractor(int i) const { return *extractors_[i]; }

 private:
  std::vector<std::unique_ptr<Extractor>> extractors_;
};

// Whether an initialized extractor fits the network parameters of its model
// (which passed ValidateEmbeddingNetworkShape): one
// embedding space per feature extractor, as many feature types per space
// as the network has slots, and every feature value a row of its embedding
// matrix. Extractor and network come from model files, so a mismatch is an
// error of the model (logged, naming `model`), found here before the
// network would meet it.
template <class OBJ, class... ARGS>
bool ExtractorFitsNetwork(const EmbeddingFeatureExtractor<OBJ, ARGS...>& extractor,
                          const EmbeddingNetworkParams& params,
                          const std::string& model) {
  const int spaces = extractor.NumExtractors();
  if (spaces != params.embedding_num_features_size()) {
    BRELL_LOG(ERROR) << model << " has " << spaces
                     << " feature spaces, its network "
                     << params.embedding_num_features_size();
    return false;
  }
  for (int i = 0; i < spaces; ++i) {
    const auto& space = extractor.extractor(i);
    if (space.feature_types() != params.embedding_num_features(i)) {
      BRELL_LOG(ERROR) << model << " space " << i << " has "
                       << space.feature_types()
                       << " feature types, its network "
                       << params.embedding_num_features(i);
      return false;
    }
    const int rows = params.embeddings_num_rows(i);
    for (int t = 0; t < space.feature_types(); ++t) {
      const FeatureType* type = space.feature_type(t);
      if (type->is_continuous() || type->GetDomainSize() > rows) {
        BRELL_LOG(ERROR) << "Feature " << type->name() << " has "
                         << type->GetDomainSize()
                         << " values for an embedding of " << rows << " rows";
        return false;
      }
    }
  }
  return true;
}

}  // namespace mobile
}  // namespace nlp_brell

#endif  // NLP_BRELL_COMPONENTS_COMMON_MOBILE_FEL_EMBEDDING_FEATURE_EXTRACTOR_H_
