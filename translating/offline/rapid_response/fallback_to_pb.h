// The fallback rules of a language pair: the sentences that go to the
// phrase-based path instead of the neural path. Built once from the bytes of
// the pair's rule file (a serialized FallbackToPBRules message) and read-only
// afterwards, so Match may run on several threads at once.
//
// A sentence matches when it has at most the largest `max_src_words` of the
// rules in space-separated words (counted before normalization), when its
// match-normalized form equals an exact pattern, or when that form contains
// a substring pattern. Patterns are compared as they are stored, so rule
// authors write them in normalized form.
//
// The patterns are held back to back in one buffer with eight bytes each
// (sorted): at most about 2.2 times the size of the file (a pattern rule
// takes at least seven bytes of it), whatever the rules' shape. The
// substring patterns are looked for in one pass over the sentence by a
// SubstringMatcher, whose trie takes at most the file's size more (4 MiB
// for smaller files).
#ifndef TRANSLATING_OFFLINE_RAPID_RESPONSE_FALLBACK_TO_PB_H_
#define TRANSLATING_OFFLINE_RAPID_RESPONSE_FALLBACK_TO_PB_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "translating/offline/rapid_response/substring_matcher.h"

namespace translating {
namespace offline {

class FallbackToPB {
 public:
  // The rules of a fallback rule file. Invalid-argument when the bytes do
  // not parse as the rule list (a string that is not valid UTF-8 included),
  // when a pattern rule has an empty pattern, or when a word-count rule is 0
  // or less; no rule set is built then. A rule with nothing set is skipped
  // with the warning "Rule not set." (logged once per file).
  static absl::StatusOr<std::unique_ptr<FallbackToPB>> Create(absl::string_view rule_file_bytes);

  FallbackToPB(const FallbackToPB&) = delete;
  FallbackToPB& operator=(const FallbackToPB&) = delete;

  // Whether `text`, a sentence as split from the request, must go to the
  // phrase-based path. A set without rules answers false at once.
  bool Match(absl::string_view text) const;

  // The exact patterns and the substring patterns, each in byte order.
  std::vector<absl::string_view> exact_patterns() const { return Patterns(exact_patterns_); }
  std::vector<absl::string_view> substring_patterns() const {
    return substring_matcher_.patterns();
  }
  int32_t max_src_words() const { return max_src_words_; }

 private:
  // A pattern's place in text_.
  using Span = SubstringMatcher::Span;

  FallbackToPB() = default;

  absl::string_view Pattern(Span span) const {
    return absl::string_view(text_).substr(span.offset, span.size);
  }
  std::vector<absl::string_view> Patterns(const std::vector<Span>& spans) const;

  std::string text_;
  std::vector<Span> exact_patterns_;
  SubstringMatcher substring_matcher_;
  // 0: no word-count rule.
  int32_t max_src_words_ = 0;
};

}  // namespace offline
}  // namespace translating

#endif  // TRANSLATING_OFFLINE_RAPID_RESPONSE_FALLBACK_TO_PB_H_
