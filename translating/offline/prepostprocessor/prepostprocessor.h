// The text processing around a neural translation model, per language
// pair, as the package's "processor_spec.pb" configures it (with the
// sub-sentence splitters the translator adds):
//   - preprocessing runs the pair's source to-do on one preprocessor built
//     from the spec's component specs; the to-do starts with the splitter,
//     so one text becomes several sub-sentences;
//   - postprocessing removes a period that preprocessing added and applies
//     the target language's postprocessor.
//
// A pair's configuration is the one labelled by its normalized codes
// ("en.de"), else the default one (both languages empty, label "default").
//
// The processor settings come from the package. Create refuses what would fail later:
// two configurations with one label, component specs the preprocessor
// cannot create, to-dos naming components it lacks, and component options
// that name files (a package carries its models as bytes, never as paths)
// or would rewrite components after this check.
// Preprocess and Postprocess pass on the failures of the preprocessor and
// of the postprocessor as statuses.
//
// Read-only after Create; calls may run on several threads at once.
#ifndef TRANSLATING_OFFLINE_PREPOSTPROCESSOR_PREPOSTPROCESSOR_H_
#define TRANSLATING_OFFLINE_PREPOSTPROCESSOR_PREPOSTPROCESSOR_H_

#include <memory>
#include <string>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "nlp/preproc/internal/extended_preprocessor.h"
#include "translating/offline/prepostprocessor/prepostprocessor_spec.pb.h"

namespace translating {
namespace offline {
namespace prepostprocessor {

// The file of a neural model package that holds its PrePostProcessorSpec.
inline constexpr char kProcessorSpecFileName[] = "processor_spec.pb";

// The settings in the bytes of "processor_spec.pb": InvalidArgument when they
// do not parse (a string field that is not UTF-8 included).
absl::StatusOr<PrePostProcessorSpec> ParsePrePostProcessorSpec(absl::string_view bytes);

// OK when no component of the comma-separated list (nor of a splitter's inner
// list, "epp_components") has an option naming a file ("model",
// "spm_model", "wpm_model", "model_file") or variables for the inner components
// ("varnel_map").
absl::Status CheckPackageComponentSpecs(absl::string_view spec_list);

struct PreProcessorOutput {
  // The period-adding component marked the sub-sentence.
  bool has_period_trick = false;
  std::string raw_text;
  // Its tokens' surfaces separated by single spaces.
  std::string preprocessed_text;
};

class PrePostProcessor {
 public:
  // `skip_postprocessing` leaves out the language postprocessor (the
  // translator sets it for SentencePiece models); period removal stays.
  static absl::StatusOr<std::unique_ptr<PrePostProcessor>> Create(const PrePostProcessorSpec& spec,
                                                                  bool skip_postprocessing);

  // The sub-sentences of the text, preprocessed with the pair's
  // configuration for translation (the option "2xx" holding the normalized
  // target code); without a configuration the text unchanged as one output.
  absl::StatusOr<std::vector<PreProcessorOutput>> Preprocess(absl::string_view source_language,
                                                             absl::string_view target_language,
                                                             absl::string_view source_text) const;

  // The translation finished for the target language: empty stays empty;
  // a target code of no known language leaves it unchanged; with
  // `has_period_trick` a final sentence-end mark of the target language is
  // removed (and the rest trimmed of whitespace); then the language's
  // postprocessor unless skipped.
  absl::StatusOr<std::string> Postprocess(absl::string_view source_language,
                                          absl::string_view target_language,
                                          absl::string_view source_text,
                                          absl::string_view translation,
                                          bool has_period_trick) const;

  // The pair's configuration or the default one; null when neither exists.
  const PrePostProcessorSpec::Config* GetConfigForLangPair(absl::string_view source_language,
                                                           absl::string_view target_language) const;

  const PrePostProcessorSpec& spec() const { return spec_; }

 private:
  PrePostProcessor(const PrePostProcessorSpec& spec, bool skip_postprocessing)
      : spec_(spec), skip_postprocessing_(skip_postprocessing) {}
  absl::Status Init();

  PrePostProcessorSpec spec_;
  std::unique_ptr<PrePostProcessorSpec::Config> default_config_;
  absl::flat_hash_map<std::string, PrePostProcessorSpec::Config> lang_pair_to_config_;
  bool skip_postprocessing_;
  std::unique_ptr<nlp::ExtendedPreprocessor> preprocessor_;
};

}  // namespace prepostprocessor
}  // namespace offline
}  // namespace translating

#endif  // TRANSLATING_OFFLINE_PREPOSTPROCESSOR_PREPOSTPROCESSOR_H_
