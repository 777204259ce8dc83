/*
 * Turns the per-call 2xx option into at most one inserted meta token, under the control of three
 * flags. Initialize resets the flags and then applies the option string, and Tokenize only reads
 * them, so changing the behaviour means initialising again. Tokenize settles its questions in a
 * fixed order: whether the call is skipped, whether a code is present, how the code is spelled,
 * and where the token goes.
 */
#include "nlp/preproc/internal/preproc_add_trg_lang_token.h"

#include <glog/logging.h>

#include "absl/strings/numbers.h"
#include "absl/strings/str_cat.h"
#include "absl/types/optional.h"
#include "nlp/common/language_names.h"
#include "nlp/components/component_utilities.h"
#include "nlp/preproc/internal/preproc_component_options.h"

namespace nlp {
namespace {

absl::Status ParseBoolOption(const std::string& value, bool* out) {
  if (!absl::SimpleAtob(value, out)) {
    return absl::InvalidArgumentError(
        absl::StrCat("Could not parse boolean '", value, "'"));
  }
  return absl::OkStatus();
}

}  // namespace

absl::Status PreprocAddTrgLangToken::Initialize(const std::string& options) {
  SetMode(PREPROC_TOKENIZE);
  // The defaults are set again here so that a second Initialize does not inherit flags from an
  // earlier option string.
  skip_in_training_ = false;
  enforce_backward_compatible_language_code_ = true;
  strict_ = false;
  absl::StatusOr<ComponentUtilities::OptionList> parsed =
      ComponentUtilities::ParseOptionsWithStatus(options, ':');
  if (!parsed.ok()) return parsed.status();
  for (const auto& [key, value] : *parsed) {
    // Starts out OK, so the branches for retired options, which only log, pass the check at the
    // end of the loop.
    absl::Status status;
    if (key == "skip_in_training") {
      status = ParseBoolOption(value, &skip_in_training_);
    } else if (key == "skip_operation") {
      LOG(WARNING)
          << "Option 'skip_operation' has been renamed 'skip_in_training'";
      status = ParseBoolOption(value, &skip_in_training_);
    } else if (key == "enforce_backward_compatible_language_code") {
      status = ParseBoolOption(value, &enforce_backward_compatible_language_code_);
    } else if (key == "strict") {
      status = ParseBoolOption(value, &strict_);
    } else if (key == "trg_lang") {
      LOG(ERROR) << "Option 'trg_lang' is deprecated and is not being "
                    "parsed.Please use ExtendedPreprocOptions.";
    } else if (key == "use_yy2xx") {
      LOG(WARNING) << "Options 'use_yy2xx' has been retired.";
    } else {
      status = absl::InvalidArgumentError(
          absl::StrCat("Unknown option \"", key, "\""));
    }
    if (!status.ok()) return status;
  }
  return absl::OkStatus();
}

absl::Status PreprocAddTrgLangToken::Tokenize(
    const ExtendedPreprocOptions& options,
    const std::vector<TokenizableSegment*>& segments) const {
  WarnIfApplyOperation(options);
  // Tested before the code is read, so a skipped call succeeds even in strict mode with no code
  // given.
  if (skip_in_training_ && !IsInferenceCall(options)) return absl::OkStatus();
  std::string code =
      options.GetOption(ExtendedPreprocOptions::k2xx).value_or("");
  // An absent option and an empty one look the same here, because value_or turns the former into
  // an empty string.
  if (code.empty()) {
    if (strict_) {
      return absl::InvalidArgumentError(
          "This component expects the 2xx key in ExtendedPreprocOptions.");
    }
    return absl::OkStatus();
  }
  if (enforce_backward_compatible_language_code_) {
    code = GetBackwardsCompatibleLanguageCode(code);
  }
  for (TokenizableSegment* segment : segments) {
    // Segments without tokens are passed over, and the return below ends the loop at the first
    // insertion. With token counts 0, 2 and 3 only the second segment changes; if no segment has
    // tokens, the call succeeds without inserting anything.
    if (segment->tokens_size() == 0) continue;
    return segment->InsertMetaToken(0, absl::StrCat("<2", code, ">"));
  }
  return absl::OkStatus();
}

REGISTER_NLP_COMPONENT(PreprocComponent, PreprocAddTrgLangToken);

}  // namespace nlp
