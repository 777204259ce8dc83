/*
 * Turns each request for a romanizer into settings on a ModelBuilder, then builds and loads
 * through the shared helper BuildModel. The two support queries skip the builder and pass straight
 * to UniformModel's static functions. The pipeline entries all end in CompositeModel, which
 * answers with an error.
 */
#include "nlp/plimm/translit/api/translit_model_factory.h"

#include "absl/status/status.h"
#include "nlp/plimm/translit/api/locale_tag_info.h"
#include "nlp/plimm/translit/api/uniform_model.h"

namespace translit {
namespace api {
namespace {

absl::StatusOr<std::unique_ptr<const TranslitModel>> BuildModel(const ModelBuilder& builder) {
  // Build hands over the concrete type. A StatusOr of one pointer type is not a StatusOr of the
  // other, so the error and the pointer are passed on separately. Deleting through the base
  // pointer works because TranslitModel's destructor is virtual.
  absl::StatusOr<std::unique_ptr<const UniformModel>> model = builder.Build();
  if (!model.ok()) return model.status();
  return std::unique_ptr<const TranslitModel>(*std::move(model));
}

}  // namespace

bool TranslitModelFactory::IsRomanizerSupported(absl::string_view language,
                                                absl::string_view service) {
  return UniformModel::IsRomanizerSupported(language, service);
}

bool TranslitModelFactory::RomanizerNeedsModelFiles(absl::string_view language,
                                                    absl::string_view service) {
  return UniformModel::RomanizerNeedsModelFiles(language, service);
}

absl::StatusOr<std::unique_ptr<const TranslitModel>> TranslitModelFactory::CompactRomanizer(
    absl::string_view language, absl::string_view service, absl::string_view rapid_response,
    absl::string_view model_dir,
    const tolvane::device::mt::embedded::ResourceMap& resource_to_file_handle) {
  ModelBuilder builder;
  // The store is named outright, so it does not depend on the service. An empty `model_dir` is
  // passed on as it is and leaves the choice of source to the model.
  builder.SetLanguage(language)
      ->SetTgtScript(kScriptLatn)
      ->SetModelStore("compact")
      ->SetModelPath(model_dir)
      ->SetResourceToFileHandle(resource_to_file_handle)
      ->SetService(service)
      ->SetRapidResponse(rapid_response);
  return BuildModel(builder);
}

absl::StatusOr<std::unique_ptr<const TranslitModel>> TranslitModelFactory::FstModel(
    absl::string_view model_path) {
  ModelBuilder builder;
  // Language and service stay unset, so the method has to be given here: there is no language to
  // look one up for.
  builder.SetMethodType(METHOD_FST)->SetModelPath(model_path);
  return BuildModel(builder);
}

absl::StatusOr<std::unique_ptr<const TranslitModel>> TranslitModelFactory::CompositeModel(
    absl::string_view, int, absl::string_view, absl::string_view, absl::string_view) {
  return absl::UnimplementedError("Transliteration pipelines are not available.");
}

absl::StatusOr<std::unique_ptr<const TranslitModel>> TranslitModelFactory::Romanizer(
    absl::string_view language, int top_k, absl::string_view service) {
  // An empty source script with a Latin target; Deromanizer swaps the two.
  return CompositeModel(language, top_k, service, "", kScriptLatn);
}

absl::StatusOr<std::unique_ptr<const TranslitModel>> TranslitModelFactory::Deromanizer(
    absl::string_view language, int top_k, absl::string_view service) {
  return CompositeModel(language, top_k, service, kScriptLatn, "");
}

}  // namespace api
}  // namespace translit
