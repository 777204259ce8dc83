// The base of every romanizer engine, and the registry that creates engines
// by name.
//
// An engine supplies ApplyModel, the romanization of one piece of text; the
// base adds what all engines share:
//  - rapid-response rules (translit_rapid_response.h), parsed by Load and
//    looked up for each whole piece before the engine is asked;
//  - GetTransliteration, which cuts the text into pieces at spaces and
//    newlines (only those two bytes) and keeps each separator in place. An
//    engine that accepts whole texts gets the text in one call while no
//    rules are loaded; otherwise every piece, even an empty one (before a
//    leading separator, between two, after a trailing one), is answered on
//    its own;
//  - a one-entry top-k list and the lookup of model files.
//
// Engines register under a name from a static initializer (their library
// must be linked whole):
//
//   class FooTranslitModel : public TranslitModelInterface {
//    public:
//     FooTranslitModel(absl::string_view language, const TranslitModelConfig& config,
//                      absl::string_view rapid_response, int top_k, absl::string_view service)
//         : TranslitModelInterface(language, config, rapid_response, top_k, service,
//                                  /*accepts_whole_text=*/true) {}
//     absl::Status Load() override;  // calls TranslitModelInterface::Load() first
//     std::string ApplyModel(absl::string_view piece) const override;
//   };
//   REGISTER_TRANSLIT_MODEL(FooTranslitModel);
//
// A creator only constructs; the caller loads. After a successful Load an
// engine is read-only as far as this base goes; whether one engine may
// serve several threads at once is up to its ApplyModel.
#ifndef NLP_PLIMM_TRANSLIT_API_TRANSLIT_MODEL_INTERFACE_H_
#define NLP_PLIMM_TRANSLIT_API_TRANSLIT_MODEL_INTERFACE_H_

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "absl/types/optional.h"
#include "nlp/plimm/translit/api/translit_model.h"
#include "nlp/plimm/translit/api/translit_rapid_response.h"
#include "tolvane/device/mt/embedded/file_handle.h"

namespace translit {
namespace api {

// What an engine loads its model from.
struct TranslitModelConfig {
  // A model file or a directory holding the model files; empty when the
  // files come from the map.
  std::string model_path;
  // The package's files by name, each handle non-null; empty when the
  // model is read from `model_path`.
  tolvane::device::mt::embedded::ResourceMap resource_to_file_handle_map;
};

class TranslitModelInterface : public TranslitModel {
 public:
  // Copies the arguments; parses nothing.
  TranslitModelInterface(absl::string_view language, const TranslitModelConfig& config,
                         absl::string_view rapid_response, int top_k, absl::string_view service,
                         bool accepts_whole_text);
  ~TranslitModelInterface() override;

  // Parses non-empty rapid-response rules (their error is returned as it
  // is). Every engine's Load calls this first.
  absl::Status Load() override;

  std::string GetTransliteration(absl::string_view text) const final;
  // One entry: (GetTransliteration(text), 0).
  std::vector<std::pair<std::string, float>> GetTopKTransliterations(
      absl::string_view text) const override;
  // "Model with top_k=<top_k>".
  std::string Info() const override;

  // The rule's target for the whole piece, else ApplyModel(piece).
  std::string RapidResponseOrApplyModel(absl::string_view piece) const;
  // The rule lookup alone: true, with the target in `out`, on a hit.
  bool ApplyRapidResponse(absl::string_view piece, std::string* out) const;
  // The engine's romanization of one piece (or of a whole text, for an
  // engine that accepts whole texts).
  virtual std::string ApplyModel(absl::string_view piece) const = 0;

  // `model_path` itself when it is a file; else the path of `file_name`
  // inside it when that exists; else the existence test's error, extended
  // by "Couldn't access model file from: '<model_path>'. This path should
  // either be a model file or a directory containing the file
  // '<file_name>'.".
  static absl::StatusOr<std::string> GetFilePath(absl::string_view model_path,
                                                 absl::string_view file_name);

 protected:
  const std::string language_;
  const TranslitModelConfig config_;
  const std::string rapid_response_;
  const int top_k_;
  const std::string service_;
  const bool accepts_whole_text_;

 private:
  std::unique_ptr<const TransliterateRapidResponse> rapid_response_rules_;
};

// The process-wide registry of engines by name.
//
// Registration happens during static initialization. A name registered
// again keeps its first creator; when the second registration comes from
// another file that is logged as an error (two engines claim one name),
// never fatal. Lookups of names that are not registered find nothing:
// callers ask IsRegistered first, and CreateByName returns null.
class TranslitModelInterfaceRegisterer {
 public:
  using Creator = std::function<std::unique_ptr<TranslitModelInterface>(
      absl::string_view language, const TranslitModelConfig& config,
      absl::string_view rapid_response, int top_k, absl::string_view service)>;

  // Registers `creator` under `name`, declared in `file`.
  TranslitModelInterfaceRegisterer(absl::string_view name, Creator creator,
                                   absl::string_view file);

  static bool IsRegistered(absl::string_view name);
  // The registered names in ascending order.
  static std::vector<std::string> RegisteredNames();
  // A new, unloaded engine; null when the name is not registered or its
  // creator yields none.
  static std::unique_ptr<TranslitModelInterface> CreateByName(
      absl::string_view name, absl::string_view language, const TranslitModelConfig& config,
      absl::string_view rapid_response, int top_k, absl::string_view service);

  // For tests: puts `creator` under `name` while it lives, in place of what
  // was registered there (if anything), which comes back afterwards.
  class ScopedRegistrationForTesting {
   public:
    ScopedRegistrationForTesting(absl::string_view name, Creator creator);
    ~ScopedRegistrationForTesting();
    ScopedRegistrationForTesting(const ScopedRegistrationForTesting&) = delete;
    ScopedRegistrationForTesting& operator=(const ScopedRegistrationForTesting&) = delete;

   private:
    const std::string name_;
    absl::optional<Creator> previous_;
    std::string previous_file_;
  };
};

}  // namespace api
}  // namespace translit

// Registers `class_name` under its own name. Stands at namespace scope of a
// source file; the class has the constructor shown above.
#define REGISTER_TRANSLIT_MODEL(class_name)                                                   \
  static const ::translit::api::TranslitModelInterfaceRegisterer                             \
      kTranslitModelRegisterer_##class_name(                                                   \
          #class_name,                                                                         \
          [](absl::string_view language, const ::translit::api::TranslitModelConfig& config,  \
             absl::string_view rapid_response, int top_k, absl::string_view service)          \
              -> std::unique_ptr<::translit::api::TranslitModelInterface> {                  \
            return std::make_unique<class_name>(language, config, rapid_response, top_k,      \
                                                service);                                     \
          },                                                                                   \
          __FILE__)

#endif  // NLP_PLIMM_TRANSLIT_API_TRANSLIT_MODEL_INTERFACE_H_
