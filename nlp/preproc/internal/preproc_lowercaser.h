// "PreprocLowercaser": lower-cases the text of every token with the case
// rules of the segment's language (ICU's locale-aware case mapping, so that
// Turkish "I" becomes dotless "ı"). Runs in tokenize mode; meta tokens keep
// their case.
//
// Options (':'-separated):
//   activate_languages  comma-separated language codes or names; empty
//                       (the default) for every language
//   proportion_train    outside inference mode, the probability that a
//                       token is lower-cased (default 1.0)
//   skip_in_inference   in inference mode nothing changes
// Option errors are InvalidArgument statuses naming the value or key.
//
// Outside inference mode each call draws one number per token from a
// generator of its own, seeded from the per-call option "random_seed" when
// given (tests, reproducible data preparation) and from the process's
// entropy otherwise.
//
// Some languages never get a converter (TG_UNKNOWN_LANGUAGE, INTERLINGUA,
// INTERLINGUE, MOLDAVIAN, the four creole groups, VOLAPUK, MANX,
// MONTENEGRIN, PAMPANGA); nor does a language value outside the language
// table: their text passes through.
//
// Read-only after Initialize; calls may run concurrently.
#ifndef NLP_PREPROC_INTERNAL_PREPROC_LOWERCASER_H_
#define NLP_PREPROC_INTERNAL_PREPROC_LOWERCASER_H_

#include <memory>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "i18n/languages/language.pb.h"
#include "nlp/preproc/internal/preproc_component.h"
#include "unicode/ucasemap.h"

namespace nlp {

class PreprocLowercaser : public PreprocComponent {
 public:
  // Lower-cases UTF-8 text for one language's locale.
  class LowerCaseConverter {
   public:
    explicit LowerCaseConverter(i18n::languages::Language language);
    ~LowerCaseConverter();
    LowerCaseConverter(const LowerCaseConverter&) = delete;
    LowerCaseConverter& operator=(const LowerCaseConverter&) = delete;

    // The lower-cased text, which may be longer or shorter.
    // InvalidArgument "casemap is nullptr" when ICU refused the locale.
    absl::StatusOr<std::string> ToLower(absl::string_view text) const;

   private:
    UCaseMap* casemap_ = nullptr;
  };

  absl::Status Initialize(const std::string& options) override;
  absl::Status Tokenize(
      const ExtendedPreprocOptions& options,
      const std::vector<TokenizableSegment*>& segments) const override;

  // Builds one slot per language value: empty for the never-lowered
  // languages and, when `activate_languages` names some, for the others.
  absl::Status InitializeCaseConverters(absl::string_view activate_languages);

 private:
  float proportion_train_ = 1.0f;
  bool skip_in_inference_ = false;
  std::vector<std::unique_ptr<LowerCaseConverter>> case_converters_;
};

}  // namespace nlp

#endif  // NLP_PREPROC_INTERNAL_PREPROC_LOWERCASER_H_
