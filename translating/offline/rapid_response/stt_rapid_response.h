// The STT rapid-response rules of a language pair: fixed answers for whole
// sentences. Built once from the bytes of the pair's rule file (a serialized
// STTRapidResponseRules message) and read-only afterwards.
//
// The rules are held compactly: all sources and targets back to back in one
// buffer and twelve bytes per rule, sorted by source. Together that is at
// most about 3.4 times the size of the file (a rule with a source takes at
// least five bytes of the file), whatever the rules' shape.
#ifndef TRANSLATING_OFFLINE_RAPID_RESPONSE_STT_RAPID_RESPONSE_H_
#define TRANSLATING_OFFLINE_RAPID_RESPONSE_STT_RAPID_RESPONSE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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
  // A rule's source at `offset` in text_, its target right after it.
  struct Rule {
    uint32_t offset;
    uint32_t source_size;
    uint32_t target_size;
  };

  STTRapidResponse() = default;

  absl::string_view Source(const Rule& rule) const {
    return absl::string_view(text_).substr(rule.offset, rule.source_size);
  }

  std::string text_;
  std::vector<Rule> rules_;  // by source
};

}  // namespace offline
}  // namespace translating

#endif  // TRANSLATING_OFFLINE_RAPID_RESPONSE_STT_RAPID_RESPONSE_H_
