/*
 * Replaces known wrong runs of target tokens with corrected text when the source text is present
 * and the attention weights support it. Create keeps the usable rules in file order; ApplyRules
 * checks the alignment's shape, normalizes both token lists once and runs the rules in turn.
 * Rule::ApplyRule finds and scores the bad runs, and UpdateTarget collapses each accepted one to a
 * single token. The target, its normalized copy and the alignment columns share one numbering, so
 * they must always shrink together.
 */
#include "translating/offline/rapid_response/nmt_rapid_response.h"

#include <glog/logging.h>

#include <utility>

#include "absl/strings/match.h"
#include "translating/offline/rapid_response/nmt_rapid_response.pb.h"
#include "translating/offline/rapid_response/rule_file_reader.h"
#include "utf8_normalization/normalize_utf8.h"

namespace translating {
namespace offline {
namespace {

using Alignment = std::vector<std::vector<float>>;

// The end (exclusive) of the run of tokens from `start_idx` that spells
// `text`, or -1. Empty tokens match nothing and are passed over.
int FindASpan(absl::Span<const std::string> tokens, int start_idx, absl::string_view text,
              bool skip_spaces) {
  if (text.empty()) return -1;
  for (size_t i = static_cast<size_t>(start_idx); i < tokens.size(); ++i) {
    const std::string& token = tokens[i];
    // Here `text` is what is still to be spelled. A token that is longer than the rest or differs
    // from it fails, so a match cannot end inside a token.
    if (!token.empty() && !absl::StartsWith(text, token)) return -1;
    // The token is a prefix of the rest, so equal sizes mean equal texts. For tokens "new", "york"
    // and the text "new york" with skip_spaces, "new" is consumed, the space dropped and "york"
    // ends the run at 2. Without skip_spaces the rest " york" does not start with "york", and the
    // result is -1.
    if (token.size() == text.size()) return static_cast<int>(i + 1);
    text.remove_prefix(token.size());
    if (skip_spaces) {
      while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    }
  }
  return -1;
}

// Every run of tokens that spells `text`, by start then end.
std::set<std::pair<int, int>> FindSpans(const std::vector<std::string>& tokens,
                                        absl::string_view text, bool skip_spaces) {
  std::set<std::pair<int, int>> spans;
  if (text.empty()) return spans;
  for (size_t i = 0; i < tokens.size(); ++i) {
    // Each start gives at most one run, but runs may overlap: tokens "" and "york" give both (0,2)
    // and (1,2) for "york".
    const int end = FindASpan(tokens, static_cast<int>(i), text, skip_spaces);
    if (end != -1) spans.emplace(static_cast<int>(i), end);
  }
  return spans;
}

// Normalizes token by token, so that index i means the same token in the result as in the input
// and in the alignment.
std::vector<std::string> NormalizeTokens(absl::Span<const std::string> tokens) {
  std::vector<std::string> normalized;
  normalized.reserve(tokens.size());
  for (const std::string& token : tokens) {
    normalized.push_back(NormalizeUTF8::NormalizeForMatch(token));
  }
  return normalized;
}

}  // namespace

// Members are initialized in the order the class declares them, and normalized_good_target_ and
// good_contains_bad_ read members set before them. Reordering the fields in the header would make
// them read unset strings.
NMTRapidResponse::Rule::Rule(const NMTRapidResponseRule& rule, bool skip_spaces)
    : source_(rule.source()),
      bad_target_(rule.bad_target()),
      good_target_(rule.good_target()),
      normalized_good_target_(NormalizeUTF8::NormalizeForMatch(good_target_)),
      good_contains_bad_(absl::StrContains(normalized_good_target_, bad_target_)),
      skip_spaces_(skip_spaces),
      attention_threshold_(rule.attention_threshold()) {}

bool NMTRapidResponse::Rule::ApplyRule(const std::vector<std::string>& normalized_source,
                                       std::vector<std::string>* normalized_target,
                                       std::vector<std::string>* target,
                                       Alignment* align_prob) const {
  const std::set<std::pair<int, int>> source_spans =
      FindSpans(normalized_source, source_, skip_spaces_);
  if (source_spans.empty()) return false;
  bool replaced = false;
  // The size is read again on each pass because UpdateTarget shortens the vector. After a
  // replacement the loop moves past the new token, so a rule does not rewrite its own output again
  // in the same call.
  for (int i = 0; i < static_cast<int>(normalized_target->size()); ++i) {
    const int end = FindASpan(*normalized_target, i, bad_target_, skip_spaces_);
    if (end == -1) continue;
    if (good_contains_bad_) {
      bool inside_good = false;
      // Searched anew for each bad run, since earlier replacements shift the positions. With
      // skip_spaces, good text "new york", bad text "york" and target "new", "york", the bad run
      // (1,2) lies in the good run (0,2). Replacing it would give "new", "new york".
      for (const auto& [s, e] :
           FindSpans(*normalized_target, normalized_good_target_, skip_spaces_)) {
        if (s <= i && e >= end) {
          inside_good = true;
          break;
        }
      }
      if (inside_good) continue;
    }
    for (const auto& [s, e] : source_spans) {
      float sum = 0;
      for (int j = s; j < e; ++j) {
        for (int k = i; k < end; ++k) sum += (*align_prob)[j][k];
      }
      // Divided by the bad tokens only, not by the source tokens: two source tokens and two bad
      // tokens with every weight 0.4 sum to 1.6 and score 0.8.
      const float score = sum / static_cast<float>(end - i);
      if (score >= attention_threshold_) {
        UpdateTarget({i, end}, normalized_target, target, align_prob);
        replaced = true;
        // The run from i to `end` no longer exists after the update, so no further source run may
        // be scored against it.
        break;
      }
    }
  }
  return replaced;
}

void NMTRapidResponse::Rule::UpdateTarget(std::pair<int, int> span,
                                          std::vector<std::string>* normalized_target,
                                          std::vector<std::string>* target,
                                          Alignment* align_prob) const {
  const auto [a, b] = span;
  const int span_len = b - a;
  // Aborts the process on an empty or reversed span, which would break the division and the erase
  // calls below. ApplyRule passes an end from FindASpan, which is always greater than the start.
  CHECK(span_len > 0) << "span_len > 0";
  for (std::vector<float>& row : *align_prob) {
    float sum = 0;
    for (int k = a; k < b; ++k) sum += row[k];
    // Worked example: the row {0.1, 0.2, 0.4, 0.3} with the span [1,3) becomes {0.1, 0.3, 0.3}.
    row[a] = sum / static_cast<float>(span_len);
    row.erase(row.begin() + a + 1, row.begin() + b);
  }
  (*target)[a] = good_target_;
  // For a run of one token this range is empty, and only the text changes.
  target->erase(target->begin() + a + 1, target->begin() + b);
  (*normalized_target)[a] = normalized_good_target_;
  normalized_target->erase(normalized_target->begin() + a + 1, normalized_target->begin() + b);
}

absl::StatusOr<std::unique_ptr<NMTRapidResponse>> NMTRapidResponse::Create(
    absl::string_view rule_file_bytes, bool skip_spaces) {
  std::unique_ptr<NMTRapidResponse> set(new NMTRapidResponse());
  NMTRapidResponseRule rule;
  const absl::Status status =
      ForEachRule(rule_file_bytes, "Neural rapid-response rule file", &rule, [&] {
        // An unusable rule is dropped on its own and the rest of the file still counts. A
        // threshold of exactly 1.0 is accepted, and so are zero and negative ones.
        if (rule.source().empty()) {
          LOG(WARNING) << "Rule ignored: source is empty.";
        } else if (rule.bad_target().empty()) {
          LOG(WARNING) << "Rule ignored: bad target is empty.";
        } else if (rule.good_target().empty()) {
          LOG(WARNING) << "Rule ignored: good target is empty.";
        } else if (rule.attention_threshold() > 1.0f) {
          LOG(WARNING) << "Rule ignored: attent threshold is greater than 1.0.";
        } else {
          set->rules_.emplace_back(rule, skip_spaces);
        }
        return absl::OkStatus();
      });
  if (!status.ok()) return status;
  return set;
}

bool NMTRapidResponse::ApplyRules(absl::Span<const std::string> source,
                                  std::vector<std::string>* target, Alignment* align_prob) const {
  if (rules_.empty()) return false;
  // The alignment comes from a model's output: one that does not fit the
  // tokens is refused rather than read out of bounds.
  bool fits = align_prob->size() == source.size();
  // Every row is checked, because the rules index all rows by target position; the loop ends at
  // the first row that does not fit.
  for (size_t j = 0; fits && j < align_prob->size(); ++j) {
    fits = (*align_prob)[j].size() == target->size();
  }
  if (!fits) {
    LOG(WARNING) << "Rapid-response rules not applied: the alignment has " << align_prob->size()
                 << " rows for " << source.size() << " source tokens, or a row not as long as the "
                 << target->size() << " target tokens.";
    return false;
  }
  const std::vector<std::string> normalized_source = NormalizeTokens(source);
  std::vector<std::string> normalized_target = NormalizeTokens(*target);
  bool applied = false;
  for (const Rule& rule : rules_) {
    // The call comes first and does not depend on `applied`, so later rules still run after one
    // has fired.
    if (rule.ApplyRule(normalized_source, &normalized_target, target, align_prob)) applied = true;
  }
  return applied;
}

bool NMTRapidResponse::ApplyRules(absl::Span<const std::string> source, DecodeOut* out) const {
  return ApplyRules(source, &out->output_tokens, &out->alignment_prob);
}

bool NMTRapidResponse::ApplyRules(translator::base::TranslateInstance* instance) const {
  const Alignment& alignment = instance->detokenizer_output_alignment_prob;
  // Also guards the front() call below, which needs at least one row.
  if (alignment.empty()) return false;
  const size_t rows = alignment.size();
  // Taken from the first row only; the call to ApplyRules below refuses the alignment if another
  // row has a different length.
  const size_t columns = alignment.front().size();
  if (instance->preprocessor_output_tokens.size() < rows ||
      instance->detokenizer_output_tokens.size() < columns) {
    LOG(WARNING) << "Rapid-response rules not applied: the alignment covers more tokens than "
                    "the sub-sentence has.";
    return false;
  }
  // Only the tokens the alignment covers are copied: with 5 target tokens and 4 columns, the fifth
  // takes no part and is not in the result either.
  std::vector<std::string> target(instance->detokenizer_output_tokens.begin(),
                                  instance->detokenizer_output_tokens.begin() + columns);
  // The rules rewrite in place, so they work on copies and the detokenizer's own fields keep their
  // values even when a rule fires.
  Alignment align_prob = alignment;
  const absl::Span<const std::string> source(instance->preprocessor_output_tokens.data(), rows);
  if (!ApplyRules(source, &target, &align_prob)) return false;
  instance->rapid_response_output_tokens = std::move(target);
  instance->rapid_response_output_alignment_prob = std::move(align_prob);
  return true;
}

}  // namespace offline
}  // namespace translating
