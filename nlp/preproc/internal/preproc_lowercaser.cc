/*
 * Lower-cases tokens through one ICU case map per language. Initialize reads the options and then
 * fills a table indexed by language value, where an empty slot means the text passes through.
 * Tokenize picks the slot for the call's language, samples tokens when the call is not for
 * inference, skips meta tokens and writes the mapped text back. Initialize must come first: before
 * it the table is empty and every language passes through. Tokenize only reads the members, and
 * its random generator is local.
 */
#include "nlp/preproc/internal/preproc_lowercaser.h"

#include <glog/logging.h>

#include <cstdint>
#include <limits>
#include <random>

#include "absl/random/random.h"
#include "absl/strings/numbers.h"
#include "absl/strings/str_cat.h"
#include "absl/types/optional.h"
#include "nlp/components/component_utilities.h"
#include "nlp/preproc/internal/preproc_component_options.h"
#include "nlp/preproc/internal/preproc_utilities.h"
#include "nlp/vesk/nlp/languages.h"

namespace nlp {
namespace {

using i18n::languages::Language;

// Takes precedence over activate_languages: naming one of these there still leaves its slot empty.
constexpr Language kNeverLowered[] = {
    i18n::languages::TG_UNKNOWN_LANGUAGE,
    i18n::languages::INTERLINGUA,
    i18n::languages::INTERLINGUE,
    i18n::languages::MOLDAVIAN,
    i18n::languages::CREOLES_AND_PIDGINS_ENGLISH_BASED,
    i18n::languages::CREOLES_AND_PIDGINS_FRENCH_BASED,
    i18n::languages::CREOLES_AND_PIDGINS_PORTUGUESE_BASED,
    i18n::languages::CREOLES_AND_PIDGINS_OTHER,
    i18n::languages::VOLAPUK,
    i18n::languages::MANX,
    i18n::languages::MONTENEGRIN,
    i18n::languages::PAMPANGA,
};

bool IsNeverLowered(Language language) {
  for (Language never : kNeverLowered) {
    if (never == language) return true;
  }
  return false;
}

}  // namespace

// A constructor cannot return a status, so a refused locale is logged and kept as a null case map.
// Initialize still succeeds, and the error surfaces when ToLower is first called.
PreprocLowercaser::LowerCaseConverter::LowerCaseConverter(Language language) {
  const std::string locale = vesk_nlp::Languages::LanguageCode(language);
  UErrorCode status = U_ZERO_ERROR;
  casemap_ = ucasemap_open(locale.c_str(), 0, &status);
  if (U_FAILURE(status)) {
    LOG(ERROR) << "No case map for '" << locale << "': " << u_errorName(status);
    if (casemap_ != nullptr) ucasemap_close(casemap_);
    casemap_ = nullptr;
  }
}

PreprocLowercaser::LowerCaseConverter::~LowerCaseConverter() {
  if (casemap_ != nullptr) ucasemap_close(casemap_);
}

absl::StatusOr<std::string> PreprocLowercaser::LowerCaseConverter::ToLower(
    absl::string_view text) const {
  if (casemap_ == nullptr) {
    return absl::InvalidArgumentError("casemap is nullptr");
  }
  if (text.empty()) return std::string();
  // ICU takes lengths as int32_t; without this check the cast below could turn a larger size into
  // a wrong or negative length.
  if (text.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    return absl::InvalidArgumentError("text too long to lower-case");
  }
  const int32_t length = static_cast<int32_t>(text.size());
  // The first attempt assumes the result fits the input's byte length. Under English rules "İzmir"
  // grows from 6 bytes to 7, because the 2-byte İ becomes i plus a 2-byte combining dot, and takes
  // the retry below.
  std::string out(text.size(), '\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t needed = ucasemap_utf8ToLower(casemap_, &out[0], length,
                                        text.data(), length, &status);
  // On overflow ICU still returns the full length needed, so one retry is enough. The status has
  // to be reset first, since ICU functions return at once when handed a failure.
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    out.resize(needed);
    status = U_ZERO_ERROR;
    needed = ucasemap_utf8ToLower(casemap_, &out[0], needed, text.data(),
                                  length, &status);
  }
  if (U_FAILURE(status)) {
    return absl::InternalError(
        absl::StrCat("Lower-casing failed: ", u_errorName(status)));
  }
  // Cuts off unused bytes when the text shrinks: Turkish "İzmir" goes from 6 bytes to 5.
  out.resize(needed);
  return out;
}

