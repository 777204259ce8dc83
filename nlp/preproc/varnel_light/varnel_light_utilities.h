// Labels, language codes and variables of light preprocessing
// configurations (vesk_nn::VarnelPB).
//
// A normalised label is "mttrain_srclang=" + source code + "," +
// "mttrain_trglang=" + target code, each code a normalised model language
// code: "und" for an empty code, "ga" for "ga" in any case, the model code
// of a language name ("English") or else of the code. The default label is
// "mttrain_srclang=und,mttrain_trglang=und".
//
// Variables are written "${name}" inside component specs.
#ifndef NLP_PREPROC_VARNEL_LIGHT_VARNEL_LIGHT_UTILITIES_H_
#define NLP_PREPROC_VARNEL_LIGHT_VARNEL_LIGHT_UTILITIES_H_

#include <map>
#include <set>
#include <string>
#include <utility>

#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "i18n/languages/language.pb.h"
#include "nlp/preproc/varnel_light/varnel.pb.h"

namespace nlp {

class VarnelLightUtilities {
 public:
  static constexpr char kDefaultLabel[] = "mttrain_srclang=und,mttrain_trglang=und";

  // A label written as two ','-separated fields whose values follow their
  // first '=' (the names before it are ignored: first source, then
  // target); an empty text is the default label. InvalidArgument "Could
  // not parse label '<label>'" unless there are exactly two fields.
  static absl::StatusOr<std::string> GetNormalizedConfig(absl::string_view label);
  // The label of two codes; both empty give the default label.
  static std::string GetNormalizedConfig(absl::string_view source, absl::string_view target);
  // The label of two languages, by their names (a value without one counts
  // as empty).
  static std::string GetNormalizedConfig(
      const std::pair<i18n::languages::Language, i18n::languages::Language>& languages);
  // The label of "source:target" (a missing target is empty; further
  // fields are ignored).
  static std::string MakeLabel(absl::string_view text);
  // The normalised (source, target) codes of a label.
  static std::pair<std::string, std::string> GetLanguageCodePair(absl::string_view label);

  // A copy whose component specs have every "${name}" of a given variable
  // replaced by its value, in one pass (replaced text is not scanned
  // again); to-dos are not touched.
  static vesk_nn::VarnelPB RewriteVarnelProto(const vesk_nn::VarnelPB& config,
                                              const std::map<std::string, std::string>& variables);
  // The names of the variables used in extended_preproc_components.
  static std::set<std::string> GetVariables(const vesk_nn::VarnelPB& config);
  static bool HasVariables(const vesk_nn::VarnelPB& config);
};

}  // namespace nlp

#endif  // NLP_PREPROC_VARNEL_LIGHT_VARNEL_LIGHT_UTILITIES_H_
