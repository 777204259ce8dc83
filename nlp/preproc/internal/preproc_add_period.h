// "PreprocAddPeriod": gives a short segment that does not end in punctuation
// the sentence-final mark of its language, so that a model trained on
// complete sentences sees one, and marks the segment HAS_PERIOD_TRICK.
//
// Options (':'-separated):
//   mode                     "tokenize" (default) or "annotate", any case
//   max_sent_len             segments of this length or longer get no
//                            mark (default 5): tokens in tokenize mode,
//                            space-separated surface parts in annotate mode
//                            (subword pieces after a subword component)
//   ignore_punct_sequences   a token ending in two punctuation characters
//                            counts as not ending in punctuation
//   use_wpm_tokens           the mark carries the word-start mark U+2581
//   skip_for_multi_segments  a call with more than one segment changes
//                            nothing
//   skip_in_training         a call outside inference mode changes nothing
//   skip_operation           former name of skip_in_training
// Booleans are true/false, yes/no, t/f, y/n or 1/0 in any case. Option
// errors are InvalidArgument statuses naming the key or value.
//
// The mark is put after the last content token (trailing "</s>", meta and
// blank tokens are passed over): in tokenize mode as a token of its own, in
// annotate mode as a surface inserted to the right. The mark depends on the
// options' language code ("." for codes without one of their own).
//
// Read-only after Initialize except for its counter
// ("num-added-artificial-period").
#ifndef NLP_PREPROC_INTERNAL_PREPROC_ADD_PERIOD_H_
#define NLP_PREPROC_INTERNAL_PREPROC_ADD_PERIOD_H_

#include <cstdint>
#include <string>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/status/status.h"
#include "nlp/common/segment.pb.h"
#include "nlp/preproc/internal/preproc_component.h"

namespace nlp {

class PreprocAddPeriod : public PreprocComponent {
 public:
  absl::Status Initialize(const std::string& options) override;
  absl::Status Tokenize(
      const ExtendedPreprocOptions& options,
      const std::vector<TokenizableSegment*>& segments) const override;
  absl::Status Annotate(
      const ExtendedPreprocOptions& options,
      const std::vector<AnnotatableSegment*>& segments) const override;

  // Whether the token's raw text ends in punctuation (Unicode [:P:]),
  // trailing white space passed over; a text of white space only does, an
  // empty text does not. With ignore_punct_sequences, two punctuation
  // characters at the end do not count.
  bool EndsWithPunctuation(const Token& token) const;

 private:
  // Whether the call is skipped as a whole.
  bool SkipCall(const ExtendedPreprocOptions& options, size_t segments) const;
  // The mark for the language code, with U+2581 when use_wpm_tokens.
  std::string Mark(const std::string& language_code) const;
  void CountMark() const;

  absl::flat_hash_map<std::string, std::string> period_map_;
  int32_t max_sent_len_ = 5;
  bool ignore_punct_sequences_ = false;
  bool use_wpm_tokens_ = false;
  bool skip_for_multi_segments_ = false;
  bool skip_in_training_ = false;
};

}  // namespace nlp

#endif  // NLP_PREPROC_INTERNAL_PREPROC_ADD_PERIOD_H_
