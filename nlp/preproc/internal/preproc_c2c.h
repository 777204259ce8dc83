// "PreprocC2C": converts the text of every token between Simplified and
// Traditional Chinese characters in one fixed direction (C2CConverter with
// its default implementation). Each token is converted by itself, so a
// pair of characters split across two tokens converts character by
// character. Runs in tokenize mode; meta and context tokens (markup
// inserted by components, with an empty raw text) are left as they are.
//
// Options (':'-separated):
//   direction           "SC2TC" or "TC2SC" (exact case), required
//   activate_languages  comma-separated language codes or names; a segment
//                       in another language is left as it is (empty, the
//                       default: every language)
// Option errors are InvalidArgument statuses.
//
// Read-only after Initialize; calls may run concurrently.
#ifndef NLP_PREPROC_INTERNAL_PREPROC_C2C_H_
#define NLP_PREPROC_INTERNAL_PREPROC_C2C_H_

#include <memory>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "i18n/cjk/c2c/c2c_converter.h"
#include "nlp/preproc/internal/preproc_component.h"
#include "nlp/preproc/internal/preproc_utilities.h"

namespace nlp {

class PreprocC2C : public PreprocComponent {
 public:
  absl::Status Initialize(const std::string& options) override;
  absl::Status Tokenize(
      const ExtendedPreprocOptions& options,
      const std::vector<TokenizableSegment*>& segments) const override;

 private:
  PreprocUtilities::LanguageSet activated_languages_;
  // 0 until given.
  int direction_ = 0;
  std::unique_ptr<C2CConverter> converter_;
};

}  // namespace nlp

#endif  // NLP_PREPROC_INTERNAL_PREPROC_C2C_H_
