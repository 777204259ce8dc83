// The static-data segmentation provider: the compiled-in model, registered
// once per process under "model-provider-from-static-data".

#ifndef NLP_BRELL_COMPONENTS_SEGMENTATION_MOBILE_MODEL_PROVIDER_FROM_STATIC_DATA_H_
#define NLP_BRELL_COMPONENTS_SEGMENTATION_MOBILE_MODEL_PROVIDER_FROM_STATIC_DATA_H_

#include <string>

#include "nlp/brell/components/segmentation/mobile/model_provider.h"
#include "nlp/brell/components/segmentation/mobile/segmenter_model_data.h"
#include "nlp/brell/components/segmentation/mobile/segmenter_params.h"

namespace nlp_brell {
namespace mobile {
namespace segmenter {

class ModelProviderFromStaticData : public ModelProvider {
 public:
  // The compiled-in model.
  ModelProviderFromStaticData();
  // Another model of the same layout; its bytes must outlive the provider.
  explicit ModelProviderFromStaticData(const SegmenterModelData& data);

  const TaskContext* GetTaskContext() const override { return &context_; }
  // Null when the block or a vocabulary does not hold together.
  const EmbeddingNetworkParams* GetNnParams() const override;
  const CJKTCharacterMap& GetCharMap() const override { return char_map_; }
  const CJKTCharBigramMap& GetCharBigramMap() const override {
    return bigram_map_;
  }

 private:
  TaskContext context_;
  SegmenterParams params_;
  CJKTCharacterMap char_map_;
  CJKTCharBigramMap bigram_map_;
  bool vocabularies_valid_ = false;
};

// Registers the static-data provider once per process. Returns
// "model-provider-from-static-data" when that registration succeeded, the
// empty text otherwise (on every call).
std::string RegisterModelProviderFromStaticData();

}  // namespace segmenter
}  // namespace mobile
}  // namespace nlp_brell

#endif  // NLP_BRELL_COMPONENTS_SEGMENTATION_MOBILE_MODEL_PROVIDER_FROM_STATIC_DATA_H_
