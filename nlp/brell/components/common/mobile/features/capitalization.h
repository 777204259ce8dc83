// "capitalization": the casing category of the focus token's word.
//
//   0  lower-case letters only       3  both, at the sentence start (the
//   1  upper-case letters only          first token, or a break level above
//   2  both, inside the sentence        LINE_BREAK)
//   4  no cased letter (also empty)  5  focus outside the sentence
//
// The declared domain is 5 (the outside value 5 lies beyond it). Without
// the parameter utf8=true only ASCII letters count; with it every
// character is asked of the Unicode tables.

#ifndef NLP_BRELL_COMPONENTS_COMMON_MOBILE_FEATURES_CAPITALIZATION_H_
#define NLP_BRELL_COMPONENTS_COMMON_MOBILE_FEATURES_CAPITALIZATION_H_

#include "nlp/brell/components/common/mobile/fel/feature_extractor.h"

namespace nlp_brell {
namespace mobile {

// A sentence feature whose value is a category of the focus token,
// computed for every token once per sentence into a workspace.
class CategorySentenceFeature : public SentenceFeature {
 public:
  explicit CategorySentenceFeature(int num_categories)
      : num_categories_(num_categories) {}

  bool Init(TaskContext* context) override;
  void RequestWorkspaces(WorkspaceRegistry* registry) override;
  void Preprocess(WorkspaceSet* workspaces, Sentence* sentence) const override;
  FeatureValue Compute(const WorkspaceSet& workspaces, const Sentence& sentence,
                       int focus) const override;

  // The category of token `index` (inside the sentence).
  virtual int GetCategory(const Sentence& sentence, int index) const = 0;

  int num_categories() const { return num_categories_; }

 private:
  const int num_categories_;
  int workspace_ = -1;
};

class Capitalization : public CategorySentenceFeature {
 public:
  BRELL_DEFINE_REGISTRATION_METHOD("capitalization", Capitalization);

  Capitalization() : CategorySentenceFeature(5) {}

  bool Setup(TaskContext* context) override;
  int GetCategory(const Sentence& sentence, int index) const override;

 private:
  bool utf8_ = false;
};

}  // namespace mobile
}  // namespace nlp_brell

#endif  // NLP_BRELL_COMPONENTS_COMMON_MOBILE_FEATURES_CAPITALIZATION_H_
