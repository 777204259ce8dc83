/*
 * Puts the embedded runtime's model behind the translator's own model interface. Both factories
 * build the embedded model first, return its status unchanged if that fails, and otherwise hand it
 * to the private constructor, so a wrapper from Create holds a model that was created
 * successfully. Run then passes its arguments straight through.
 */
#include "translating/offline/translator/tnmtv2/model.h"

#include <utility>

namespace translating {
namespace offline {
namespace translator {
namespace tnmtv2 {

namespace embedded = tolvane::device::mt::embedded;

Model::Model(std::unique_ptr<embedded::Model> model) : model_(std::move(model)) {}

absl::StatusOr<std::unique_ptr<Model>> Model::Create(
    std::shared_ptr<tolvane::device::inference::Scheduler> scheduler,
    embedded::TranslationModelSpec spec, const embedded::ResourceMap& files) {
  absl::StatusOr<std::unique_ptr<embedded::Model>> model =
      embedded::Model::Create(std::move(scheduler), std::move(spec), files);
  if (!model.ok()) return model.status();
  // The private constructor is out of reach of std::make_unique, hence the plain new. Moving the
  // StatusOr before dereferencing it is what lets the unique_ptr be moved out.
  return std::unique_ptr<Model>(new Model(*std::move(model)));
}

absl::StatusOr<std::unique_ptr<Model>> Model::Create(
    std::shared_ptr<tolvane::device::inference::Scheduler> scheduler,
    embedded::TranslationModelSpec spec, absl::string_view model_dir) {
  absl::StatusOr<std::unique_ptr<embedded::Model>> model =
      embedded::Model::Create(std::move(scheduler), std::move(spec), model_dir);
  if (!model.ok()) return model.status();
  return std::unique_ptr<Model>(new Model(*std::move(model)));
}

absl::Status Model::Run(const embedded::Batch& batch,
                        std::vector<std::vector<embedded::DecodedSequence>>* output) {
  return model_->Run(batch, output);
}

}  // namespace tnmtv2
}  // namespace translator
}  // namespace offline
}  // namespace translating
