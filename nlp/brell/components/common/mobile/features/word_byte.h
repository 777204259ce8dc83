// "word-byte": one byte of the focus token's word, at the position the
// argument gives (counted from the end when negative); 256 outside the
// word or the sentence.

#ifndef NLP_BRELL_COMPONENTS_COMMON_MOBILE_FEATURES_WORD_BYTE_H_
#define NLP_BRELL_COMPONENTS_COMMON_MOBILE_FEATURES_WORD_BYTE_H_

#include "nlp/brell/components/common/mobile/fel/feature_extractor.h"

namespace nlp_brell {
namespace mobile {

class WordByte : public SentenceFeature {
 public:
  BRELL_DEFINE_REGISTRATION_METHOD("word-byte", WordByte);

  bool Init(TaskContext* context) override;
  FeatureValue Compute(const WorkspaceSet& workspaces, const Sentence& sentence,
                       int focus) const override;
};

}  // namespace mobile
}  // namespace nlp_brell

#endif  // NLP_BRELL_COMPONENTS_COMMON_MOBILE_FEATURES_WORD_BYTE_H_
