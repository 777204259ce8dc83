/*
 * Decides where sentences end in text whose chunks are separated by spaces, and regroups text
 * units accordingly. Break walks the input units in order and puts each adjacent pair with a
 * letter of the breaker's set to ShouldBeBroken, which joins the token texts, replaces invalid
 * characters by spaces and hands both chunks to ShouldBeBrokenValid for the rule named in the
 * strategy. ShouldAddPeriodAfter is asked separately, once a unit is known to close a sentence.
 * The letter set is the one member, and is not changed after construction.
 */
#include "nlp/preproc/internal/thai_sentence_breaker.h"

#include <unicode/uniset.h>

#include "absl/strings/match.h"
#include "glog/logging.h"
#include "i18n/utf8/encoding_utils.h"
#include "i18n/utf8/utf8_conversion.h"
#include "util/utf8/unilib.h"

namespace {

// Thai letters and the Lao, Khmer and Myanmar scripts, built once; each
// breaker holds its own frozen copy.
const icu::UnicodeSet& BreakerLetters() {
  // Allocated once and never deleted, so the set stays usable while other static objects are being
  // destroyed.
  static const icu::UnicodeSet* const letters = [] {
    // The clone must be thawed: a frozen set ignores addAll, and the three scripts would be
    // missing without an error.
    icu::UnicodeSet* set = i18n_utils::ThaiLetter()->icu_set().cloneAsThawed();
    for (const char* pattern : {"[:Lao:]", "[:Khmer:]", "[:Myanmar:]"}) {
      UErrorCode status = U_ZERO_ERROR;
      icu::UnicodeSet script(icu::UnicodeString(pattern, -1, US_INV), status);
      CHECK(U_SUCCESS(status)) << pattern << ": " << u_errorName(status);
      set->addAll(script);
    }
    set->freeze();
    return set;
  }();
  return *letters;
}

// A copy in which every character that is not interchange-valid (and every
// byte of an ill-formed sequence) is a space.
std::string InterchangeValidCopy(absl::string_view text) {
  std::string copy(text);
  utf8_conversion::CoerceToInterchangeValid(&copy[0], copy.size(), ' ');
  return copy;
}

// The text itself when it is all interchange-valid, else that copy (made
// in *copy).
absl::string_view InterchangeValid(absl::string_view text, std::string* copy) {
  // The span is the length of the valid prefix, so it equals the size just when nothing needs
  // replacing; an empty text passes as 0 == 0.
  if (UniLib::SpanInterchangeValid(text.data(), text.size()) ==
      static_cast<int>(text.size())) {
    return text;
  }
  *copy = InterchangeValidCopy(text);
  // The returned view points into *copy, so the caller must keep that string alive and unchanged
  // while using the view.
  return *copy;
}

// The last character of the text, or -1 for an empty text.
char32 LastChar(absl::string_view text) {
  // The value -1 lies in none of the ranges tested below, so an empty text ends in no mark of any
  // kind.
  if (text.empty()) return -1;
  char32 c;
  // The strict decoder expects well-formed UTF-8, which is why ShouldBeBroken and
  // ShouldAddPeriodAfter coerce their text first.
  UniLib::DecodeStrictBackward(text.data(), text.size(), &c);
  return c;
}

bool IsSentenceEndChar(char32 c) {
  return c == '.' || c == '!' || c == ';' || c == '?';
}

}  // namespace

ThaiSentenceBreaker::ThaiSentenceBreaker()
    : letters_(std::make_unique<i18n_utils::UnicodeSet>(BreakerLetters())) {}

ThaiSentenceBreaker::~ThaiSentenceBreaker() = default;

bool ThaiSentenceBreaker::IsShort(absl::string_view text) const {
  // Counts characters (the bytes that are no continuation bytes) up to 13.
  int characters = 0;
  for (char c : text) {
    // The lead byte of the 13th character ends the loop, so a long text is not read through:
    // twelve Thai letters (36 bytes) are short, a thirteenth makes the answer false.
    if (!UniLib::IsTrailByte(c) && ++characters == 13) return false;
  }
  return true;
}

bool ThaiSentenceBreaker::IsParen(absl::string_view text) const {
  // Looking at one byte is enough: the brackets are ASCII, and no byte of a multi-byte character
  // is below 0x80.
  if (text.empty()) return false;
  switch (text[0]) {
    case '(': case ')': case '[': case ']': case '{': case '}':
      return true;
    default:
      return false;
  }
}

bool ThaiSentenceBreaker::EndsWithSentenceEnd(absl::string_view text) const {
  return IsSentenceEndChar(LastChar(text));
}

bool ThaiSentenceBreaker::EndsWithPunctuation(absl::string_view text) const {
  // The four sentence-end marks fall into these ranges too, so callers that mean other punctuation
  // must also test EndsWithSentenceEnd.
  const char32 c = LastChar(text);
  return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || c == 0x5B ||
         (c >= 0x5D && c <= 0x60) || (c >= 0x7B && c <= 0x7E) ||
         (c >= 0xA1 && c <= 0xBF) || c == 0xD7 || c == 0xF7 ||
         (c >= 0x2018 && c <= 0x201F) || (c >= 0x2039 && c <= 0x203A);
}

bool ThaiSentenceBreaker::EndsWithPeriod(absl::string_view text) const {
  return LastChar(text) == '.';
}

