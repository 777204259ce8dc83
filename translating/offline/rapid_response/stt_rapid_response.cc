#include "translating/offline/rapid_response/stt_rapid_response.h"

#include <glog/logging.h>

#include "absl/status/status.h"
#include "absl/strings/str_cat.h"
#include "translating/offline/rapid_response/stt_rapid_response.pb.h"

namespace translating {
namespace offline {

absl::StatusOr<std::unique_ptr<STTRapidResponse>> STTRapidResponse::Create(
    absl::string_view rule_file_bytes) {
  STTRapidResponseRules rules;
  if (!rules.ParseFromArray(rule_file_bytes.data(), static_cast<int>(rule_file_bytes.size()))) {
    return absl::InvalidArgumentError("STT rapid-response rule file does not parse.");
  }
  std::unique_ptr<STTRapidResponse> set(new STTRapidResponse());
  for (const STTRapidResponseRule& rule : rules.rules()) {
    if (!set->rules_.emplace(rule.source(), rule.target()).second) {
      return absl::InvalidArgumentError(absl::StrCat("Duplication of source: ", rule.source()));
    }
  }
  return set;
}

bool STTRapidResponse::ApplyRules(absl::string_view source, std::string* target) const {
  CHECK(target != nullptr) << "target";
  const auto it = rules_.find(source);
  if (it == rules_.end()) return false;
  *target = it->second;
  return true;
}

}  // namespace offline
}  // namespace translating
