// An embedding feature extractor: one feature extractor per embedding space
// of a model, built from the feature descriptions that
// GenericEmbeddingFeatureExtractor reads from the task context.

#ifndef NLP_BRELL_COMPONENTS_COMMON_MOBILE_FEL_EMBEDDING_FEATURE_EXTRACTOR_H_
#define NLP_BRELL_COMPONENTS_COMMON_MOBILE_FEL_EMBEDDING_FEATURE_EXTRACTOR_H_

#include <memory>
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

}  // namespace mobile
}  // namespace nlp_brell

#endif  // NLP_BRELL_COMPONENTS_COMMON_MOBILE_FEL_EMBEDDING_FEATURE_EXTRACTOR_H_
