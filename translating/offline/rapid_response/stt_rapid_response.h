// The STT rapid-response rules of a language pair: fixed answers for whole
// sentences. Built once from the bytes of the pair's rule file (a serialized
// STTRapidResponseRules message) and read-only afterwards.
#ifndef TRANSLATING_OFFLINE_RAPID_RESPONSE_STT_RAPID_RESPONSE_H_
#define TRANSLATING_OFFLINE_RAPID_RESPONSE_STT_RAPID_RESPONSE_H_

#include <memory>
#include <string>

#include "absl/container/flat_hash_map.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"

namespace translating {
namespace offline {

class STTRapidResponse {
 public:
  // The rules of an STT rule file. Invalid-argument when the bytes do not
  // parse as the rule list (a string that is not valid UTF-8 included) or
  // when two rules have the same source ("Duplication of source: " and the
  // source); no rule set is built then. Empty sources and targets are rules
  // like any other.
  static absl::StatusOr<std::unique_ptr<STTRapidResponse>> Create(
      absl::string_view rule_file_bytes);

  STTRapidResponse(const STTRapidResponse&) = delete;
  STTRapidResponse& operator=(const STTRapidResponse&) = delete;

  // When a rule's source equals `source` byte for byte, writes its target
  // into `*target` and returns true; otherwise leaves `*target` alone. The
  // caller normalizes `source`; `target` must not be null.
  bool ApplyRules(absl::string_view source, std::string* target) const;

  size_t size() const { return rules_.size(); }

 private:
  STTRapidResponse() = default;

  absl::flat_hash_map<std::string, std::string> rules_;
};

}  // namespace offline
}  // namespace translating

#endif  // TRANSLATING_OFFLINE_RAPID_RESPONSE_STT_RAPID_RESPONSE_H_
