/*
 * Exposes the arrays included below as three views, without copying them. The sizes are passed
 * explicitly, so zero bytes inside the data do not cut a view short.
 */
#include "nlp/brell/components/segmentation/mobile/segmenter_model_data.h"

#include <cstddef>

namespace nlp_brell {
namespace mobile {
namespace {

#include "nlp/brell/components/segmentation/mobile/segmenter_model_data.inc"

}  // namespace

SegmenterModelData CompiledInSegmenterModel() {
  SegmenterModelData data;
  data.block = absl::string_view(kSegmenterModelBlock, kSegmenterModelBlockSize);
  data.char_tokens =
      absl::string_view(kSegmenterCharTokens, kSegmenterCharTokensSize);
  data.bigram_tokens =
      absl::string_view(kSegmenterBigramTokens, kSegmenterBigramTokensSize);
  return data;
}

}  // namespace mobile
}  // namespace nlp_brell