bool ThaiSentenceBreaker::HasStrategy(absl::string_view name,
                                      absl::string_view strategy) const {
  // A substring match lets one text carry a boundary rule and an option, as
  // "noneshort_add_periods" does.
  return absl::StrContains(strategy, name);
}

bool ThaiSentenceBreaker::ContainsApplicableLetter(
    absl::string_view text) const {
  // SpanNot gives the bytes before the first letter of the set; reaching the full size means there
  // is none, as for an empty text (0 < 0 is false).
  return letters_->SpanNot(text.data(), text.size()) <
         static_cast<int>(text.size());
}

bool ThaiSentenceBreaker::ShouldBeBroken(absl::string_view left,
                                         absl::string_view right,
                                         absl::string_view strategy) const {
  // Declared ahead of the call because the views passed on may point into these strings.
  std::string left_copy, right_copy;
  return ShouldBeBrokenValid(InterchangeValid(left, &left_copy),
                             InterchangeValid(right, &right_copy), strategy);
}

bool ThaiSentenceBreaker::ShouldBeBrokenValid(absl::string_view left,
                                              absl::string_view right,
                                              absl::string_view strategy) const {
  // Precedes the strategy test, so an empty chunk gives false even with an unknown strategy.
  if (left.empty() || right.empty()) return false;
  const bool short_left = IsShort(left);
  const bool short_right = IsShort(right);
  const bool paren_right = IsParen(right);
  const bool end_left = EndsWithSentenceEnd(left);
  const bool punct_left = EndsWithPunctuation(left);
  const bool period_left = EndsWithPeriod(left);
  bool result;
  // Tested first, so a strategy naming both rules follows this one.
  if (HasStrategy("noneshort", strategy)) {
    if (short_left || short_right) {
      // A 5-character left chunk ending in "." gives false, the same chunk ending in "?" gives
      // true, and a long one ending in "." gives true before a short right chunk.
      result = end_left && !(short_left && period_left);
    } else {
      result = end_left || !punct_left;
    }
  } else if (HasStrategy("after25ng", strategy)) {
    // Any bracket on the right, opening or closing, forbids the break, even after a full stop.
    if ((punct_left && !end_left) || paren_right) {
      result = false;
    } else {
      // The closing mark counts: eight letters alone give false, eight letters and "." make 9 and
      // give true. The length of the right chunk plays no part.
      result = EncodingUtils::UTF8StrLen(left) > 8;
    }
  } else {
    // Does not return, so result is set whenever the end is reached. "add_periods" alone names no
    // boundary rule and stops here too.
    LOG(FATAL) << "Unrecognized Thai reordering strategy: " << strategy;
  }
  return result;
}

bool ThaiSentenceBreaker::ShouldBeBroken(const TextUnit& left,
                                         const TextUnit& right,
                                         absl::string_view strategy) const {
  return ShouldBeBroken(left.GetString("", ""), right.GetString("", ""),
                        strategy);
}

bool ThaiSentenceBreaker::ShouldAddPeriodAfter(
    const TextUnit& unit, absl::string_view strategy) const {
  if (!HasStrategy("add_periods", strategy)) return false;
  const std::string text = unit.GetString("", "");
  if (text.empty()) return false;
  // An invalid last character becomes a space in the copy and so ends no sentence: a full stop is
  // added after it.
  return !EndsWithSentenceEnd(InterchangeValidCopy(text));
}

void ThaiSentenceBreaker::Break(const PreProcText& input,
                                absl::string_view strategy, bool merge,
                                PreProcText* output) const {
  // Clearing comes before any reading, so input and output must be different objects; otherwise
  // the input would be lost.
  output->Clear();
  TextUnit* current = nullptr;
  for (int i = 0; i < input.NUnits(); ++i) {
    const TextUnit& unit = *input.GetUnit(i);
    bool start_new = i == 0;
    if (i > 0) {
      const TextUnit& previous = *input.GetUnit(i - 1);
      // Stays true without merge, and for pairs in which neither unit has a letter of the set; the
      // boundary rule is not consulted for them.
      bool do_break = true;
      if (merge) {
        if (ContainsApplicableLetter(previous.GetString("", "")) ||
            ContainsApplicableLetter(unit.GetString("", ""))) {
          // Compares input units, not the sentence gathered so far: with "noneshort", three joined
          // units of 6 characters still count as short each. An empty unit beside one with such
          // letters is joined.
          do_break = ShouldBeBroken(previous, unit, strategy);
        }
      }
      if (do_break) {
        VLOG(2) << "Break.";
        // Must come before current moves on: the full stop belongs to the sentence just finished,
        // whose last tokens came from previous.
        if (ShouldAddPeriodAfter(previous, strategy)) current->AppendToken(".");
        start_new = true;
      } else {
        VLOG(2) << "No break.";
      }
    }
    if (start_new) current = output->AppendNewUnit();
    for (int t = 0; t < unit.NTokens(); ++t) {
      current->AppendToken(unit.GetConstToken(t)->string_.c_str());
    }
    VLOG(2) << "After finishing segment " << i;
  }
  // The loop adds full stops at breaks, and the last unit has none after it, so its full stop is
  // added here. The count test also keeps current from being used while null on empty input.
  if (input.NUnits() > 0 &&
      ShouldAddPeriodAfter(*input.GetUnit(input.NUnits() - 1), strategy)) {
    current->AppendToken(".");
  }
}