// Restores the defaults before parsing, so a repeated call does not inherit earlier values. The
// language list is only remembered in the loop and resolved after it, once every option has been
// accepted.
absl::Status PreprocLowercaser::Initialize(const std::string& options) {
  SetMode(PREPROC_TOKENIZE);
  proportion_train_ = 1.0f;
  skip_in_inference_ = false;
  std::string activate_languages;
  absl::StatusOr<ComponentUtilities::OptionList> parsed =
      ComponentUtilities::ParseOptionsWithStatus(options, ':');
  if (!parsed.ok()) return parsed.status();
  for (const auto& [key, value] : *parsed) {
    if (key == "activate_languages") {
      activate_languages = value;
    } else if (key == "proportion_train") {
      if (!absl::SimpleAtof(value, &proportion_train_)) {
        return absl::InvalidArgumentError(
            absl::StrCat("Could not parse float value '", value, "'"));
      }
    } else if (key == "skip_in_inference") {
      if (!absl::SimpleAtob(value, &skip_in_inference_)) {
        return absl::InvalidArgumentError(
            absl::StrCat("Could not parse boolean value '", value, "'"));
      }
    } else {
      return absl::InvalidArgumentError(
          absl::StrCat("Unknown option \"", key, "\""));
    }
  }
  return InitializeCaseConverters(activate_languages);
}

absl::Status PreprocLowercaser::InitializeCaseConverters(
    absl::string_view activate_languages) {
  PreprocUtilities::LanguageSet activated;
  absl::Status status =
      PreprocUtilities::GetLanguagesFromString(activate_languages, &activated);
  if (!status.ok()) return status;
  case_converters_.clear();
  // Pushes a slot for each value, empty or not, so that a language's number is its index. Skipping
  // one would shift all later languages onto the wrong converter.
  for (int value = 0; value < i18n::languages::NUM_LANGUAGES; ++value) {
    const auto language = static_cast<Language>(value);
    if (IsNeverLowered(language) ||
        (!activated.empty() && activated.count(language) == 0)) {
      case_converters_.push_back(nullptr);
    } else {
      case_converters_.push_back(
          std::make_unique<LowerCaseConverter>(language));
    }
  }
  return absl::OkStatus();
}

absl::Status PreprocLowercaser::Tokenize(
    const ExtendedPreprocOptions& options,
    const std::vector<TokenizableSegment*>& segments) const {
  const bool inference = IsInferenceCall(options);
  if (inference && skip_in_inference_) return absl::OkStatus();
  // A value outside the language table has no converter either.
  const int language = static_cast<int>(options.language);
  // The range test must come before the lookup, as the language value is supplied by the caller.
  if (language < 0 || language >= static_cast<int>(case_converters_.size()) ||
      case_converters_[language] == nullptr) {
    return absl::OkStatus();
  }
  const LowerCaseConverter& converter = *case_converters_[language];

  std::mt19937_64 generator;
  if (!inference) {
    const absl::optional<std::string> seed_text =
        options.GetOption(ExtendedPreprocOptions::kRandomSeed);
    uint64_t seed;
    // A given seed is parsed even when proportion_train is 1, and a malformed one fails the call
    // before any token has changed.
    if (seed_text.has_value()) {
      if (!absl::SimpleAtoi(*seed_text, &seed)) {
        return absl::InvalidArgumentError(absl::StrCat(
            "Could not parse random_seed value '", *seed_text, "'"));
      }
    } else {
      absl::BitGen entropy;
      seed = absl::Uniform<uint64_t>(entropy);
    }
    generator.seed(seed);
  }
  for (TokenizableSegment* segment : segments) {
    for (int i = 0; i < segment->tokens_size(); ++i) {
      // Draws lie in [0, 1), so a proportion of 1 accepts every token and 0 none. The draw comes
      // before the meta check: a meta token uses up a number too, which ties each draw to the
      // token's position across all segments. Inference calls draw nothing.
      if (!inference &&
          !(absl::Uniform(absl::IntervalClosedOpen, generator, 0.0, 1.0) <
            proportion_train_)) {
        continue;
      }
      if (PreprocUtilities::IsMetaToken(segment->tokens(i))) continue;
      absl::StatusOr<std::string> lowered =
          converter.ToLower(segment->raw(i));
      // An error ends the call midway; tokens handled earlier keep their lower-cased text.
      if (!lowered.ok()) return lowered.status();
      segment->SetTokenText(i, *lowered);
    }
  }
  return absl::OkStatus();
}

REGISTER_NLP_COMPONENT(PreprocComponent, PreprocLowercaser);

}  // namespace nlp
