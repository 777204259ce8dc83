// Korean is written with spaces between word units, but particles and verb
// endings attach to the word before them. The translation delivers them as
// tokens of their own; this rule set decides token by token where a space
// stays, by a list of particles and endings and a few punctuation rules.
// It replaces the whole base pipeline with its own spacing pass: no reload,
// casing, character mapping, de-hyphenation or finishing step runs, so
// Korean keeps straight quotes, ASCII punctuation and letter case as
// delivered.

#ifndef NLP_POSTPROC_LEGACY_KOREAN_POSTPROCESSING_H_
#define NLP_POSTPROC_LEGACY_KOREAN_POSTPROCESSING_H_

#include <set>
#include <string>

#include "nlp/postproc/legacy/postproc_component.h"
#include "nlp/postproc/legacy/postprocessing.h"

namespace nlp {
namespace legacy_postproc {

// The particle list: entries separated by line feeds.
extern const char kKoreanParticles[];

class KoreanPostProcessor : public BasePostProcessor {
 public:
  explicit KoreanPostProcessor(const Language& language);
  ~KoreanPostProcessor() override;

  // SetSpace only; always OK.
  absl::Status PostProcess(const Language& language,
                           absl::string_view source_text,
                           bool is_partial_sentence, bool is_title_or_headline,
                           PreProcText* text) const override;
  // SetSpaceUnit on every unit, with an apostrophe and a double-quote count
  // that carry over from unit to unit.
  void SetSpace(PreProcText* text) const override;
  // Particles, closing punctuation, commas and semicolons attach to the
  // word before them; the word after an ASCII quote, an opening quotation
  // mark, an opening bracket or a hyphen attaches to it; a closing ASCII
  // quote attaches on both sides.
  void SetSpaceUnit(TextUnit* unit, int* apostrophe_count,
                    int* quote_count) const override;

 private:
  const std::set<std::string, std::less<>> particles_;
};

}  // namespace legacy_postproc
}  // namespace nlp

namespace nlp {

// The component "KoreanPostprocessor": one KoreanPostProcessor for the language
// of its option "language".
class KoreanPostprocessor
    : public RuleSetComponent<legacy_postproc::KoreanPostProcessor> {};

}  // namespace nlp

#endif  // NLP_POSTPROC_LEGACY_KOREAN_POSTPROCESSING_H_
