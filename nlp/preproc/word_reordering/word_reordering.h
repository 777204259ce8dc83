// Word reordering: components that rearrange the words of a segment into
// an order closer to the target language, created by spec through
// nlp::WordReorderingFactory (group "WordReordering").
//
// A component is created uninitialized, receives its parsed spec, and is
// initialized once by the factory; it is read-only afterwards, so Reorder
// may run on several threads at once.

#ifndef NLP_PREPROC_WORD_REORDERING_WORD_REORDERING_H_
#define NLP_PREPROC_WORD_REORDERING_WORD_REORDERING_H_

#include <memory>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/strings/string_view.h"
#include "nlp/common/internal/nlp_component_registrar.h"
#include "nlp/components/component_spec.h"
#include "nlp/preproc/internal/preproc_segment.h"

class WordReordering : public RegistrableNLPComponent {
 public:
  static constexpr const char* kGroupName = "WordReordering";

  WordReordering() = default;
  ~WordReordering() override = default;
  WordReordering(const WordReordering&) = delete;
  WordReordering& operator=(const WordReordering&) = delete;

  // Reads the component's options; OK by default.
  virtual absl::Status Initialize(const std::string& options);
  virtual bool SupportsNbest() const { return false; }
  // Fills `orders` with candidate orderings (for every output position the
  // index of the token placed there) and `scores` with one score each, and
  // returns the reordered text. The base version is a programming error.
  virtual std::string Reorder(int nbest, nlp::AnnotatableSegment* segment,
                              std::vector<std::vector<int>>* orders,
                              std::vector<double>* scores) const;

  // Reorder over plain token strings; the ordering into `order` when given.
  std::string ReorderTokens(const std::vector<std::string>& tokens,
                            std::vector<int>* order) const;

  // Given by the factory before Initialize.
  void SetSpec(std::unique_ptr<nlp::ComponentWorkerSpec> spec) {
    spec_ = std::move(spec);
  }
  const nlp::ComponentWorkerSpec* spec() const { return spec_.get(); }
  // The component spec's short name; empty without one.
  std::string GetShortName() const {
    return spec_ == nullptr ? std::string() : spec_->GetShortName();
  }

 private:
  std::unique_ptr<nlp::ComponentWorkerSpec> spec_;
};

#endif  // NLP_PREPROC_WORD_REORDERING_WORD_REORDERING_H_
