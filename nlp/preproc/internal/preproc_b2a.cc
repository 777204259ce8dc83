/*
 * Looks up each token, lower-cased, in a map of spelling pairs and writes back the American word
 * in the token's own capitalization. Initialize picks the mode and fills the map through
 * ParseSpellingData; after that Tokenize and Annotate only read it. Both leave the segments alone
 * unless the call's language is English, and both use American to restore the case. Tokenize
 * rewrites the token text, while Annotate records surface replacements.
 */
#include "nlp/preproc/internal/preproc_b2a.h"

#include <glog/logging.h>

#include "absl/strings/ascii.h"
#include "absl/strings/numbers.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "absl/strings/str_split.h"
#include "i18n/utf8/letter_case.h"
#include "nlp/components/component_utilities.h"
#include "nlp/preproc/internal/b2a_spelling_data.h"

namespace nlp {
namespace {

// Capitalization classes.
constexpr int kAllUpper = 1;
// Both constants are compared with the result of GetCapitalizationFromUTF8String, so they have to
// agree with its return values. For any other result American returns the stored word unchanged.
constexpr int kFirstUpper = 2;

}  // namespace

absl::Status PreprocB2A::ParseSpellingData(absl::string_view data,
                                           PairMap* pairs) {
  for (absl::string_view line : absl::StrSplit(data, '\n', absl::SkipEmpty())) {
    // Empty lines were dropped by the split, so there is always a first character to test.
    if (line[0] == '#') continue;
    // Skipping empty fields makes a run of tabs count as one separator: "Colour\t\tColor" still
    // has two fields.
    std::vector<std::string> fields =
        absl::StrSplit(line, '\t', absl::SkipEmpty());
    if (fields.size() != 2) {
      return absl::InternalError(
          absl::StrCat("invalid b2a_spelling_data with '", fields.size(),
                       "' value(s): line='", line, "'"));
    }
    // Lower-casing comes before the insertion because lookups use lower-cased keys; it also makes
    // "Colour" and "colour" collide as duplicates.
    absl::AsciiStrToLower(&fields[0]);
    absl::AsciiStrToLower(&fields[1]);
    // emplace keeps the existing entry and reports false for a known key. Keys already in the
    // caller's map count as well, so parsing the same list twice into one map ends the process.
    if (!pairs->emplace(fields[0], fields[1]).second) {
      LOG(FATAL) << "duplicate key: " << fields[0];
    }
  }
  return absl::OkStatus();
}

absl::Status PreprocB2A::Initialize(const std::string& options) {
  SetMode(PREPROC_TOKENIZE);
  use_tokenizer_ = false;
  absl::StatusOr<ComponentUtilities::OptionList> parsed =
      ComponentUtilities::ParseOptionsWithStatus(options, ':');
  if (!parsed.ok()) return parsed.status();
  for (const auto& [key, value] : *parsed) {
    if (key == "mode") {
      const std::string mode = absl::AsciiStrToUpper(value);
      if (mode == "ANNOTATE") {
        SetMode(PREPROC_ANNOTATE);
      } else if (mode == "TOKENIZE") {
        SetMode(PREPROC_TOKENIZE);
      } else {
        return absl::InvalidArgumentError(
            absl::StrCat("unsupported mode: '", value, "'"));
      }
    } else if (key == "use_tokenizer") {
      if (!absl::SimpleAtob(value, &use_tokenizer_)) {
        return absl::InvalidArgumentError(absl::StrCat(
            "invalid boolean value '", value, "' for key '", key, "'"));
      }
    } else {
      return absl::InvalidArgumentError(
          absl::StrCat("unsupported option: '", key, "'"));
    }
  }
  // Checked after the loop so that the order of the options does not matter: use_tokenizer=true is
  // refused whether mode=annotate comes before or after it.
  if (use_tokenizer_ && GetMode() != PREPROC_TOKENIZE) {
    return absl::InvalidArgumentError(
        "`use_tokenizer` is only supported in mode TOKENIZE");
  }
  // Without this, a second Initialize would meet its own pairs again and stop on the first
  // duplicate key.
  pair_map_.clear();
  return ParseSpellingData(kB2ASpellingData, &pair_map_);
}

std::vector<std::string> PreprocB2A::GetTokenParts(const Token& token) const {
  return {token.surface()};
}

absl::optional<std::string> PreprocB2A::American(
    const std::string& part) const {
  auto it = pair_map_.find(absl::AsciiStrToLower(part));
  if (it == pair_map_.end()) return absl::nullopt;
  // A copy, so that the changes of case below do not touch the lower-case entry in the map.
  std::string american = it->second;
  // Measured on the original part, not on the lower-cased key. "COLOUR" becomes "COLOR", "Colour"
  // becomes "Color", and the mixed "ColoUr" falls through both branches as "color".
  const int capitalization = GetCapitalizationFromUTF8String(
      part.data(), static_cast<int>(part.size()));
  if (capitalization == kAllUpper) {
    absl::AsciiStrToUpper(&american);
  } else if (capitalization == kFirstUpper) {
    UTF8UpperFirstChar(&american);
  }
  return american;
}

absl::Status PreprocB2A::Tokenize(
    const ExtendedPreprocOptions& options,
    const std::vector<TokenizableSegment*>& segments) const {
  // The language belongs to the call, not to a segment, so a non-English call leaves the whole
  // list untouched.
  if (options.language != i18n::languages::ENGLISH) {
    VLOG(1) << "Ignore non-English segments";
    return absl::OkStatus();
  }
  for (TokenizableSegment* segment : segments) {
    for (int i = 0; i < segment->tokens_size(); ++i) {
      std::vector<std::string> parts = GetTokenParts(segment->tokens(i));
      bool replaced = false;
      for (std::string& part : parts) {
        absl::optional<std::string> american = American(part);
        if (!american.has_value()) continue;
        part = *std::move(american);
        replaced = true;
      }
      // Written only if some part was found, so other tokens are not set again. The parts are
      // joined without a separator and therefore have to add up to the whole token.
      if (replaced) segment->SetTokenText(i, absl::StrJoin(parts, ""));
    }
  }
  return absl::OkStatus();
}

absl::Status PreprocB2A::Annotate(
    const ExtendedPreprocOptions& options,
    const std::vector<AnnotatableSegment*>& segments) const {
  if (options.language != i18n::languages::ENGLISH) {
    VLOG(1) << "Ignore non-English segments";
    return absl::OkStatus();
  }
  for (size_t s = 0; s < segments.size(); ++s) {
    AnnotatableSegment* segment = segments[s];
    // Found only when the loop gets there, so segments before the null one have already been
    // changed when the error is returned.
    if (segment == nullptr) {
      return absl::InvalidArgumentError(
          absl::StrCat("segments contain null at index ", s));
    }
    for (int i = 0; i < segment->tokens_size(); ++i) {
      // Held as a copy taken before the first replacement, because the capitalization has to come
      // from the original word after the surface has been replaced.
      const std::string surface = segment->surface(i);
      auto it = pair_map_.find(absl::AsciiStrToLower(surface));
      if (it == pair_map_.end()) continue;
      // The stored word first, then the word in the token's
      // capitalization; the last replacement is the one that counts.
      segment->ReplaceTokenSurface(i, it->second);
      // The dereference relies on American repeating the lookup that has just succeeded above, so
      // it has a value here.
      segment->ReplaceTokenSurface(i, *American(surface));
    }
  }
  return absl::OkStatus();
}

REGISTER_NLP_COMPONENT(PreprocComponent, PreprocB2A);

}  // namespace nlp
