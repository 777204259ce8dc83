/*
 * Turns serialized fallback rules into a compact lookup set and answers whether a sentence matches
 * any of them. Create walks the bytes twice, first to validate and count, then to append each
 * pattern to text_ and record its span. Exact patterns become sorted spans for binary search, and
 * substring patterns go to a SubstringMatcher built over the same buffer. Match tries the word
 * limit, the exact lookup and the substring scan in that order and stops at the first hit.
 */
#include "translating/offline/rapid_response/fallback_to_pb.h"

#include <glog/logging.h>

#include <algorithm>

#include "absl/status/status.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_split.h"
#include "translating/offline/rapid_response/fallback_to_pb.pb.h"
#include "translating/offline/rapid_response/rule_file_reader.h"
#include "utf8_normalization/normalize_utf8.h"

namespace translating {
namespace offline {
namespace {

// The substring patterns' trie may take the rule file's size, or this much
// for smaller files.
constexpr size_t kMinMatcherBudget = 4 << 20;

}  // namespace

absl::StatusOr<std::unique_ptr<FallbackToPB>> FallbackToPB::Create(
    absl::string_view rule_file_bytes) {
  constexpr absl::string_view kWhat = "Fallback rule file";
  std::unique_ptr<FallbackToPB> set(new FallbackToPB());
  FallbackToPBRule rule;
  // The first walk checks the rules and sizes the buffers, the second fills
  // them. A file that does not parse is refused as such before any of its
  // rules is.
  absl::Status invalid_rule;
  size_t exact = 0;
  size_t substring = 0;
  size_t text = 0;
  int unset = 0;
  absl::Status status = ForEachRule(rule_file_bytes, kWhat, &rule, [&] {
    switch (rule.sub_rule_case()) {
      case FallbackToPBRule::kSubStrMatch:
        // The error is kept instead of returned, so the walk goes on and a parse error further
        // down still takes precedence. The ok() test keeps the first invalid rule as the one
        // reported.
        if (rule.sub_str_match().source_pattern().empty() && invalid_rule.ok()) {
          invalid_rule = absl::InvalidArgumentError("Fallback rule with an empty source pattern.");
        }
        ++(rule.sub_str_match().exact_match() ? exact : substring);
        text += rule.sub_str_match().source_pattern().size();
        break;
      case FallbackToPBRule::kMaxSrcWords:
        if (rule.max_src_words() <= 0 && invalid_rule.ok()) {
          invalid_rule = absl::InvalidArgumentError(
              absl::StrCat("Fallback rule with max_src_words ", rule.max_src_words(), "."));
        }
        // The largest limit stands for all of them: a sentence of at most 3 words is also within a
        // limit of 5.
        set->max_src_words_ = std::max(set->max_src_words_, rule.max_src_words());
        break;
      case FallbackToPBRule::SUB_RULE_NOT_SET:
        ++unset;
        break;
    }
    return absl::OkStatus();
  });
  if (!status.ok()) return status;
  if (!invalid_rule.ok()) return invalid_rule;
  if (unset > 0) {
    LOG(WARNING) << "Rule not set.";
    VLOG(1) << unset << " fallback rules without a rule skipped";
  }
  set->text_.reserve(text);
  set->exact_patterns_.reserve(exact);
  std::vector<Span> substring_patterns;
  substring_patterns.reserve(substring);
  status = ForEachRule(rule_file_bytes, kWhat, &rule, [&] {
    if (rule.sub_rule_case() == FallbackToPBRule::kSubStrMatch) {
      const std::string& pattern = rule.sub_str_match().source_pattern();
      (rule.sub_str_match().exact_match() ? set->exact_patterns_ : substring_patterns)
          .push_back({static_cast<uint32_t>(set->text_.size()),
                      static_cast<uint32_t>(pattern.size())});
      // Appended after the span is recorded, so the old size of text_ is the pattern's offset: "a
      // b", "c" and "d" get {0,3}, {3,1} and {4,1}.
      set->text_ += pattern;
    }
    return absl::OkStatus();
  });
  if (!status.ok()) return status;
  // Match's binary search relies on this byte order. Duplicates may stay, since finding one of
  // them is enough.
  std::sort(set->exact_patterns_.begin(), set->exact_patterns_.end(),
            [&](Span a, Span b) { return set->Pattern(a) < set->Pattern(b); });
  // Built last, when text_ holds every pattern the spans refer to. A 1 MiB file gets the 4 MiB
  // minimum as budget, a 10 MiB file gets 10 MiB.
  set->substring_matcher_ =
      SubstringMatcher(set->text_, std::move(substring_patterns),
                       std::max(rule_file_bytes.size(), kMinMatcherBudget));
  return set;
}

std::vector<absl::string_view> FallbackToPB::Patterns(const std::vector<Span>& spans) const {
  std::vector<absl::string_view> patterns;
  patterns.reserve(spans.size());
  for (Span span : spans) patterns.push_back(Pattern(span));
  return patterns;
}

bool FallbackToPB::Match(absl::string_view text) const {
  if (max_src_words_ == 0 && exact_patterns_.empty() && substring_matcher_.empty()) {
    return false;
  }
  const std::string normalized = NormalizeUTF8::NormalizeForMatch(text);
  if (max_src_words_ >= 1) {
    // Split from the raw text, not the normalized one. An empty sentence has zero words and so
    // meets any word limit.
    const std::vector<absl::string_view> words =
        absl::StrSplit(text, ' ', absl::SkipEmpty());
    if (words.size() <= static_cast<size_t>(max_src_words_)) return true;
  }
  const auto exact = std::lower_bound(
      exact_patterns_.begin(), exact_patterns_.end(), normalized,
      [&](Span span, absl::string_view key) { return Pattern(span) < key; });
  // lower_bound only gives the first pattern not less than the key, so equality is checked: with
  // "a b" and "d", the key "b" lands on "d" and is no match.
  if (exact != exact_patterns_.end() && Pattern(*exact) == normalized) return true;
  return substring_matcher_.ContainsAny(normalized);
}

}  // namespace offline
}  // namespace translating
