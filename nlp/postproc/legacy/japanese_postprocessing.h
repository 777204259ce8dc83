// Japanese: the CJK spacing with ASCII runs attached to the native text and
// the Japanese punctuation table (a comma token becomes U+3001, a full stop
// U+3002, a middle dot U+30FB, ...).

#ifndef NLP_POSTPROC_LEGACY_JAPANESE_POSTPROCESSING_H_
#define NLP_POSTPROC_LEGACY_JAPANESE_POSTPROCESSING_H_

#include "nlp/postproc/legacy/cjk_postprocessing.h"
#include "nlp/postproc/legacy/postproc_component.h"

namespace nlp {
namespace legacy_postproc {

class JapanesePostProcessor : public CJKPostProcessor {
 public:
  explicit JapanesePostProcessor(const Language& language);
  ~JapanesePostProcessor() override;
};

}  // namespace legacy_postproc
}  // namespace nlp

namespace nlp {

// The component "JapanesePostprocessor": one JapanesePostProcessor for the
// language of its option "language".
class JapanesePostprocessor
    : public RuleSetComponent<legacy_postproc::JapanesePostProcessor> {};

}  // namespace nlp

#endif  // NLP_POSTPROC_LEGACY_JAPANESE_POSTPROCESSING_H_
