// Spacing for scripts written without spaces between words (Chinese,
// Japanese and the Thai family), whose translations may still hold runs of
// Latin letters, digits and ASCII punctuation. Native tokens follow their
// predecessor without a space; among ASCII-like tokens the base rules
// apply. At the border between an ASCII run and native text there is no
// space when `attach_ascii_runs` is true (Chinese, Japanese) and a space on
// both sides of the run when it is false (Thai family), unless the base
// rules or a glued predecessor say otherwise.

#ifndef NLP_POSTPROC_LEGACY_CJK_POSTPROCESSING_H_
#define NLP_POSTPROC_LEGACY_CJK_POSTPROCESSING_H_

#include <string>

#include "nlp/postproc/legacy/postprocessing.h"

namespace nlp {
namespace legacy_postproc {

class CJKPostProcessor : public BasePostProcessor {
 public:
  CJKPostProcessor(const Language& language, bool attach_ascii_runs);
  ~CJKPostProcessor() override;

  // False: native tokens are glued to whatever precedes them.
  bool SpacePrecedesDefault() const override;
  bool SpaceFollowsASCIIDefault() const override;
  bool SetSpaceToken(bool odd_apostrophes, bool* space_precedes,
                     bool* space_follows, int* apostrophe_count,
                     int* quote_count, bool* current_ascii_like,
                     bool* previous_ascii_like, std::string* current_ascii,
                     std::string* previous_ascii, ::Token* previous,
                     ::Token* current, ::Token* next) const override;
  // ASCII text is ASCII-like; otherwise the normalized text is examined: a
  // native punctuation mark already in the form the mapping table gives it
  // is not ASCII-like, other text whose normalized form is ASCII is, and
  // so is any text that normalization changes.
  bool TokenIsASCIILike(::Token* token, std::string* ascii) const override;

 private:
  const bool attach_ascii_runs_;
};

}  // namespace legacy_postproc
}  // namespace nlp

#endif  // NLP_POSTPROC_LEGACY_CJK_POSTPROCESSING_H_
