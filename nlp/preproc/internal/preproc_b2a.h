// "PreprocB2A": rewrites British spellings of English words into American
// ones ("colour" into "color") for English segments, keeping the word's
// capitalization: all capitals stay all capitals, a capital first letter
// stays, any other mix takes the stored lower-case word. Only whole tokens
// are looked up ("colour," is not "colour"). The pairs come from the
// compiled-in list (b2a_spelling_data.h).
//
// Options (':'-separated):
//   mode           "tokenize" (default; the token text is rewritten) or
//                  "annotate" (the surface is replaced, the raw text kept),
//                  any case
//   use_tokenizer  boolean, accepted only in tokenize mode; stored and
//                  otherwise unused
// Option errors are InvalidArgument statuses naming the value or key.
//
// Read-only after Initialize; calls may run concurrently.
#ifndef NLP_PREPROC_INTERNAL_PREPROC_B2A_H_
#define NLP_PREPROC_INTERNAL_PREPROC_B2A_H_

#include <string>
#include <vector>

#include "absl/container/node_hash_map.h"
#include "absl/status/status.h"
#include "absl/strings/string_view.h"
#include "absl/types/optional.h"
#include "nlp/common/segment.pb.h"
#include "nlp/preproc/internal/preproc_component.h"

namespace nlp {

class PreprocB2A : public PreprocComponent {
 public:
  using PairMap = absl::node_hash_map<std::string, std::string>;

  absl::Status Initialize(const std::string& options) override;
  absl::Status Tokenize(
      const ExtendedPreprocOptions& options,
      const std::vector<TokenizableSegment*>& segments) const override;
  absl::Status Annotate(
      const ExtendedPreprocOptions& options,
      const std::vector<AnnotatableSegment*>& segments) const override;

  // The parts of a token that are looked up: its surface alone.
  std::vector<std::string> GetTokenParts(const Token& token) const;

  // Adds the pairs of a spelling list (format in b2a_spelling_data.h),
  // both words ASCII lower-cased. Internal "invalid b2a_spelling_data with
  // '<n>' value(s): line='<line>'" for a line without exactly two
  // tab-separated fields (pairs before it stay); a British word listed
  // twice is a fault of the list and stops the process.
  static absl::Status ParseSpellingData(absl::string_view data,
                                        PairMap* pairs);

 private:
  // The American spelling of `part` in the part's capitalization, or
  // nothing.
  absl::optional<std::string> American(const std::string& part) const;

  PairMap pair_map_;
  bool use_tokenizer_ = false;
};

}  // namespace nlp

#endif  // NLP_PREPROC_INTERNAL_PREPROC_B2A_H_
