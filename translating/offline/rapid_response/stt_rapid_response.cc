#include "translating/offline/rapid_response/stt_rapid_response.h"

#include <glog/logging.h>

#include <algorithm>
#include <tuple>

#include "absl/status/status.h"
#include "absl/strings/str_cat.h"
#include "translating/offline/rapid_response/rule_file_reader.h"
#include "translating/offline/rapid_response/stt_rapid_response.pb.h"

namespace translating {
namespace offline {

absl::StatusOr<std::unique_ptr<STTRapidResponse>> STTRapidResponse::Create(
    absl::string_view rule_file_bytes) {
  constexpr absl::string_view kWhat = "STT rapid-response rule file";
  std::unique_ptr<STTRapidResponse> set(new STTRapidResponse());
  STTRapidResponseRule rule;
  // Every source but one empty one needs five bytes of the file; the second
  // empty source is kept so that the duplicate is found, the others add
  // nothing.
  int empty_sources = 0;
  auto kept = [&] { return !rule.source().empty() || ++empty_sources <= 2; };
  // The first walk sizes the buffers, the second fills them.
  size_t rules = 0;
  size_t text = 0;
  absl::Status status = ForEachRule(rule_file_bytes, kWhat, &rule, [&] {
    if (kept()) {
      ++rules;
      text += rule.source().size() + rule.target().size();
    }
    return absl::OkStatus();
  });
  if (!status.ok()) return status;
  set->rules_.reserve(rules);
  set->text_.reserve(text);
  empty_sources = 0;
  status = ForEachRule(rule_file_bytes, kWhat, &rule, [&] {
    if (kept()) {
      set->rules_.push_back({static_cast<uint32_t>(set->text_.size()),
                             static_cast<uint32_t>(rule.source().size()),
                             static_cast<uint32_t>(rule.target().size())});
      set->text_ += rule.source();
      set->text_ += rule.target();
    }
    return absl::OkStatus();
  });
  if (!status.ok()) return status;

  // Sorted by source, then by place in the file; of all repeated sources the
  // one named is the first repetition in the file.
  std::vector<Rule>& sorted = set->rules_;
  std::sort(sorted.begin(), sorted.end(), [&](const Rule& a, const Rule& b) {
    return std::make_tuple(set->Source(a), a.offset) < std::make_tuple(set->Source(b), b.offset);
  });
  const Rule* repeated = nullptr;
  for (size_t i = 1; i < sorted.size(); ++i) {
    if (set->Source(sorted[i]) == set->Source(sorted[i - 1]) &&
        (repeated == nullptr || sorted[i].offset < repeated->offset)) {
      repeated = &sorted[i];
    }
  }
  if (repeated != nullptr) {
    return absl::InvalidArgumentError(
        absl::StrCat("Duplication of source: ", set->Source(*repeated)));
  }
  return set;
}

bool STTRapidResponse::ApplyRules(absl::string_view source, std::string* target) const {
  CHECK(target != nullptr) << "target";
  const auto it = std::lower_bound(
      rules_.begin(), rules_.end(), source,
      [&](const Rule& rule, absl::string_view key) { return Source(rule) < key; });
  if (it == rules_.end() || Source(*it) != source) return false;
  target->assign(text_, it->offset + it->source_size, it->target_size);
  return true;
}

}  // namespace offline
}  // namespace translating
