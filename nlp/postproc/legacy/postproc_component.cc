/*
 * Supplies the defaults shared by postprocessing components: names read from the spec, counters
 * behind a mutex, and parsing of the language option. The spec must be set before a name is asked
 * for, and the default Postprocess asks for one to build its error message.
 */
#include "nlp/postproc/legacy/postproc_component.h"

#include "absl/status/statusor.h"
#include "absl/strings/str_cat.h"
#include "i18n/languages/language_util.h"
#include "nlp/components/component_utilities.h"

namespace nlp {

PostprocComponent::~PostprocComponent() = default;

absl::Status PostprocComponent::Initialize(const std::string&) {
  return absl::OkStatus();
}

absl::Status PostprocComponent::Postprocess(const PostprocOptions&,
                                            PreProcText*) const {
  return absl::UnimplementedError(absl::StrCat(
      "You need to provide an implementation for component ", GetName()));
}

std::string PostprocComponent::GetName() const {
  CHECK(spec_ != nullptr) << "spec_ != nullptr";
  return spec_->GetName();
}

std::string PostprocComponent::GetShortName() const {
  CHECK(spec_ != nullptr) << "spec_ != nullptr";
  return spec_->GetShortName();
}

void PostprocComponent::IncrementCounterBy(absl::string_view name,
                                           uint64_t n) const {
  absl::MutexLock lock(&counters_mutex_);
  // A name not seen before starts at zero. The counters are mutable so that const calls on several
  // threads can count.
  counters_[name] += n;
}

void PostprocComponent::ClearCounters(
    std::map<std::string, uint64_t>* counters) const {
  absl::MutexLock lock(&counters_mutex_);
  if (counters != nullptr) {
    // Counts are added to what the map already holds, so one map can sum several components. Given
    // null, the counts are dropped.
    for (const auto& [name, count] : counters_) (*counters)[name] += count;
  }
  counters_.clear();
}

absl::Status PostprocComponent::ParseLanguageOption(
    const std::string& options) {
  absl::StatusOr<ComponentUtilities::OptionList> pairs =
      ComponentUtilities::ParseOptionsWithStatus(options, ':');
  if (!pairs.ok()) return pairs.status();
  // With no pairs, the language stays as it was and the result is OK.
  for (const auto& [key, value] : *pairs) {
    if (key != "language") {
      return absl::InvalidArgumentError(
          absl::StrCat("Unknown option \"", key, "\""));
    }
    if (!i18n::languages::LanguageFromName(value, &language_)) {
      return absl::InvalidArgumentError(
          absl::StrCat("Could not parse language '", value, "'"));
    }
  }
  return absl::OkStatus();
}

}  // namespace nlp
