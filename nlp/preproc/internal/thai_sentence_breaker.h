// ThaiSentenceBreaker: Thai, Lao, Khmer and Myanmar text marks sentence ends
// with spaces rather than punctuation, so a space is a candidate boundary
// whose fate depends on the lengths of the two chunks it separates and on
// how the left chunk ends.
//
// A strategy text names the rule by substrings: "noneshort" or "after25ng"
// select the boundary rule, "add_periods" asks for a full stop after each
// unit that does not end a sentence. An unrecognized boundary rule is a
// programming error that stops the process.
//
// Created on the stack for each use; the operations are const and keep no
// state between calls.

#ifndef NLP_PREPROC_INTERNAL_THAI_SENTENCE_BREAKER_H_
#define NLP_PREPROC_INTERNAL_THAI_SENTENCE_BREAKER_H_

#include <memory>
#include <string>

#include "absl/strings/string_view.h"
#include "i18n/utils/unicode_set.h"
#include "nlp/preproc/internal/preproc_text.h"

class ThaiSentenceBreaker {
 public:
  // Builds the breaker's set: the Thai letters plus the Lao, Khmer and
  // Myanmar scripts.
  ThaiSentenceBreaker();
  virtual ~ThaiSentenceBreaker();
  ThaiSentenceBreaker(const ThaiSentenceBreaker&) = delete;
  ThaiSentenceBreaker& operator=(const ThaiSentenceBreaker&) = delete;

  // Rebuilds the units of `input` into sentence units in `output` (cleared
  // first): with `merge`, consecutive units are joined unless a sentence
  // ends between them; without, every input unit gives one output unit.
  // Tokens are copied from their text alone (both texts equal to it, a
  // space before, the other flags false).
  virtual void Break(const PreProcText& input, absl::string_view strategy,
                     bool merge, PreProcText* output) const;

  // Whether a sentence ends at the space between the two chunks (read as
  // their interchange-valid copies).
  virtual bool ShouldBeBroken(absl::string_view left, absl::string_view right,
                              absl::string_view strategy) const;
  // The same for chunks that are all interchange-valid, read in place.
  bool ShouldBeBrokenValid(absl::string_view left, absl::string_view right,
                           absl::string_view strategy) const;
  // The same on the units' token texts joined without separator.
  virtual bool ShouldBeBroken(const TextUnit& left, const TextUnit& right,
                              absl::string_view strategy) const;
  // With "add_periods": whether a full stop should follow the unit because
  // its text does not end a sentence.
  virtual bool ShouldAddPeriodAfter(const TextUnit& unit,
                                    absl::string_view strategy) const;

  // Fewer than 13 characters.
  virtual bool IsShort(absl::string_view text) const;
  // Begins with one of ( ) [ ] { }.
  virtual bool IsParen(absl::string_view text) const;
  // Ends with one of . ! ; ?
  virtual bool EndsWithSentenceEnd(absl::string_view text) const;
  // Ends with ASCII or Latin-1 punctuation or symbols (U+0021..U+002F,
  // U+003A..U+0040, U+005B, U+005D..U+0060, U+007B..U+007E, U+00A1..U+00BF,
  // U+00D7, U+00F7), curly quotes U+2018..U+201F or the single guillemets.
  virtual bool EndsWithPunctuation(absl::string_view text) const;
  // Ends with a full stop.
  virtual bool EndsWithPeriod(absl::string_view text) const;

  // Whether `strategy` holds `name`.
  bool HasStrategy(absl::string_view name, absl::string_view strategy) const;
  // Whether the text holds a character of the breaker's set.
  bool ContainsApplicableLetter(absl::string_view text) const;

 private:
  std::unique_ptr<i18n_utils::UnicodeSet> letters_;
};

#endif  // NLP_PREPROC_INTERNAL_THAI_SENTENCE_BREAKER_H_
