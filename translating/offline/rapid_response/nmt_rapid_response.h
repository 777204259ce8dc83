// The neural rapid-response rules of a language pair: corrections of known
// wrong outputs of the neural translators. A rule names a source text, a
// wrong target text (the bad target) and its replacement (the good target);
// when the source text occurs in the sentence, the bad text in the
// translation, and the decoder's attention links the two strongly enough,
// the tokens spelling the bad text become one token holding the good text.
//
// Texts match runs of whole tokens: a text matches tokens t[i..e) when their
// concatenation spells it. With `skip_spaces` the text may also hold any
// number of spaces between two tokens (never before the first). Tokens and
// the good target are compared in their match-normalized form
// (NormalizeUTF8::NormalizeForMatch); rule texts are stored already in that
// form.
//
// Alignments are lists of rows, one row per source token, each with one
// weight per target token. A rule fires at a bad run t[i..e) of the target
// when, for some run of source tokens s[a..b) spelling its source, the sum
// of the weights between the two runs divided by e - i (the number of bad
// tokens) reaches the rule's threshold; the first source run in (start,
// end) order that does decides. When the good target itself contains the
// bad text, a bad run lying inside a run that already spells the good text
// is left alone.
//
// A rule set is built once per language pair from the pair's rule file and
// is read-only afterwards: the apply calls work on the caller's vectors and
// may run concurrently.
#ifndef TRANSLATING_OFFLINE_RAPID_RESPONSE_NMT_RAPID_RESPONSE_H_
#define TRANSLATING_OFFLINE_RAPID_RESPONSE_NMT_RAPID_RESPONSE_H_

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "absl/types/span.h"
#include "nlp/tavik/nmt_decoder/decode_out.h"
#include "translating/offline/translator/base/translate_instance.h"

namespace translating {
namespace offline {

class NMTRapidResponseRule;

class NMTRapidResponse {
 public:
  class Rule {
   public:
    Rule(const NMTRapidResponseRule& rule, bool skip_spaces);

    // Applies the rule to the target. `normalized_source` and
    // `normalized_target` are the normalized forms of the source tokens and
    // of `target`; `align_prob` has one row per source token, each as long
    // as `target`. True when at least one bad run was replaced.
    bool ApplyRule(const std::vector<std::string>& normalized_source,
                   std::vector<std::string>* normalized_target, std::vector<std::string>* target,
                   std::vector<std::vector<float>>* align_prob) const;
    // Replaces target positions [span.first, span.second) by the one good
    // token; every alignment row's entry at span.first becomes the mean of
    // the run's entries and the others are removed.
    void UpdateTarget(std::pair<int, int> span, std::vector<std::string>* normalized_target,
                      std::vector<std::string>* target,
                      std::vector<std::vector<float>>* align_prob) const;

    const std::string& source() const { return source_; }
    const std::string& bad_target() const { return bad_target_; }
    const std::string& good_target() const { return good_target_; }
    const std::string& normalized_good_target() const { return normalized_good_target_; }
    bool good_contains_bad() const { return good_contains_bad_; }
    float attention_threshold() const { return attention_threshold_; }

   private:
    std::string source_;
    std::string bad_target_;
    std::string good_target_;
    std::string normalized_good_target_;
    bool good_contains_bad_ = false;
    bool skip_spaces_ = false;
    float attention_threshold_ = 0;
  };

  // The rules of a rule file (a serialized NMTRapidResponseRules message).
  // InvalidArgument when the bytes do not parse as that message (a string
  // that is not valid UTF-8 included); no rule set is built then. A rule
  // with an empty text or a threshold above 1.0 is skipped with a warning.
  static absl::StatusOr<std::unique_ptr<NMTRapidResponse>> Create(absl::string_view rule_file_bytes,
                                                                  bool skip_spaces);

  NMTRapidResponse(const NMTRapidResponse&) = delete;
  NMTRapidResponse& operator=(const NMTRapidResponse&) = delete;

  // Applies every rule in file order, later rules seeing the rewrites of
  // earlier ones; rewrites `target` and `align_prob` in place. True when a
  // rule fired. An alignment that does not have one row per source token,
  // each as long as the target, changes nothing (false, with a warning).
  bool ApplyRules(absl::Span<const std::string> source, std::vector<std::string>* target,
                  std::vector<std::vector<float>>* align_prob) const;
  // The same on a first-generation decoder's output (its tokens and
  // alignment rows).
  bool ApplyRules(absl::Span<const std::string> source, DecodeOut* out) const;
  // The same on a translated sub-sentence: source = its preprocessed tokens,
  // target = its detokenized tokens, alignment = its detokenized alignment.
  // When a rule fires the results go to the instance's rapid-response
  // fields; otherwise the instance is unchanged. An instance without an
  // alignment, or with fewer tokens than its alignment covers, is left
  // alone (false).
  bool ApplyRules(translator::base::TranslateInstance* instance) const;

  const std::vector<Rule>& rules() const { return rules_; }
  size_t size() const { return rules_.size(); }

 private:
  NMTRapidResponse() = default;

  std::vector<Rule> rules_;
};

}  // namespace offline
}  // namespace translating

#endif  // TRANSLATING_OFFLINE_RAPID_RESPONSE_NMT_RAPID_RESPONSE_H_
