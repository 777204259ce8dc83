// PreprocUniversalPreprocessing ("PreprocUniversalPreprocessing", tokenize
// mode): runs the universal tokenizer over each segment's user input (its
// tokenized text for pre-tokenized input), then splits hyphenated words,
// splits tokens that still hold spacing characters and normalizes every
// token text (punctuation variants, multigraphs of several scripts, Tamil
// joins). The new tokens' spans point into the tokenized text, and the
// segment's user input is recorded again.
//
// Options:
//   upp_todo                 the tokenizer's to-do (default: the tokenizer's
//                            default to-do)
//   use_offline_settings     a boolean; true selects kOfflineTodo once all
//                            options are read
//   skip_pre_normalization   a boolean, accepted and unused
//   skip_post_normalization  a boolean; true skips SplitMultiWords and
//                            NormalizeAfterUPP2
// Every item of the resulting to-do must name a sub-component of the
// tokenizer, or Initialize fails (InvalidArgument naming the item).
//
// Immutable after Initialize; Tokenize is const.
#ifndef NLP_PREPROC_INTERNAL_PREPROC_UNIVERSAL_PREPROCESSING_H_
#define NLP_PREPROC_INTERNAL_PREPROC_UNIVERSAL_PREPROCESSING_H_

#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/strings/string_view.h"
#include "nlp/preproc/internal/preproc_component.h"
#include "nlp/preproc/upp2/token/token.h"

namespace nlp {

class PreprocUniversalPreprocessing : public PreprocComponent {
 public:
  using LightTokens = std::vector<universal_preprocessor::Token>;

  static constexpr char kOfflineTodo[] =
      "left:finalpunct:emoticons:right:punctseq:symboldquot:symbolbrack:"
      "units:num:symbolsep:symbolmisc:symbolcons:contractions_light:dates:"
      "brell_segment:";
  // , . ! ? : ; | \ " ' ` ( ) [ ] < > { }
  static constexpr char kSymbolsTrailingURL[] = ",.!?:;|\\\"'`()[]<>{}";

  absl::Status Initialize(const std::string& options) override;
  absl::Status Tokenize(
      const ExtendedPreprocOptions& options,
      const std::vector<TokenizableSegment*>& segments) const override;

  absl::Status ApplyUpp2OnRawText(const ExtendedPreprocOptions& options,
                                  TokenizableSegment* segment) const;
  absl::Status ApplyUpp2OnTokenizedText(const ExtendedPreprocOptions& options,
                                        TokenizableSegment* segment) const;
  absl::Status SplitHyphenatedWords(const ExtendedPreprocOptions& options,
                                    LightTokens* tokens) const;
  void SplitMultiWords(const ExtendedPreprocOptions& options,
                       LightTokens* tokens) const;
  void NormalizeAfterUPP2(const ExtendedPreprocOptions& options,
                          LightTokens* tokens) const;
  void NormalizeSingleWordAfterUPP2(const ExtendedPreprocOptions& options,
                                    std::string* text) const;
  static void NormalizeMultigraphs(std::string* text);
  // Records `text` as the segment's user input (label replaced, one span
  // from 0 to the token count).
  static absl::Status SetUserInputAnnotation(absl::string_view text,
                                             TokenizableSegment* segment);
  static bool IsUrlOrEmail(absl::string_view text);

  const std::string& todo() const { return todo_; }

 private:
  std::string todo_;
  bool skip_pre_normalization_ = false;
  bool skip_post_normalization_ = false;
};

}  // namespace nlp

#endif  // NLP_PREPROC_INTERNAL_PREPROC_UNIVERSAL_PREPROCESSING_H_
