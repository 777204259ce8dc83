// Thai, Lao, Khmer and Burmese: the CJK spacing with a space between ASCII
// runs and native text, then the few spaces these scripts do write: around
// repetition marks, abbreviations and tokens ending in a full stop, before
// the Thai conjunction "แต่" and after the abbreviation and section marks.
// Khmer and Lao mark every other word boundary with a zero-width space.
// Burmese and Khmer also get their native full stop for ".".

#ifndef NLP_POSTPROC_LEGACY_THAI_POSTPROCESSING_H_
#define NLP_POSTPROC_LEGACY_THAI_POSTPROCESSING_H_

#include <string>
#include <unordered_set>

#include "absl/strings/string_view.h"
#include "nlp/postproc/legacy/cjk_postprocessing.h"
#include "nlp/postproc/legacy/postproc_component.h"

namespace nlp {
namespace legacy_postproc {

class ThaiPostProcessor : public CJKPostProcessor {
 public:
  explicit ThaiPostProcessor(const Language& language);
  ~ThaiPostProcessor() override;

  // Adds the spaces and zero-width spaces; always true. Tokens glued by the
  // spacing pass stay glued.
  bool Finish(PreProcText* text) const override;

  // Text of at least two bytes ending in ".", or a word with a space on
  // both sides.
  bool SpaceOffset(absl::string_view text) const;
  // A word with a space before it.
  bool SpaceBefore(absl::string_view text) const;
  // A mark with a space after it.
  bool SpaceAfter(absl::string_view text) const;

 private:
  const std::unordered_set<std::string> space_offset_words_;
  const std::unordered_set<std::string> space_before_words_;
  const std::unordered_set<std::string> space_after_words_;
};

}  // namespace legacy_postproc
}  // namespace nlp

namespace nlp {

// The component "ThaiPostprocessor": one ThaiPostProcessor for the language of
// its option "language".
class ThaiPostprocessor
    : public RuleSetComponent<legacy_postproc::ThaiPostProcessor> {};

}  // namespace nlp

#endif  // NLP_POSTPROC_LEGACY_THAI_POSTPROCESSING_H_
