// "offset": the sentence locator that moves the focus by its argument.

#ifndef NLP_BRELL_COMPONENTS_COMMON_MOBILE_FEATURES_OFFSET_H_
#define NLP_BRELL_COMPONENTS_COMMON_MOBILE_FEATURES_OFFSET_H_

#include "nlp/brell/components/common/mobile/fel/feature_extractor.h"

namespace nlp_brell {
namespace mobile {

// New focus = focus + argument, unchecked: the nested sentence features
// decide what lies outside the sentence.
class Offset : public FeatureLocator<Offset, Sentence, int> {
 public:
  BRELL_DEFINE_REGISTRATION_METHOD("offset", Offset);

  int UpdateFocus(const WorkspaceSet& workspaces, const Sentence& sentence,
                  int focus) const {
    (void)workspaces;
    (void)sentence;
    return focus + argument();
  }
};

}  // namespace mobile
}  // namespace nlp_brell

#endif  // NLP_BRELL_COMPONENTS_COMMON_MOBILE_FEATURES_OFFSET_H_
