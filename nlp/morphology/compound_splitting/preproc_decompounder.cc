/*
 * Builds a compound splitter from an option string and uses it to record split forms for the
 * tokens of a segment. Initialize resets the settings, reads the options one by one and must end
 * with a splitter in place, because Annotate refuses to work without one. Annotate then checks the
 * per-call switch and the language before it touches a token, and records a form only where the
 * splitter changed the text. Registration runs from a static initializer and may also be called
 * directly; a once flag lets the two coexist.
 */
#include "nlp/morphology/compound_splitting/preproc_decompounder.h"

#include <glog/logging.h>

#include <mutex>

#include "absl/strings/ascii.h"
#include "absl/strings/match.h"
#include "absl/strings/numbers.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "absl/strings/str_split.h"
#include "nlp/components/component_utilities.h"
#include "nlp/morphology/compound_splitting/compound_vocabulary.pb.h"
#include "nlp/preproc/internal/preproc_utilities.h"
#include "nlp/vesk/nlp/languages.h"

namespace nlp {
namespace {

std::string LanguageNameForLog(i18n::languages::Language language) {
  const int value = static_cast<int>(language);
  // The name table covers 0 to kNumEntries - 1; a value outside it is logged as a number instead
  // of being looked up.
  if (value < 0 || value >= vesk_nlp::Languages::kNumEntries) {
    return absl::StrCat("language ", value);
  }
  return vesk_nlp::Languages::LanguageName(language);
}

}  // namespace

bool PreprocDecompounder::ParseLeadingBool(absl::string_view value) {
  value = absl::StripLeadingAsciiWhitespace(value);
  size_t length = 0;
  while (length < value.size() && absl::ascii_isalnum(value[length])) ++length;
  // The whole run is compared, not its first letter: " No" gives "No" and is false, "nope" matches
  // nothing and is true, "0.5" stops at the point, gives "0" and is false.
  const absl::string_view word = value.substr(0, length);
  return !(word == "0" || word == "n" || word == "N" ||
           absl::EqualsIgnoreCase(word, "no") ||
           absl::EqualsIgnoreCase(word, "false"));
}

absl::Status PreprocDecompounder::Initialize(const std::string& options) {
  // A repeated call starts from the defaults again, so an option absent from the new string does
  // not keep its earlier value. The null splitter is also what the check after the loop relies on.
  SetMode(PREPROC_ANNOTATE);
  use_suffix_annotations_ = false;
  all_languages_active_ = true;
  active_languages_.clear();
  splitter_.reset();

  absl::StatusOr<ComponentUtilities::OptionList> parsed =
      ComponentUtilities::ParseOptionsWithStatus(options, ':');
  if (!parsed.ok()) return parsed.status();
  for (const auto& [key, value] : *parsed) {
    if (key == "use_suffix_annotations") {
      use_suffix_annotations_ = ParseLeadingBool(value);
    } else if (key == "activate_languages") {
      // Only the single word counts as "all"; a list such as "de,ALL" goes to the language parser
      // as it is.
      all_languages_active_ = absl::EqualsIgnoreCase(value, "ALL");
      if (!all_languages_active_) {
        absl::Status status =
            PreprocUtilities::GetLanguagesFromString(value, &active_languages_);
        if (!status.ok()) return status;
      }
    } else if (key == "model_spec") {
      CompoundVocabularies vocabularies;
      // This also fails when a vocabulary lacks a required field, so an incomplete model never
      // reaches Create.
      if (!vocabularies.ParseFromString(value)) {
        return absl::InvalidArgumentError(
            "Could not parse compound vocabulary protobuf");
      }
      absl::StatusOr<std::unique_ptr<CompoundSplitter>> splitter =
          CompoundSplitter::Create(vocabularies);
      // Create refuses models that parse but contradict themselves, such as two vocabularies for
      // one language; its status is passed on unchanged.
      if (!splitter.ok()) return splitter.status();
      splitter_ = *std::move(splitter);
    } else {
      return absl::InvalidArgumentError(
          absl::StrCat("Unknown option \"", key, "\""));
    }
  }
  // Only model_spec sets the splitter, so null here means that the option was not given.
  if (splitter_ == nullptr) {
    return absl::InvalidArgumentError(
        "PreprocDecompounder needs the option model_spec");
  }
  return absl::OkStatus();
}

absl::Status PreprocDecompounder::Annotate(
    const ExtendedPreprocOptions& options,
    const std::vector<AnnotatableSegment*>& segments) const {
  if (splitter_ == nullptr) {
    return absl::FailedPreconditionError(
        "PreprocDecompounder used without a successful Initialize");
  }
  const absl::optional<std::string> use_morphology =
      options.GetOption("use_morphology");
  if (use_morphology.has_value()) {
    bool enabled = true;
    // Stricter than ParseLeadingBool: "maybe" is an error here, while there it would count as
    // true.
    if (!absl::SimpleAtob(*use_morphology, &enabled)) {
      return absl::InvalidArgumentError(
          absl::StrCat("Could not parse '", *use_morphology, "'"));
    }
    if (!enabled) {
      VLOG(1) << "Decompounding disabled via options";
      return absl::OkStatus();
    }
  }
  // The language belongs to the call and not to a segment, so one test settles it for all
  // segments. An inactive language is no error.
  if (!all_languages_active_ && active_languages_.count(options.language) == 0) {
    VLOG(1) << LanguageNameForLog(options.language)
            << " is not an activated language. Skipping this entry.";
    return absl::OkStatus();
  }
  CompoundSplitterOptions split_options;
  split_options.attach_joint_morphemes = use_suffix_annotations_;
  for (AnnotatableSegment* segment : segments) {
    for (int i = 0; i < segment->tokens_size(); ++i) {
      // The splitter rewrites its argument in place; this copy is what the result is compared
      // with.
      const std::string word = segment->surface(i);
      std::string split = word;
      splitter_->SplitAndReplace(options.language, split_options, &split);
      // The texts are compared, so a mere change of blanks also gets a record: "zu  zu" becomes
      // "zu zu".
      if (split == word) continue;
      segment->ReplaceTokenSurface(i, split);
      if (!use_suffix_annotations_) continue;
      std::vector<std::string> pieces = absl::StrSplit(split, ' ');
      // A form that changed but holds no blank has no parts to mark, so the plain record is
      // enough.
      if (pieces.size() < 2) continue;
      // Marks every piece but the last: "Bahn Hofs Tür" becomes "Bahn~~POS=TRUNC Hofs~~POS=TRUNC
      // Tür~~POS=HEADCOMP".
      for (size_t k = 0; k + 1 < pieces.size(); ++k) {
        pieces[k] += "~~POS=TRUNC";
      }
      pieces.back() += "~~POS=HEADCOMP";
      // Comes after the plain form, so a reader of the records finds the plain text first and the
      // marked one second.
      segment->ReplaceTokenSurface(i, absl::StrJoin(pieces, " "));
    }
  }
  return absl::OkStatus();
}

void RegisterPreprocDecompounder() {
  // Local to the function and constant-initialized, so the flag is ready even when another file's
  // static initializer calls in first.
  static std::once_flag once;
  std::call_once(once, [] {
    NLPComponentRegistrarImpl::RegisterComponent(
        PreprocComponent::kGroupName, "PreprocDecompounder",
        []() -> RegistrableNLPComponent* { return new PreprocDecompounder; });
  });
}

namespace {
// The comma expression is there for the call; the value true only gives the constant something to
// hold.
const bool kPreprocDecompounderRegistered =
    (RegisterPreprocDecompounder(), true);
}  // namespace

}  // namespace nlp
