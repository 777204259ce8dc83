// The offline translator's runner for runtime-based models (specs whose
// model is `model_params`): a base::MTModel over the runtime-based model,
// to which it forwards everything.
#ifndef TRANSLATING_OFFLINE_TRANSLATOR_TNMTV2_MODEL_H_
#define TRANSLATING_OFFLINE_TRANSLATOR_TNMTV2_MODEL_H_

#include <memory>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "tolvane/device/inference/scheduler.h"
#include "tolvane/device/mt/embedded/file_handle.h"
#include "tolvane/device/mt/embedded/model.h"
#include "tolvane/device/mt/embedded/translation_model_spec.pb.h"
#include "translating/offline/translator/base/mt_model.h"

namespace translating {
namespace offline {
namespace translator {
namespace tnmtv2 {

class Model : public base::MTModel {
 public:
  // The form the translator uses: the model's files by file name.
  static absl::StatusOr<std::unique_ptr<Model>> Create(
      std::shared_ptr<tolvane::device::inference::Scheduler> scheduler,
      tolvane::device::mt::embedded::TranslationModelSpec spec,
      const tolvane::device::mt::embedded::ResourceMap& files);
  // The files opened from `model_dir`.
  static absl::StatusOr<std::unique_ptr<Model>> Create(
      std::shared_ptr<tolvane::device::inference::Scheduler> scheduler,
      tolvane::device::mt::embedded::TranslationModelSpec spec, absl::string_view model_dir);

  // The model's Run: `output` is replaced by one list per sequence of the
  // batch on success and left unchanged otherwise.
  absl::Status Run(
      const tolvane::device::mt::embedded::Batch& batch,
      std::vector<std::vector<tolvane::device::mt::embedded::DecodedSequence>>* output) override;

 private:
  explicit Model(std::unique_ptr<tolvane::device::mt::embedded::Model> model);

  std::unique_ptr<tolvane::device::mt::embedded::Model> model_;
};

}  // namespace tnmtv2
}  // namespace translator
}  // namespace offline
}  // namespace translating

#endif  // TRANSLATING_OFFLINE_TRANSLATOR_TNMTV2_MODEL_H_
