// Rapid-response rules of a romanizer: pieces of text (compared byte for
// byte, as a whole) with a fixed romanization. They come from the package
// file "translit_rapid_response_" + language + ".pb.bin" as a serialized
// TransliterateRapidResponseRules.
#ifndef NLP_PLIMM_TRANSLIT_API_TRANSLIT_RAPID_RESPONSE_H_
#define NLP_PLIMM_TRANSLIT_API_TRANSLIT_RAPID_RESPONSE_H_

#include <memory>
#include <string>

#include "absl/container/flat_hash_map.h"
#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"

namespace translit {
namespace api {

class TransliterateRapidResponse {
 public:
  TransliterateRapidResponse() = default;
  TransliterateRapidResponse(const TransliterateRapidResponse&) = delete;
  TransliterateRapidResponse& operator=(const TransliterateRapidResponse&) = delete;

  // Parses the rules. Internal errors (failed checks) for bytes that do not
  // parse (strings must be valid UTF-8) and for a source given twice; an
  // empty rule list is valid.
  absl::Status Init(absl::string_view serialized_rules_proto);

  // On a rule for the whole piece writes its target to `out` and returns
  // true; otherwise leaves `out` alone.
  bool ApplyRules(absl::string_view piece, std::string* out) const;

 private:
  absl::flat_hash_map<std::string, std::string> rules_;
};

// A rule set initialized from `serialized`, or Init's error.
absl::StatusOr<std::unique_ptr<const TransliterateRapidResponse>> CreateRapidResponse(
    absl::string_view serialized);

}  // namespace api
}  // namespace translit

#endif  // NLP_PLIMM_TRANSLIT_API_TRANSLIT_RAPID_RESPONSE_H_
