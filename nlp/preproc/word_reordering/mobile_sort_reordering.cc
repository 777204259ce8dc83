/*
 * Adapts a mobile sort-reordering model to the word reorderer interface. Initialize checks the
 * options and creates the model from its data options; Reorder then passes a segment's tokens to
 * it, or keeps their order if no model was set. PreprocWordReordererSpec writes the component spec
 * that names this class with such options.
 */
#include "nlp/preproc/word_reordering/mobile_sort_reordering.h"

#include <glog/logging.h>

#include <numeric>

#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "nlp/components/component_utilities.h"
#include "nlp/preproc/internal/preproc_utilities.h"

namespace nlp {

// model_ is replaced only after the options parse and the model is created, so an earlier failure
// leaves it as it was.
absl::Status MobileSortReordering::Initialize(const std::string& options) {
  absl::StatusOr<ComponentUtilities::OptionList> parsed =
      ComponentUtilities::ParseOptionsWithStatus(options, ':');
  if (!parsed.ok()) return parsed.status();
  std::string model_file;
  nlp_brell::mobile::SortReordering::Options model_options;
  for (const auto& [key, value] : *parsed) {
    if (key == "model_file") {
      model_file = value;
    } else if (key == "model_data_handle" || key == "model_data_size" ||
               key == "model_data_address") {
      // Empty values are accepted but not forwarded, so the model sees just the options that were
      // filled in.
      if (!value.empty()) model_options.emplace_back(key, value);
    } else {
      return absl::InvalidArgumentError(
          absl::StrCat("Unknown option '", key, "'"));
    }
  }
  if (!model_file.empty()) {
    return absl::InvalidArgumentError("model_file option not supported on mobile");
  }
  absl::StatusOr<std::unique_ptr<nlp_brell::mobile::SortReordering>> model =
      nlp_brell::mobile::SortReordering::Create(model_options);
  if (!model.ok()) return model.status();
  model_ = *std::move(model);
  // An invalid model is logged and still reported as OK. model_ stays set, so Reorder calls it and
  // does not take the branch for a missing model.
  if (!model_->is_valid()) {
    LOG(ERROR) << "invalid SortReordering object: maybe corrupted model bytes";
  }
  return absl::OkStatus();
}

std::string MobileSortReordering::Reorder(int nbest,
                                          AnnotatableSegment* segment,
                                          std::vector<std::vector<int>>* orders,
                                          std::vector<double>* scores) const {
  const std::vector<absl::string_view> words =
      PreprocUtilities::GetTokenVector(*segment);
  if (model_ == nullptr) {
    // Not initialized: nothing moves.
    orders->assign(1, std::vector<int>(words.size()));
    // Three words give the single order {0, 1, 2} with score 0.0, whatever nbest asks for.
    std::iota(orders->back().begin(), orders->back().end(), 0);
    scores->assign(1, 0.0);
    return absl::StrJoin(words, " ");
  }
  return model_->Reorder(nbest, words, orders, scores);
}

// The inner spec is quoted because it uses ':' between its own options, as the outer one does. For
// "en", "de", "h" and 10 it reads
// MobileSortReordering/reorder_mobile_sort_ende:model_data_handle=h:model_data_size=10. The result
// ends in a comma, so another spec can be appended directly.
std::string PreprocWordReordererSpec(absl::string_view source_code,
                                     absl::string_view target_code,
                                     absl::string_view handle, uint64_t size) {
  return absl::StrCat("PreprocWordReorderer/reorder_mobile_sort_", source_code,
                      target_code, ":spec=\"MobileSortReordering/reorder_mobile_sort_",
                      source_code, target_code, ":model_data_handle=", handle,
                      ":model_data_size=", size,
                      "\":use_singleton_factory=false,");
}

}  // namespace nlp
