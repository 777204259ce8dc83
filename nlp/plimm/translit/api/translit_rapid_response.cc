/*
 * Keeps fixed romanizations in a hash map from source to target. CreateRapidResponse fills a new
 * set through Init and hands it out, as const, only if every rule was accepted; ApplyRules then
 * looks up whole pieces.
 */
#include "nlp/plimm/translit/api/translit_rapid_response.h"

#include "absl/strings/str_cat.h"
#include "nlp/plimm/translit/api/translit_util.h"
#include "nlp/plimm/translit/api/translit_rapid_response.pb.h"

namespace translit {
namespace api {

absl::Status TransliterateRapidResponse::Init(absl::string_view serialized_rules_proto) {
  TransliterateRapidResponseRules rules;
  // Zero bytes are a valid message without rules, so they leave the map empty.
  if (!rules.ParseFromArray(serialized_rules_proto.data(),
                            static_cast<int>(serialized_rules_proto.size()))) {
    return RetCheckFailure(__FILE__, __LINE__, "rules.ParseFromString(serialized_rules_proto)",
                           "Failed to parse rapid response rules proto");
  }
  for (const TransliterateRapidResponseRule& rule : rules.rule()) {
    // emplace never overwrites: its second value is false when the source is already there,
    // whatever the target. Rules added before the failure stay in the map, so a set whose Init
    // failed should be dropped, as CreateRapidResponse does.
    if (!rules_.emplace(rule.source(), rule.target()).second) {
      return RetCheckFailure(__FILE__, __LINE__, "rules_.emplace(source, target).second",
                             absl::StrCat("Duplication of source: ", rule.source()));
    }
  }
  return absl::OkStatus();
}

bool TransliterateRapidResponse::ApplyRules(absl::string_view piece, std::string* out) const {
  const auto it = rules_.find(piece);
  if (it == rules_.end()) return false;
  *out = it->second;
  return true;
}

absl::StatusOr<std::unique_ptr<const TransliterateRapidResponse>> CreateRapidResponse(
    absl::string_view serialized) {
  auto rules = std::make_unique<TransliterateRapidResponse>();
  if (absl::Status status = rules->Init(serialized); !status.ok()) return status;
  return std::unique_ptr<const TransliterateRapidResponse>(std::move(rules));
}

}  // namespace api
}  // namespace translit
