// Bengali, Hindi, Nepali, Oriya and Sanskrit: the Latin rule set with the
// danda table, so that a full stop token becomes U+0964. Marathi keeps the
// full stop.

#ifndef NLP_POSTPROC_LEGACY_DANDA_POSTPROCESSING_H_
#define NLP_POSTPROC_LEGACY_DANDA_POSTPROCESSING_H_

#include "nlp/postproc/legacy/latin_postprocessing.h"
#include "nlp/postproc/legacy/postproc_component.h"

namespace nlp {
namespace legacy_postproc {

class DandaPostProcessor : public LatinPostProcessor {
 public:
  explicit DandaPostProcessor(const Language& language);
  ~DandaPostProcessor() override;
};

}  // namespace legacy_postproc
}  // namespace nlp

namespace nlp {

// The component "DandaPostprocessor": one DandaPostProcessor for the language
// of its option "language".
class DandaPostprocessor
    : public RuleSetComponent<legacy_postproc::DandaPostProcessor> {};

}  // namespace nlp

#endif  // NLP_POSTPROC_LEGACY_DANDA_POSTPROCESSING_H_
