// The configured romanizer: a language with source and target scripts,
// resolved through the built-in configuration (config_reader.h) and locale
// tags (locale_tag_info.h) to a method, a model store, a model path and an
// engine name, and served by the engine registered under that name
// (translit_model_interface.h).
//
//   ModelBuilder builder;
//   builder.SetLanguage("hi")->SetTgtScript("Latn")->SetService("translate_ondevice");
//   absl::StatusOr<std::unique_ptr<const UniformModel>> model = builder.Build();
//
// Instance() normalizes the language and scripts and reads the
// configuration of the service; Build() then loads, creating the engine and
// loading its model. Only loaded models are handed out, as const; their
// transliteration calls go to the engine.
//
// A language has no romanizer when no engine name resolves: its tag is
// neither configured nor a romanization ("Translit tag '<tag>' is not
// configured."), its method has no engine name ("Engine name not found
// for: <number>"), or no engine is registered under the name
// ("Transliteration model: '<name>' is not supported. Check if the library
// is linked in."). All three are InvalidArgument.
#ifndef NLP_PLIMM_TRANSLIT_API_UNIFORM_MODEL_H_
#define NLP_PLIMM_TRANSLIT_API_UNIFORM_MODEL_H_

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "nlp/plimm/translit/api/config.pb.h"
#include "nlp/plimm/translit/api/config_reader.h"
#include "nlp/plimm/translit/api/translit_model.h"
#include "nlp/plimm/translit/api/translit_model_interface.h"
#include "tolvane/device/mt/embedded/file_handle.h"

namespace translit {
namespace api {

// The engine of each method that has one; fixed for the process.
const std::map<MethodType, std::string>& MethodTypeToEngineName();
// The name of the ICU engine, "ICUTranslitModel".
const std::string& IcuEngineName();

// Where composed model paths start: the built-in file store, which holds no
// romanizer models; only an engine that ignores its path works with one.
inline constexpr char kBuiltinModelRoot[] = "/memfile/translit/nlp/plimm/translit/api/models/";

class UniformModel : public TranslitModel {
 public:
  // Copies every argument. `model_store`, `method_type` and `model_path`
  // are explicit choices: empty or METHOD_UNSPECIFIED leave them to be
  // resolved.
  UniformModel(absl::string_view language, absl::string_view src_script,
               absl::string_view tgt_script, int top_k, absl::string_view model_store,
               absl::string_view version, const MethodType& method_type,
               absl::string_view model_path, absl::string_view service,
               const tolvane::device::mt::embedded::ResourceMap& resource_to_file_handle,
               absl::string_view rapid_response);

  // The explicit method, else the configured one.
  absl::StatusOr<MethodType> GetMethodType() const;
  // The explicit store, else the configured one.
  absl::StatusOr<std::string> GetModelStore() const;
  // The explicit path; else empty when the files come from the map or the
  // explicit method is METHOD_ICU or METHOD_DELEGATE; else
  // kBuiltinModelRoot + store + "/" + SrcLangScript [+ "/" + lower-case
  // target script] [+ "/version_" + version].
  absl::StatusOr<std::string> GetModelPath() const;
  // The registered engine of the method.
  absl::StatusOr<std::string> GetEngineName() const;

  // Creates the engine and loads it; an engine's load error comes back with
  // "Load() failed for <language, src_script, tgt_script>." added. A second
  // Load replaces the engine.
  absl::Status Load() override;
  // The engine's answers; empty before a successful Load.
  std::string GetTransliteration(absl::string_view text) const override;
  std::vector<std::pair<std::string, float>> GetTopKTransliterations(
      absl::string_view text) const override;
  std::string Info() const override;

  // Whether a romanizer resolves for the language under the service; reads
  // the configuration, creates and loads nothing.
  static bool IsRomanizerSupported(absl::string_view language, absl::string_view service);
  // Whether that romanizer reads model files: it resolves, and its engine is
  // not the ICU engine.
  static bool RomanizerNeedsModelFiles(absl::string_view language, absl::string_view service);

 private:
  friend class ModelBuilder;

  const std::string language_;
  const std::string src_script_;  // minimal
  const std::string tgt_script_;  // minimal
  const int top_k_;
  const std::string model_store_;
  const std::string version_;
  const MethodType method_type_;
  const std::string model_path_;
  const std::string service_;
  const tolvane::device::mt::embedded::ResourceMap resource_to_file_handle_;
  const std::string rapid_response_;
  std::unique_ptr<TranslitModelInterface> engine_;
  ConfigReader config_reader_;
};

class ModelBuilder {
 public:
  ModelBuilder* SetLanguage(absl::string_view language);
  ModelBuilder* SetSrcScript(absl::string_view src_script);
  ModelBuilder* SetTgtScript(absl::string_view tgt_script);
  ModelBuilder* SetTopK(int top_k);
  ModelBuilder* SetMethodType(const MethodType& method_type);
  ModelBuilder* SetModelStore(absl::string_view model_store);
  ModelBuilder* SetVersion(absl::string_view version);
  ModelBuilder* SetModelPath(absl::string_view model_path);
  ModelBuilder* SetService(absl::string_view service);
  ModelBuilder* SetResourceToFileHandle(
      const tolvane::device::mt::embedded::ResourceMap& resource_to_file_handle);
  ModelBuilder* SetRapidResponse(absl::string_view rapid_response);

  // A configured model, not loaded: language and scripts normalized (the
  // language without its scripts, minimal scripts), configuration read.
  std::unique_ptr<UniformModel> Instance() const;
  // A loaded model, or the load's error.
  absl::StatusOr<std::unique_ptr<const UniformModel>> Build() const;

 private:
  std::string language_;
  std::string src_script_;
  std::string tgt_script_;
  int top_k_ = 1;
  MethodType method_type_ = METHOD_UNSPECIFIED;
  std::string model_store_;
  std::string version_;
  std::string model_path_;
  std::string service_;
  tolvane::device::mt::embedded::ResourceMap resource_to_file_handle_;
  std::string rapid_response_;
};

}  // namespace api
}  // namespace translit

#endif  // NLP_PLIMM_TRANSLIT_API_UNIFORM_MODEL_H_
