/*
 * Converts token text between Simplified and Traditional Chinese, in the direction fixed by
 * Initialize. Initialize resets its settings, parses the options, insists on a direction and only
 * then creates the converter that Tokenize uses. Tokenize therefore needs a successful Initialize
 * before it; it first checks the call's language and then converts token by token.
 */
#include "nlp/preproc/internal/preproc_c2c.h"

#include "absl/strings/str_cat.h"
#include "nlp/components/component_utilities.h"

namespace nlp {

absl::Status PreprocC2C::Initialize(const std::string& options) {
  SetMode(PREPROC_TOKENIZE);
  activated_languages_.clear();
  // Zero stands for "not given", and the reset makes the check after the loop work on a second
  // Initialize as well.
  direction_ = 0;
  absl::StatusOr<ComponentUtilities::OptionList> parsed =
      ComponentUtilities::ParseOptionsWithStatus(options, ':');
  if (!parsed.ok()) return parsed.status();
  for (const auto& [key, value] : *parsed) {
    if (key == "direction") {
      if (value == "SC2TC") {
        direction_ = SC2TC;
      } else if (value == "TC2SC") {
        direction_ = TC2SC;
      } else {
        return absl::InvalidArgumentError(
            "\"direction\" must be either \"SC2TC\" or \"TC2SC\"");
      }
    } else if (key == "activate_languages") {
      absl::Status status = PreprocUtilities::GetLanguagesFromString(
          value, &activated_languages_);
      if (!status.ok()) return status;
    } else {
      return absl::InvalidArgumentError(
          absl::StrCat("Unknown option \"", key, "\""));
    }
  }
  // Tested after all options are read, so direction may stand anywhere in the string;
  // activate_languages alone ends up here.
  if (direction_ == 0) {
    return absl::InvalidArgumentError("Must specify \"direction\" in argument");
  }
  converter_ = std::make_unique<C2CConverter>();
  return absl::OkStatus();
}

absl::Status PreprocC2C::Tokenize(
    const ExtendedPreprocOptions& options,
    const std::vector<TokenizableSegment*>& segments) const {
  // An empty set means no restriction, so it has to be tested first: looking up a language in it
  // would find nothing and switch the component off.
  if (!activated_languages_.empty() &&
      activated_languages_.count(options.language) == 0) {
    return absl::OkStatus();
  }
  const auto direction = static_cast<C2CDirection>(direction_);
  for (TokenizableSegment* segment : segments) {
    for (int i = 0; i < segment->tokens_size(); ++i) {
      // Inserted markup such as "<2zh>" must not be converted or given a new text.
      if (!segment->IsRegularToken(i)) continue;
      std::string text = segment->surface(i);
      // A failed conversion (an empty text) leaves the copy as it was.
      converter_->ConvertString(&text, direction);
      segment->SetTokenText(i, text);
    }
  }
  return absl::OkStatus();
}

REGISTER_NLP_COMPONENT(PreprocComponent, PreprocC2C);

}  // namespace nlp
