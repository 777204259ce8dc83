// "MobileSortReordering": the word-reordering component over the
// sort-reordering model of a language pair. The model is a memory image
// held in a registered model buffer (a segment of the loaded package),
// named in the component spec by its handle:
//
//   MobileSortReordering/reorder_mobile_sort_deen:
//       model_data_handle=model-buffer-3:model_data_size=20480
//
// The component keeps the buffer alive for as long as it lives. Model bytes
// that do not form a usable model are logged once and make every Reorder
// answer the identity order.

#ifndef NLP_PREPROC_WORD_REORDERING_MOBILE_SORT_REORDERING_H_
#define NLP_PREPROC_WORD_REORDERING_MOBILE_SORT_REORDERING_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "nlp/brell/components/reordering/sort/mobile/sort_reordering.h"
#include "nlp/preproc/word_reordering/word_reordering.h"

namespace nlp {

class MobileSortReordering : public WordReordering {
 public:
  // Options: model_data_handle, model_data_size (see SortReordering), and
  // model_file, which must be empty. InvalidArgument for any other key, a
  // non-empty model_file and the option errors of SortReordering::Create.
  absl::Status Initialize(const std::string& options) override;
  std::string Reorder(int nbest, AnnotatableSegment* segment,
                      std::vector<std::vector<int>>* orders,
                      std::vector<double>* scores) const override;

  bool has_valid_model() const {
    return model_ != nullptr && model_->is_valid();
  }

 private:
  std::unique_ptr<nlp_brell::mobile::SortReordering> model_;
};

// The engine's component-spec entry of a language pair's reorderer, ending
// in "," like every entry of a package's spec list:
//   PreprocWordReorderer/reorder_mobile_sort_<source><target>:spec="
//   MobileSortReordering/reorder_mobile_sort_<source><target>:
//   model_data_handle=<handle>:model_data_size=<size>":
//   use_singleton_factory=false,
// `handle` names the registered buffer of the package's reordering segment.
std::string PreprocWordReordererSpec(absl::string_view source_code,
                                     absl::string_view target_code,
                                     absl::string_view handle, uint64_t size);

// Registers "PreprocWordReorderer" (group "nlp::PreprocComponent") and
// "MobileSortReordering" (group "WordReordering"). Runs at start-up in every
// program that links these components' objects; programs that create them
// only by name call it before (later calls do nothing).
void RegisterWordReorderingComponents();

}  // namespace nlp

#endif  // NLP_PREPROC_WORD_REORDERING_MOBILE_SORT_REORDERING_H_
