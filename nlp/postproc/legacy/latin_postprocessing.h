// The rule set of every target language without a script-specific one
// (English, the other Latin, Cyrillic, Greek and Hebrew alphabets and all
// the rest). On top of the base pipeline it
//  - reloads the text from the token texts before anything else
//    (RemoveSuffixes);
//  - title-cases the first word of every sentence when the source sentence
//    itself does not start with a lower-case letter (SelectiveTrueCase);
//  - writes Romanian s and t with comma below instead of cedilla
//    (MapCharactersInToken);
//  - glues English "n't" to the word before it (MergeContractions).
//
// TitleCase, a title-casing pass over raw token texts, is kept beside it;
// no rule set runs it.

#ifndef NLP_POSTPROC_LEGACY_LATIN_POSTPROCESSING_H_
#define NLP_POSTPROC_LEGACY_LATIN_POSTPROCESSING_H_

#include <string>

#include "absl/container/flat_hash_set.h"
#include "absl/strings/string_view.h"
#include "nlp/postproc/legacy/postproc_component.h"
#include "nlp/postproc/legacy/postprocessing.h"

namespace nlp {
namespace legacy_postproc {

// The word a translation carries for the end of a byline, and what it
// becomes in the output.
inline constexpr absl::string_view kInternalBylineEndToken = "#--#";
inline constexpr absl::string_view kTrueBylineEndToken = "--";

class LatinPostProcessor : public BasePostProcessor {
 public:
  explicit LatinPostProcessor(const Language& language);
  ~LatinPostProcessor() override;

  // Reloads the text from the texts of its tokens: every token is made
  // afresh (raw text equal to text, a space before), empty tokens
  // disappear and a text holding a space becomes several tokens.
  void RemoveSuffixes(PreProcText* text) const override;
  // Unless `is_partial_sentence`, and when the source does not start with a
  // lower-case letter, title-cases the first word of every unit and the
  // first word after ".", "!", "?" and the byline marker (single
  // punctuation characters do not count as words). Replaces the byline
  // marker by its output form in any case, and reloads the text.
  void SelectiveTrueCase(absl::string_view source_text,
                         bool is_partial_sentence, bool is_title_or_headline,
                         PreProcText* text) const override;
  void SelectiveTitleCase(absl::string_view source_text,
                          bool is_partial_sentence, bool is_title_or_headline,
                          PreProcText* text) const override;
  // Romanian only: U+015F, U+015E, U+0163, U+0162 to U+0219, U+0218,
  // U+021B, U+021A.
  void MapCharactersInToken(const Language& language,
                            std::string* text) const override;
  void MergeCompoundParts(Language language, PreProcText* text) const override;
  // English only: a token "n't" (in any ASCII case) after one of "do",
  // "ca", "wo", "is", ... glues to it.
  void MergeContractions(Language language, PreProcText* text) const override;
};

// Title-cases the raw texts of a text: the first and last word of a unit
// and every word between them that is not a minor word ("a", "of", "the",
// ...). Words without letters are left alone, and so are words with an
// upper-case ASCII letter after another letter ("iPhone").
class TitleCase {
 public:
  TitleCase();

  bool Process(PreProcText* text) const;
  bool ProcessTextUnit(TextUnit* unit) const;
  // 0: no letter; 1: a minor word; 2: another word; 3: a word with an
  // inner upper-case ASCII letter.
  int DetermineTokenClass(const std::string& word) const;
  // Whether the text is exactly one ASCII upper-case letter.
  bool IsUpperChar(const char* text, int length) const;

 private:
  absl::flat_hash_set<std::string> minor_words_;
};

}  // namespace legacy_postproc
}  // namespace nlp

namespace nlp {

// The component "LatinPostprocessor": one LatinPostProcessor for the language
// of its option "language".
class LatinPostprocessor
    : public RuleSetComponent<legacy_postproc::LatinPostProcessor> {};

}  // namespace nlp

#endif  // NLP_POSTPROC_LEGACY_LATIN_POSTPROCESSING_H_
