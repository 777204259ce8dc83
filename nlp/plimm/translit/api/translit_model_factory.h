// The entry through which the engine obtains romanizers.
//
// When a package loads, the engine asks, for each of its two languages,
// whether the language has a romanizer under its service and whether that
// romanizer reads model files, and then builds it from the package's model
// directory or from its files by name, with the language's rapid-response
// rules. Which romanizer a language has follows from the built-in
// configuration (config_reader.h, locale_tag_info.h) and the engines linked
// into the program (translit_model_interface.h): a language whose engine is
// not registered has none.
//
// The functions hold no state; each call reads the configuration afresh.
#ifndef NLP_PLIMM_TRANSLIT_API_TRANSLIT_MODEL_FACTORY_H_
#define NLP_PLIMM_TRANSLIT_API_TRANSLIT_MODEL_FACTORY_H_

#include <memory>

#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "nlp/plimm/translit/api/translit_model.h"
#include "tolvane/device/mt/embedded/file_handle.h"

namespace translit {
namespace api {

class TranslitModelFactory {
 public:
  TranslitModelFactory() = delete;

  // Whether a romanizer resolves for the language; loads nothing.
  static bool IsRomanizerSupported(absl::string_view language, absl::string_view service);
  // Whether that romanizer reads model files (false when none resolves, and
  // for the ICU engine, which needs none).
  static bool RomanizerNeedsModelFiles(absl::string_view language, absl::string_view service);
  // Builds and loads the language's romanizer into Latin script. The engine
  // reads `model_dir` when it is not empty, else the files of
  // `resource_to_file_handle` when there are any, else the built-in store.
  // InvalidArgument when no romanizer resolves; the engine's load error
  // otherwise.
  static absl::StatusOr<std::unique_ptr<const TranslitModel>> CompactRomanizer(
      absl::string_view language, absl::string_view service, absl::string_view rapid_response,
      absl::string_view model_dir,
      const tolvane::device::mt::embedded::ResourceMap& resource_to_file_handle);
  // A finite-state romanizer read from `model_path` (base configuration
  // only).
  static absl::StatusOr<std::unique_ptr<const TranslitModel>> FstModel(
      absl::string_view model_path);

  // Models built from pipelines of transliteration steps. This program
  // carries no pipelines: these answer Unimplemented.
  static absl::StatusOr<std::unique_ptr<const TranslitModel>> CompositeModel(
      absl::string_view language, int top_k, absl::string_view service,
      absl::string_view src_script, absl::string_view tgt_script);
  static absl::StatusOr<std::unique_ptr<const TranslitModel>> Romanizer(
      absl::string_view language, int top_k, absl::string_view service);
  static absl::StatusOr<std::unique_ptr<const TranslitModel>> Deromanizer(
      absl::string_view language, int top_k, absl::string_view service);
};

}  // namespace api
}  // namespace translit

#endif  // NLP_PLIMM_TRANSLIT_API_TRANSLIT_MODEL_FACTORY_H_
