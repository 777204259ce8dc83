// The one entry through which translated text is postprocessed: picks the
// postprocessing component of the target language (one per language value,
// created on the language's first use: building all of them cost every
// process's first translation a few milliseconds for one language), runs it
// over the translated text and checks that the number of tokens did not
// change.
//
// Callers create an empty PreProcText per translated text, call
// PostProcessString and read the result with GetRawString(" ", "\n").
//
// The selector is a process-wide singleton, built once under a once-flag
// and never destroyed; PostProcessString and PostProcess are const and may
// run on several threads at once, each with its own text.

#ifndef NLP_POSTPROC_LEGACY_POSTPROCESSOR_SELECTOR_H_
#define NLP_POSTPROC_LEGACY_POSTPROCESSOR_SELECTOR_H_

#include <string>

#include "absl/status/status.h"
#include "absl/strings/string_view.h"
#include "i18n/languages/language.pb.h"
#include "nlp/postproc/legacy/postproc_component.h"
#include "nlp/preproc/internal/preproc_text.h"

namespace nlp {
namespace legacy_postproc {

class PostProcessorSelector {
 public:
  static const PostProcessorSelector* GetSingletonPostProcessorSelector();

  // The component type that postprocesses a language value:
  // "LatinPostprocessor" for every value outside the script-specific ones.
  static const char* ComponentType(i18n::languages::Language language);
  // The component spec the selector creates for a language value: type, "/", the
  // language's code, ":language=" and its table name.
  static std::string ComponentSpec(i18n::languages::Language language);

  // The component of a language value, created on first use; null for a
  // value without one (outside the language table).
  const PostprocComponent* ComponentFor(i18n::languages::Language language) const;

  // Loads the text from `target_text` (units at TAB, tokens at single
  // spaces), then PostProcess.
  absl::Status PostProcessString(const i18n::languages::Language& language,
                                 absl::string_view target_text,
                                 absl::string_view source_text,
                                 bool is_partial_sentence,
                                 bool is_title_or_headline,
                                 PreProcText* text) const;
  // Runs the language's component over the text. InvalidArgument for a
  // null text or a language without a component; Internal "Postprocessing
  // changed the number of tokens." (with an error report in the log) when
  // the component changed the token count; otherwise the component's
  // status.
  absl::Status PostProcess(const i18n::languages::Language& language,
                           absl::string_view source_text,
                           bool is_partial_sentence, bool is_title_or_headline,
                           PreProcText* text) const;

 private:
  PostProcessorSelector();
};

}  // namespace legacy_postproc
}  // namespace nlp

#endif  // NLP_POSTPROC_LEGACY_POSTPROCESSOR_SELECTOR_H_
