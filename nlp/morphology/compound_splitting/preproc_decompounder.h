// "PreprocDecompounder": the preprocessing component that splits compound
// words of tokenized text in the annotate phase. For every token whose
// surface the compound splitter changes, the split form is recorded as a
// surface replacement, so later stages see the parts instead of the
// compound; tokens and their other annotations stay as they are.
//
// Options (':'-separated):
//   model_spec              the serialized CompoundVocabularies, as a
//                           "#BINDATA#<length>:<bytes>" value (required)
//   activate_languages      "ALL" (any case; the default) or a
//                           comma-separated list of language codes or names
//   use_suffix_annotations  a leading boolean word (empty means true): keep
//                           linking elements on the part before them and
//                           record a second, marked form
//                           ("xyzs~~POS=TRUNC abc~~POS=HEADCOMP")
// The per-call option "use_morphology" (a boolean word) set to false turns
// splitting off for that call.
//
// The model comes from a package: a model or option that does not parse is
// an InvalidArgument status of Initialize, never a stop of the process.
// After Initialize the component is read-only; Annotate may run on several
// threads at once.

#ifndef NLP_MORPHOLOGY_COMPOUND_SPLITTING_PREPROC_DECOMPOUNDER_H_
#define NLP_MORPHOLOGY_COMPOUND_SPLITTING_PREPROC_DECOMPOUNDER_H_

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/strings/string_view.h"
#include "i18n/languages/language.pb.h"
#include "nlp/morphology/compound_splitting/compound_splitter.h"
#include "nlp/preproc/internal/preproc_component.h"

namespace nlp {

class PreprocDecompounder : public PreprocComponent {
 public:
  PreprocDecompounder() = default;

  absl::Status Initialize(const std::string& options) override;
  // InvalidArgument for a "use_morphology" value that is no boolean word;
  // OK otherwise.
  absl::Status Annotate(
      const ExtendedPreprocOptions& options,
      const std::vector<AnnotatableSegment*>& segments) const override;

  // The leading boolean of "use_suffix_annotations": after leading white
  // space, the leading run of ASCII letters and digits "0", "n", "N", "no"
  // or "false" (words in any case) is false; anything else is true.
  static bool ParseLeadingBool(absl::string_view value);

 private:
  bool use_suffix_annotations_ = false;
  bool all_languages_active_ = true;
  std::set<i18n::languages::Language> active_languages_;
  std::unique_ptr<CompoundSplitter> splitter_;
};

// Registers "PreprocDecompounder" in the group "nlp::PreprocComponent".
// Runs at start-up in every program that links this component's object;
// programs that create the component only by name call it before (later
// calls do nothing).
void RegisterPreprocDecompounder();

}  // namespace nlp

#endif  // NLP_MORPHOLOGY_COMPOUND_SPLITTING_PREPROC_DECOMPOUNDER_H_
