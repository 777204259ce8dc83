// "PreprocWordReorderer": the preprocessing component that records, in the
// annotate phase, where each token goes in the reordered sentence. It hands
// every segment to a word-reordering component created from its option
// "spec" and appends to each token's REORDERING annotation one label whose
// position is the token's place in the new order; the framework's surface
// vector (PreprocUtilities::GetSurfaceVector with reordering) reads them.
//
// Options (':'-separated):
//   spec                   the WordReordering component spec
//   nbest                  accepted and ignored
//   use_singleton_factory  boolean word, default true: create the
//                          component through the process-wide factory
//                          (shared by equal specs, kept for the process);
//                          false: through a factory this component owns
//
// Bad options and specs are InvalidArgument statuses of Initialize. After
// Initialize the component is read-only; Annotate may run on several
// threads at once.

#ifndef NLP_PREPROC_WORD_REORDERING_PREPROC_WORD_REORDERER_H_
#define NLP_PREPROC_WORD_REORDERING_PREPROC_WORD_REORDERER_H_

#include <memory>
#include <string>
#include <vector>

#include "nlp/preproc/internal/preproc_component.h"
#include "nlp/preproc/word_reordering/word_reordering.h"
#include "nlp/preproc/word_reordering/word_reordering_factory.h"

namespace nlp {

class PreprocWordReorderer : public PreprocComponent {
 public:
  PreprocWordReorderer() = default;

  absl::Status Initialize(const std::string& options) override;
  // Segments without tokens, or whose tokens hold only white space, get no
  // annotation.
  absl::Status Annotate(
      const ExtendedPreprocOptions& options,
      const std::vector<AnnotatableSegment*>& segments) const override;

  // The component in use (owned by a factory); null before a successful
  // Initialize.
  const WordReordering* reorderer() const { return reorderer_; }

 private:
  WordReordering* reorderer_ = nullptr;
  std::unique_ptr<WordReorderingFactory> private_factory_;
};

}  // namespace nlp

#endif  // NLP_PREPROC_WORD_REORDERING_PREPROC_WORD_REORDERER_H_
