#include "translating/offline/rapid_response/fallback_to_pb.h"

#include <glog/logging.h>

#include <algorithm>

#include "absl/status/status.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_split.h"
#include "translating/offline/rapid_response/fallback_to_pb.pb.h"
#include "utf8_normalization/normalize_utf8.h"

namespace translating {
namespace offline {

absl::StatusOr<std::unique_ptr<FallbackToPB>> FallbackToPB::Create(
    absl::string_view rule_file_bytes) {
  FallbackToPBRules rules;
  if (!rules.ParseFromArray(rule_file_bytes.data(), static_cast<int>(rule_file_bytes.size()))) {
    return absl::InvalidArgumentError("Fallback rule file does not parse.");
  }
  std::unique_ptr<FallbackToPB> set(new FallbackToPB());
  for (const FallbackToPBRule& rule : rules.rules()) {
    switch (rule.sub_rule_case()) {
      case FallbackToPBRule::kSubStrMatch: {
        const std::string& pattern = rule.sub_str_match().source_pattern();
        if (pattern.empty()) {
          return absl::InvalidArgumentError("Fallback rule with an empty source pattern.");
        }
        (rule.sub_str_match().exact_match() ? set->exact_patterns_ : set->substring_patterns_)
            .push_back(pattern);
        break;
      }
      case FallbackToPBRule::kMaxSrcWords:
        if (rule.max_src_words() <= 0) {
          return absl::InvalidArgumentError(
              absl::StrCat("Fallback rule with max_src_words ", rule.max_src_words(), "."));
        }
        set->max_src_words_ = std::max(set->max_src_words_, rule.max_src_words());
        break;
      case FallbackToPBRule::SUB_RULE_NOT_SET:
        LOG(WARNING) << "Rule not set.";
        break;
    }
  }
  return set;
}

bool FallbackToPB::Match(absl::string_view text) const {
  if (max_src_words_ == 0 && exact_patterns_.empty() && substring_patterns_.empty()) {
    return false;
  }
  const std::string normalized = NormalizeUTF8::NormalizeForMatch(text);
  if (max_src_words_ >= 1) {
    const std::vector<absl::string_view> words =
        absl::StrSplit(text, ' ', absl::SkipEmpty());
    if (words.size() <= static_cast<size_t>(max_src_words_)) return true;
  }
  for (const std::string& pattern : exact_patterns_) {
    if (pattern == normalized) return true;
  }
  for (const std::string& pattern : substring_patterns_) {
    if (normalized.find(pattern) != std::string::npos) return true;
  }
  return false;
}

}  // namespace offline
}  // namespace translating
