/*
 * Wraps a model's bytes, by default the compiled-in ones, as a provider and registers that default
 * under a fixed name. A malformed block or vocabulary does not stop construction; it shows as a
 * null result from GetNnParams, which callers must check before use.
 */
#include "nlp/brell/components/segmentation/mobile/model_provider_from_static_data.h"

#include <memory>

#include "nlp/brell/components/common/mobile/internal_logging.h"

namespace nlp_brell {
namespace mobile {
namespace segmenter {

CJKTCharacterMap::CJKTCharacterMap()
    : VocabularyMap(CompiledInSegmenterModel().char_tokens) {}

CJKTCharBigramMap::CJKTCharBigramMap()
    : VocabularyMap(CompiledInSegmenterModel().bigram_tokens) {}

ModelProviderFromStaticData::ModelProviderFromStaticData()
    : ModelProviderFromStaticData(CompiledInSegmenterModel()) {}

ModelProviderFromStaticData::ModelProviderFromStaticData(
    const SegmenterModelData& data)
    : params_(data.block),
      char_map_(data.char_tokens),
      bigram_map_(data.bigram_tokens) {
  vocabularies_valid_ = char_map_.terminated() && bigram_map_.terminated();
  if (!vocabularies_valid_) {
    BRELL_LOG(ERROR) << "Segmenter vocabulary without its closing entry";
  }
  // Runs whatever the vocabulary check found, and GetTaskContext is non-null either way.
  params_.UpdateTaskContextParameters(&context_);
}

const EmbeddingNetworkParams* ModelProviderFromStaticData::GetNnParams()
    const {
  if (!vocabularies_valid_ || !params_.is_valid()) return nullptr;
  return &params_;
}

std::string RegisterModelProviderFromStaticData() {
  // The static's initializer runs once even with concurrent callers, so later calls build no
  // second provider.
  static const bool registered = RegisterModelProvider(
      "model-provider-from-static-data",
      std::make_unique<ModelProviderFromStaticData>());
  return registered ? "model-provider-from-static-data" : std::string();
}

}  // namespace segmenter
}  // namespace mobile
}  // namespace nlp_brell
