/*
 * Turns a tokenized sentence into display text by running a fixed chain of steps over one
 * PreProcText, each step seeing what the earlier ones left. Most of the work is the spacing pass:
 * SetSpace holds the quote counters, SetSpaceUnit hands each token's space-after decision to its
 * right neighbour, and SetSpaceToken picks the rule. Table replacement runs before that pass, so
 * the rules see the replaced text, while DeHyphenate runs after it and overrides its flags. The
 * steps with empty bodies do nothing until a subclass overrides them.
 */
#include "nlp/postproc/legacy/postprocessing.h"

#include <cctype>
#include <vector>

#include "absl/strings/match.h"
#include "absl/strings/str_split.h"
#include "glog/logging.h"
#include "i18n/utf8/encoding_utils.h"
#include "i18n/utf8/letter_case.h"
#include "nlp/postproc/internal/char_classes.h"
#include "nlp/preproc/internal/unicode_normalizer.h"
#include "util/logging/user_text.h"

namespace nlp {
namespace legacy_postproc {
namespace {

void LogStep(const char* step, const PreProcText& text) {
  // The whole text is rendered only when this logging is on, so the many calls in PostProcess cost
  // little otherwise.
  if (VLOG_USER_TEXT_IS_ON) {
    VLOG_USER_TEXT << "BasePostProcessor::PostProcess() " << step
                   << text.GetRawString(" ", "\n");
  }
}

}  // namespace

bool IsDigits(absl::string_view s) {
  // Without this check the loop would accept an empty string, and an empty token beside "/" would
  // pass for a number.
  if (s.empty()) return false;
  std::vector<char32> code_points;
  EncodingUtils::DecodeUTF8(s, &code_points);
  for (char32 c : code_points) {
    if (!CharClasses::IsDigit(c)) return false;
  }
  return true;
}

BasePostProcessor::BasePostProcessor(const Language& language)
    : language_(language) {}

BasePostProcessor::~BasePostProcessor() = default;

absl::Status BasePostProcessor::PostProcess(const Language& language,
                                            absl::string_view source_text,
                                            bool is_partial_sentence,
                                            bool is_title_or_headline,
                                            PreProcText* text) const {
  LogStep("Input: ", *text);
  RemoveSuffixes(text);
  LogStep("After RemoveSuffixes(): ", *text);
  SelectiveTrueCase(source_text, is_partial_sentence, is_title_or_headline,
                    text);
  LogStep("After SelectiveTrueCase(): ", *text);
  ApplyUnicodeMapping(text);
  LogStep("After ApplyUnicodeMapping(): ", *text);
  // Has no log line of its own; its effect first shows in the entry after MergeCompoundParts.
  MapCharacters(language, text);
  MergeCompoundParts(language, text);
  LogStep("After MergeCompoundParts(): ", *text);
  // Has to come before DeHyphenate, because it writes space_before_ on every token and would put
  // back the spaces that a hyphen removes.
  SetSpace(text);
  LogStep("After SetSpace(): ", *text);
  Glue(text);
  LogStep("After Glue(): ", *text);
  MergeContractions(language, text);
  LogStep("After MergeContractions(): ", *text);
  DeHyphenate(text);
  LogStep("After DeHyphenate(): ", *text);
  Transliterate(text);
  LogStep("After Transliterate(): ", *text);
  SelectiveTitleCase(source_text, is_partial_sentence, is_title_or_headline,
                     text);
  LogStep("After SelectiveTitleCase(): ", *text);
  Finish(text);
  LogStep("After Finish(): ", *text);
  return absl::OkStatus();
}

bool BasePostProcessor::SpacePrecedesDefault() const { return true; }

bool BasePostProcessor::SpaceFollowsASCIIDefault() const { return true; }

bool BasePostProcessor::SpacePrecedesQuote(int n) const {
  // Quotes are numbered from 1, so odd ones open and even ones close: the first has its space
  // before it, the second after it.
  return n > 0 && n % 2 == 1;
}

bool BasePostProcessor::SpaceFollowsQuote(int n) const { return n % 2 == 0; }

void BasePostProcessor::SetSpace(PreProcText* text) const {
  // Declared outside the loop so that a quote opened in one unit can be closed in a later one.
  int apostrophe_count = 0;
  int quote_count = 0;
  for (int u = 0; u < text->NUnits(); ++u) {
    SetSpaceUnit(text->GetUnit(u), &apostrophe_count, &quote_count);
  }
}

void BasePostProcessor::SetSpaceUnit(TextUnit* unit, int* apostrophe_count,
                                     int* quote_count) const {
  // Needs the whole unit, so it is settled before any token is spaced.
  const bool odd = OddNumberApostrophes(unit);
  bool precedes = SpacePrecedesDefault();
  std::string previous_ascii;
  bool previous_ascii_like = true;
  for (int i = 0; i < unit->NTokens(); ++i) {
    ::Token* previous;
    ::Token* current;
    ::Token* next;
    unit->GetTokenContext(i, &previous, &current, &next);
    // Reset for each token; a rule that says nothing about the space after its token leaves this
    // default.
    bool follows = SpaceFollowsASCIIDefault();
    std::string current_ascii;
    bool current_ascii_like = TokenIsASCIILike(current, &current_ascii);
    const bool decided =
        SetSpaceToken(odd, &precedes, &follows, apostrophe_count, quote_count,
                      &current_ascii_like, &previous_ascii_like, &current_ascii,
                      &previous_ascii, previous, current, next);
    // The base SetSpaceToken always decides, so this matters only for an override that returns
    // false.
    if (!decided && !SpacePrecedesDefault()) current->space_before_ = false;
    // Both sides of a gap must agree: when "(" forbids a space after itself, the next token starts
    // with precedes false.
    precedes = follows;
    previous_ascii_like = current_ascii_like;
    previous_ascii = std::move(current_ascii);
  }
  // Done after the loop, because SetSpaceToken writes the flag for the first token too.
  if (unit->NTokens() > 0) unit->GetToken(0)->space_before_ = false;
}

bool BasePostProcessor::SetSpaceToken(
    bool odd_apostrophes, bool* space_precedes, bool* space_follows,
    int* apostrophe_count, int* quote_count, bool* /*current_ascii_like*/,
    bool* /*previous_ascii_like*/, std::string* current_ascii,
    std::string* /*previous_ascii*/, ::Token* previous, ::Token* current,
    ::Token* next) const {
  const std::string& s = *current_ascii;
  // Counts a quote character and spaces it by the parity of its count.
  const auto quote = [&](int* count) {
    // Counts before asking, so the first quote is number 1.
    ++*count;
    *space_precedes = SpacePrecedesQuote(*count);
    *space_follows = SpaceFollowsQuote(*count);
  };

  const size_t n = s.size();
  // Byte length of the first character; comparing it with n tells one character from several, also
  // for non-ASCII text. An empty form is never measured.
  const size_t w = n == 0 ? 0 : UTF8FirstLetterNumBytes(s.c_str());
  if (n == 0) {
    *space_follows = SpaceFollowsASCIIDefault();
  } else if (n > w) {
    // More than one character.
    const char c = s[0];
    // Suffixes such as "'s" join the word before them, while "'90" keeps its space. The cast is
    // needed because std::isdigit is undefined for negative char values.
    if (c == '\'' && !std::isdigit(static_cast<unsigned char>(s[1]))) {
      *space_precedes = false;
    }
    if (n == w + 1 && s[w] == '\'' && c != '\'') {
      // A one-character word and an apostrophe ("l'") glues to the next.
      *space_follows = false;
    }
  } else if (s == "/") {
    // Only a slash between two numbers is closed up, "1 / 2" to "1/2"; elsewhere it is spaced like
    // a word.
    if (previous != nullptr && next != nullptr && IsDigits(previous->string_) &&
        IsDigits(next->string_)) {
      // The previous token has already had its turn, so its flag must be set from here.
      previous->no_space_after_ = true;
      *space_precedes = false;
      *space_follows = false;
    }
  } else if (s == "'") {
    // An odd count means one apostrophe has no partner. The possessive is left uncounted, so in "'
    // dogs ' bone '" the outer two are still numbers 1 and 2 and pair up as quotes.
    if (previous != nullptr && odd_apostrophes &&
        language_ == i18n::languages::ENGLISH &&
        absl::EndsWith(previous->string_, "s")) {
      // The possessive "dogs' bone".
      *space_precedes = false;
      *space_follows = true;
    } else if (next != nullptr && language_ == i18n::languages::AFRIKAANS &&
               next->string_ == "n") {
      // Afrikaans "'n".
      *space_precedes = true;
      *space_follows = false;
    } else {
      quote(apostrophe_count);
    }
  } else if (CharClasses::IsOpenQuote(s) || CharClasses::IsCloseQuote(s)) {
    // The token is longer than the form the rules look at, so it is more than a bare quote; it
    // gets default spacing and leaves the count alone. In the base the two are equal, so only an
    // override of TokenIsASCIILike can lead here.
    if (current->string_.size() > w) {
      *space_precedes = SpacePrecedesDefault();
      *space_follows = SpaceFollowsASCIIDefault();
    } else {
      quote(quote_count);
    }
  } else if (CharClasses::IsEndSentencePunctuation(s) ||
             CharClasses::IsCloseExpressionPunctuation(s) ||
             CharClasses::IsClosePunctuation(s) ||
             CharClasses::IsTrailingSentencePunctuation(s) || s == "%" ||
             s == "," || s == ":" || s == ";") {
    *space_precedes = false;
    *space_follows = true;
  } else if (CharClasses::IsStartSentencePunctuation(s) ||
             CharClasses::IsOpenExpressionPunctuation(s) ||
             CharClasses::IsOpenPunctuation(s) ||
             CharClasses::IsLeadingSentencePunctuation(s)) {
    *space_follows = false;
  } else {
    *space_follows = SpaceFollowsASCIIDefault();
  }

  current->space_before_ = *space_precedes;
  // The flag is only ever set here, never cleared, so one set by an earlier step survives.
  if (!*space_follows) current->no_space_after_ = true;
  return true;
}

bool BasePostProcessor::TokenIsASCIILike(::Token* token,
                                         std::string* ascii) const {
  *ascii = token->string_;
  return true;
}

void BasePostProcessor::DeHyphenate(PreProcText* text) const {
  for (int u = 0; u < text->NUnits(); ++u) {
    TextUnit* unit = text->GetUnit(u);
    for (int i = 0; i < unit->NTokens(); ++i) {
      ::Token* token = unit->GetToken(i);
      if (token->string_ == "-") {
        // Clears the flags on both sides of the gap, so "a - b" becomes "a-b".
        token->space_before_ = false;
        token->no_space_after_ = true;
        // A hyphen at the end of a unit has no neighbour to change.
        if (i + 1 < unit->NTokens()) {
          unit->GetToken(i + 1)->space_before_ = false;
        }
      } else if (token->string_ == "--") {
        // The new "-" is not glued in this pass, as the first branch was already passed over: "a
        // -- b" becomes "a - b". Running the step a second time would glue it.
        token->SetString("-");
        token->SetRawString("-");
      }
    }
  }
}

void BasePostProcessor::RemoveSuffixes(PreProcText*) const {}

void BasePostProcessor::SelectiveTrueCase(absl::string_view, bool, bool,
                                          PreProcText*) const {}

void BasePostProcessor::SelectiveTitleCase(absl::string_view, bool, bool,
                                           PreProcText*) const {}

void BasePostProcessor::Glue(PreProcText*) const {}

void BasePostProcessor::ApplyUnicodeMapping(PreProcText* text) const {
  if (unicode_map_ == nullptr || unicode_map_->empty()) return;
  ForEachToken(text, [this](::Token* token) {
    // Only the lookup key is normalized; a token without an entry keeps its text as it was.
    const auto it =
        unicode_map_->find(UnicodeNormalizer::NormalizeString(token->string_));
    if (it != unicode_map_->end()) {
      token->SetString(it->second);
      token->SetRawString(it->second);
    }
  });
}

void BasePostProcessor::MapCharactersInToken(const Language&,
                                             std::string*) const {}

void BasePostProcessor::MergeSpecialCharacters(PreProcText*) const {}

void BasePostProcessor::Transliterate(PreProcText*) const {}

void BasePostProcessor::MergeCompoundParts(Language, PreProcText*) const {}

void BasePostProcessor::MergeContractions(Language, PreProcText*) const {}

bool BasePostProcessor::FinishPostProcessing(::Token*) const { return true; }

bool BasePostProcessor::Finish(PreProcText* text) const {
  for (int u = 0; u < text->NUnits(); ++u) {
    TextUnit* unit = text->GetUnit(u);
    for (int t = 0; t < unit->NTokens(); ++t) {
      // Stops at the first refusal, leaving the later tokens unvisited.
      if (!FinishPostProcessing(unit->GetToken(t))) return false;
    }
  }
  return true;
}

void BasePostProcessor::MapCharacters(const Language& language,
                                      PreProcText* text) const {
  // The two texts of a token can differ, so each is mapped from its own value instead of copying
  // one result to both.
  ForEachToken(text, [this, &language](::Token* token) {
    std::string mapped = token->string_;
    MapCharactersInToken(language, &mapped);
    token->SetString(mapped);
    mapped = token->raw_string_;
    MapCharactersInToken(language, &mapped);
    token->SetRawString(mapped);
  });
}

bool BasePostProcessor::OddNumberApostrophes(TextUnit* unit) {
  int count = 0;
  for (int t = 0; t < unit->NTokens(); ++t) {
    // Adds 1 for a token that is exactly "'"; an apostrophe inside a word such as "it's" does not
    // count.
    count += unit->GetToken(t)->string_ == "'";
  }
  return count % 2 == 1;
}

absl::Status BasePostProcessor::PostProcessString(const Language& language,
                                                  absl::string_view target_text,
                                                  absl::string_view source_text,
                                                  bool is_partial_sentence,
                                                  bool is_title_or_headline,
                                                  PreProcText* text) const {
  text->Clear();
  // All pieces go into this single unit, since the text is split at spaces only. An empty target
  // leaves the unit without tokens, which the spacing pass allows for.
  TextUnit* unit = text->AppendNewUnit();
  for (absl::string_view piece :
       absl::StrSplit(target_text, ' ', absl::SkipEmpty())) {
    // A string_view piece is not null-terminated, so it is copied first; the temporary lives until
    // the call returns.
    unit->AppendToken(std::string(piece).c_str());
  }
  return PostProcess(language, source_text, is_partial_sentence,
                     is_title_or_headline, text);
}

}  // namespace legacy_postproc
}  // namespace nlp
