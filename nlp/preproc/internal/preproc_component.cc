/*
 * Supplies the default behaviour of a preprocessing component: mode handling, names taken from its
 * spec, and named counters. The processing methods here end the process, so a component has to
 * override the one that belongs to its mode. Mode texts and mode names both go through one table,
 * which keeps parsing and printing in step. The counters are guarded by a mutex, while the mode is
 * a plain field with no lock around it.
 */
#include "nlp/preproc/internal/preproc_component.h"

#include <glog/logging.h>

#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"

namespace nlp {
namespace {

// Ties a mode to its two accepted spellings; ModeName prints the longer one.
struct ModeWords {
  PreprocComponentProcessMode mode;
  const char* name;
  const char* word;
};

// A mode without a row here cannot be parsed from text, and ModeName would log an error and return
// an empty string for it.
constexpr ModeWords kModeWords[] = {
    {PREPROC_SPLIT, "PREPROC_SPLIT", "split"},
    {PREPROC_TOKENIZE, "PREPROC_TOKENIZE", "tokenize"},
    {PREPROC_ANNOTATE, "PREPROC_ANNOTATE", "annotate"},
    {PREPROC_ARBITRARY, "PREPROC_ARBITRARY", "arbitrary"},
};

}  // namespace

// Accepts any option string without looking at it, so a component that wants bad options refused
// has to override this.
absl::Status PreprocComponent::Initialize(const std::string&) {
  return absl::OkStatus();
}

absl::Status PreprocComponent::Split(const ExtendedPreprocOptions&,
                                     SplittableSegment*) const {
  // The mode is checked first so that a call in the wrong mode is reported as such. Only a call in
  // the right mode reaches the fatal message about the missing implementation.
  CHECK(PREPROC_SPLIT == GetMode())
      << "PREPROC_SPLIT == GetMode() Split method should only be used in "
         "PREROC_SPLIT mode "
      << "but got " << GetModeName();
  LOG(FATAL) << "You need to provide an implementation for component "
             << GetName();
  // Not reached, as LOG(FATAL) ends the process; it gives the function a return value on paper.
  return absl::OkStatus();
}

absl::Status PreprocComponent::Tokenize(
    const ExtendedPreprocOptions&,
    const std::vector<TokenizableSegment*>&) const {
  CHECK(PREPROC_TOKENIZE == GetMode())
      << "PREPROC_TOKENIZE == GetMode() Tokenize method should only be used "
         "in PREROC_TOKENIZE mode "
      << "but got " << GetModeName();
  LOG(FATAL) << "You need to provide an implementation for component "
             << GetName();
  return absl::OkStatus();
}

absl::Status PreprocComponent::Annotate(
    const ExtendedPreprocOptions&,
    const std::vector<AnnotatableSegment*>&) const {
  CHECK(PREPROC_ANNOTATE == GetMode())
      << "PREPROC_ANNOTATE == GetMode() Annotate method should only be used "
         "in PREPROC_ANNOTATE mode "
      << "but got " << GetModeName();
  LOG(FATAL) << "You need to provide an implementation for component "
             << GetName();
  return absl::OkStatus();
}

// Does nothing by default, leaving the output map as it was, so components with nothing to look up
// need no override.
void PreprocComponent::Lookup(
    const ExtendedPreprocOptions&, const std::vector<Segment>&,
    std::map<std::string, std::vector<std::string>>*) const {}

// Fatal, unlike the empty Lookup above: served pairs that arrive at a component without an
// override would otherwise be dropped silently.
void PreprocComponent::CacheServedPairs(
    const std::map<std::string, std::vector<std::string>>&) const {
  LOG(FATAL) << "Should be implemented if a client was used";
}

absl::StatusOr<PreprocComponentProcessMode> PreprocComponent::ParseMode(
    absl::string_view text) {
  for (const ModeWords& words : kModeWords) {
    // Both spellings match in any case, so "PREPROC_SPLIT", "split" and "Split" all give the same
    // mode.
    if (absl::EqualsIgnoreCase(text, words.name) ||
        absl::EqualsIgnoreCase(text, words.word)) {
      return words.mode;
    }
  }
  return absl::InvalidArgumentError(absl::StrCat("Unknown mode '", text, "'"));
}

void PreprocComponent::SetMode(absl::string_view text) {
  absl::StatusOr<PreprocComponentProcessMode> mode = ParseMode(text);
  // An unknown text ends the process here. Callers with text that may be wrong can use ParseMode
  // first and handle its InvalidArgument status.
  if (!mode.ok()) LOG(FATAL) << mode.status().message();
  mode_ = *mode;
}

std::string PreprocComponent::ModeName(PreprocComponentProcessMode mode) {
  for (const ModeWords& words : kModeWords) {
    if (words.mode == mode) return words.name;
  }
  // Reached only by a value with no row in the table; the number is logged because there is no
  // name to show.
  LOG(ERROR) << "Unknown mode: '" << static_cast<int>(mode) << "'";
  return "";
}

std::string PreprocComponent::GetModeName() const { return ModeName(mode_); }

bool PreprocComponent::IsInModes(
    const std::vector<PreprocComponentProcessMode>& modes) const {
  // A component in arbitrary mode belongs to every set of modes, even an empty list.
  if (mode_ == PREPROC_ARBITRARY) return true;
  for (PreprocComponentProcessMode mode : modes) {
    if (mode == mode_) return true;
  }
  return false;
}

std::string PreprocComponent::GetName() const {
  // The names come from the spec, so it has to be set before any of these getters is called; a
  // missing one stops the process.
  CHECK(spec_ != nullptr) << "spec_ != nullptr";
  return spec_->GetName();
}

std::string PreprocComponent::GetShortName() const {
  CHECK(spec_ != nullptr) << "spec_ != nullptr";
  return spec_->GetShortName();
}

std::string PreprocComponent::GetClientName() const {
  CHECK(spec_ != nullptr) << "spec_ != nullptr";
  return spec_->GetReservedValue(ComponentBaseSpec::kClientName);
}

void PreprocComponent::IncrementCounterBy(absl::string_view name, uint64_t n) {
  // The short name keeps counters of different components apart once they are merged: "hits" from
  // a component called "b2a" is stored as "b2a-hits". The key is built before the lock is taken,
  // so the lock covers just the map update.
  const std::string key = absl::StrCat(GetShortName(), "-", name);
  absl::MutexLock lock(&counter_lock_);
  // A counter seen for the first time starts at zero, since operator[] value-initialises the new
  // entry.
  counters_[key] += n;
}

void PreprocComponent::ClearCounters(
    std::map<std::string, uint64_t>* counters) {
  // Held across both the copying and the clearing, so an increment from another thread falls
  // either wholly before or wholly after and is not lost in between.
  absl::MutexLock lock(&counter_lock_);
  // The values are added to what the caller's map already holds: 3 there and 4 here make 7, which
  // lets one map collect several components. With a null map the counts are simply discarded.
  if (counters != nullptr) {
    for (const auto& counter : counters_) {
      (*counters)[counter.first] += counter.second;
    }
  }
  counters_.clear();
}

}  // namespace nlp
