// The base of the per-script postprocessors: the fixed order of the steps
// that turn a translated, space-tokenized sentence into display text, and
// the default of every step: where spaces stand between tokens, the gluing
// of hyphens, whole-token replacement through a mapping table, and empty
// defaults for the steps only some scripts need.
//
// The steps work on a PreProcText in place. They change the tokens' two
// texts and their space_before_ and no_space_after_ flags and never add or
// remove a token (the selector treats a changed token count as an error).
// All operations are const and keep their per-call state on the stack, so
// one postprocessor serves any number of threads, each with its own text.

#ifndef NLP_POSTPROC_LEGACY_POSTPROCESSING_H_
#define NLP_POSTPROC_LEGACY_POSTPROCESSING_H_

#include <string>

#include "absl/status/status.h"
#include "absl/strings/string_view.h"
#include "i18n/languages/language.pb.h"
#include "nlp/postproc/internal/ascii_utf8_utils.h"
#include "nlp/preproc/internal/preproc_text.h"

namespace nlp {
namespace legacy_postproc {

using ::i18n::languages::Language;

// True when `s` is non-empty and each of its characters is a digit of
// CharClasses::IsDigit.
bool IsDigits(absl::string_view s);

// Calls fn(::Token*) for every token of every unit, in order.
template <typename Fn>
void ForEachToken(PreProcText* text, Fn fn) {
  for (int u = 0; u < text->NUnits(); ++u) {
    TextUnit* unit = text->GetUnit(u);
    for (int t = 0; t < unit->NTokens(); ++t) fn(unit->GetToken(t));
  }
}

class BasePostProcessor {
 public:
  explicit BasePostProcessor(const Language& language);
  virtual ~BasePostProcessor();
  BasePostProcessor(const BasePostProcessor&) = delete;
  BasePostProcessor& operator=(const BasePostProcessor&) = delete;

  // The pipeline, each step through its virtual slot: RemoveSuffixes,
  // SelectiveTrueCase, ApplyUnicodeMapping, MapCharacters,
  // MergeCompoundParts, SetSpace, Glue, MergeContractions, DeHyphenate,
  // Transliterate, SelectiveTitleCase, Finish (whose result is ignored).
  // Always OK.
  virtual absl::Status PostProcess(const Language& language,
                                   absl::string_view source_text,
                                   bool is_partial_sentence,
                                   bool is_title_or_headline,
                                   PreProcText* text) const;

  // Whether a token has a space before it unless a rule says otherwise
  // (true), and after an ASCII-like token (true).
  virtual bool SpacePrecedesDefault() const;
  virtual bool SpaceFollowsASCIIDefault() const;
  // For the n-th quote character of a text: a space before the odd ones,
  // after the even ones.
  virtual bool SpacePrecedesQuote(int n) const;
  virtual bool SpaceFollowsQuote(int n) const;

  // Runs SetSpaceUnit on every unit with an apostrophe and a quote count
  // shared by all units of the text.
  virtual void SetSpace(PreProcText* text) const;
  // The spacing pass over one unit: SetSpaceToken for every token, with the
  // space-follows value of a token carried as the space-precedes value of
  // the next; the unit's first token never has a space before it.
  virtual void SetSpaceUnit(TextUnit* unit, int* apostrophe_count,
                            int* quote_count) const;
  // The spacing rules for one token, deciding on its ASCII-like form (see
  // TokenIsASCIILike). Any of `previous` and `next` may be null. Returns
  // whether it decided the token's spacing; when it did not and spaces do
  // not precede by default, the pass clears the token's space_before_.
  virtual bool SetSpaceToken(bool odd_apostrophes, bool* space_precedes,
                             bool* space_follows, int* apostrophe_count,
                             int* quote_count, bool* current_ascii_like,
                             bool* previous_ascii_like,
                             std::string* current_ascii,
                             std::string* previous_ascii, ::Token* previous,
                             ::Token* current, ::Token* next) const;
  // Writes the form of the token's text that the spacing rules look at and
  // returns whether the token counts as ASCII-like. The base: the text
  // itself, always ASCII-like.
  virtual bool TokenIsASCIILike(::Token* token, std::string* ascii) const;

  // A "-" token glues its neighbours; a "--" token becomes "-".
  virtual void DeHyphenate(PreProcText* text) const;
  virtual void RemoveSuffixes(PreProcText* text) const;
  virtual void SelectiveTrueCase(absl::string_view source_text,
                                 bool is_partial_sentence,
                                 bool is_title_or_headline,
                                 PreProcText* text) const;
  virtual void SelectiveTitleCase(absl::string_view source_text,
                                  bool is_partial_sentence,
                                  bool is_title_or_headline,
                                  PreProcText* text) const;
  virtual void Glue(PreProcText* text) const;
  // Replaces every token whose normalized text is a key of the mapping
  // table by the key's value (both texts); nothing without a table.
  virtual void ApplyUnicodeMapping(PreProcText* text) const;
  virtual void MapCharactersInToken(const Language& language,
                                    std::string* text) const;
  virtual void MergeSpecialCharacters(PreProcText* text) const;
  virtual void Transliterate(PreProcText* text) const;
  virtual void MergeCompoundParts(Language language, PreProcText* text) const;
  virtual void MergeContractions(Language language, PreProcText* text) const;
  virtual bool FinishPostProcessing(::Token* token) const;
  // FinishPostProcessing on every token in order; false at the first false.
  virtual bool Finish(PreProcText* text) const;

  // MapCharactersInToken on both texts of every token.
  void MapCharacters(const Language& language, PreProcText* text) const;
  // Whether the unit has an odd number of tokens that are exactly "'".
  static bool OddNumberApostrophes(TextUnit* unit);
  const Language& GetLanguage() const { return language_; }

  // Clears the text, fills one unit with the pieces of `target_text`
  // between spaces (empty pieces dropped) and runs PostProcess.
  absl::Status PostProcessString(const Language& language,
                                 absl::string_view target_text,
                                 absl::string_view source_text,
                                 bool is_partial_sentence,
                                 bool is_title_or_headline,
                                 PreProcText* text) const;

 protected:
  // Whole-token replacement table, owned elsewhere; null unless a script's
  // postprocessor installs one.
  const ASCIIUTF8Utils::Map* unicode_map_ = nullptr;
  Language language_;
};

}  // namespace legacy_postproc
}  // namespace nlp

#endif  // NLP_POSTPROC_LEGACY_POSTPROCESSING_H_
