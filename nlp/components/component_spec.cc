/*
 * Turns a component spec text into separate parts and writes them back as one canonical text.
 * Parse() is the single way in: the constructor runs it and stops the process on a bad status,
 * while Validate() runs it on a throwaway object and returns the status. Reserved options end up
 * in a sorted map, the others in options_ and its parsed twin option_list_, which have to agree.
 * The iteration, itinerary positions and flags are derived from the map last, and the worker,
 * client and service queries at the end read those results or the map itself.
 */
#include "nlp/components/component_spec.h"

#include <glog/logging.h>

#include "absl/strings/ascii.h"
#include "absl/strings/numbers.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_split.h"

namespace nlp {
namespace {

// Leading white space skipped, then the run of ASCII letters and digits:
// "1", "y", "Y", "yes", "true" mean true, "0", "n", "N", "no", "false" mean
// false (the words in any case); anything else, an empty value included,
// means true.
bool ReadBool(absl::string_view value) {
  // For " false" start becomes 1; for "false!" the word ends before the '!', so both read as
  // "false".
  size_t start = 0;
  while (start < value.size() && absl::ascii_isspace(value[start])) ++start;
  size_t end = start;
  while (end < value.size() && absl::ascii_isalnum(value[end])) ++end;
  const std::string word =
      absl::AsciiStrToLower(value.substr(start, end - start));
  // Only the false words are tested, so a bare key, whose value is empty, switches its flag on.
  // The whole run must match: "false1" is true.
  if (word == "0" || word == "n" || word == "no" || word == "false") {
    return false;
  }
  return true;
}

// Empty elements take no position: "x::T" gives x at 0 and T at 1. The views point into the
// argument's text, which must outlive them.
std::vector<absl::string_view> ItineraryElements(absl::string_view value) {
  return absl::StrSplit(value, ':', absl::SkipEmpty());
}

}  // namespace

// Before C++17 a static constexpr member that is bound to a reference needs a definition outside
// the class; from C++17 on these lines are redundant but allowed.
constexpr char ComponentBaseSpec::kVorrinUser[];
constexpr char ComponentBaseSpec::kCell[];
constexpr char ComponentBaseSpec::kClientName[];
constexpr char ComponentBaseSpec::kJobname[];
constexpr char ComponentBaseSpec::kIteration[];
constexpr char ComponentBaseSpec::kItinerary[];
constexpr char ComponentBaseSpec::kIsFinalItinerary[];
constexpr char ComponentBaseSpec::kIsSequential[];
constexpr char ComponentBaseSpec::kServiceId[];
constexpr char ComponentBaseSpec::kServiceName[];
constexpr char ComponentBaseSpec::kServiceName1[];
constexpr char ComponentBaseSpec::kServiceName2[];
constexpr char ComponentBaseSpec::kServiceName3[];
constexpr char ComponentBaseSpec::kServiceName4[];
constexpr char ComponentBaseSpec::kServiceName5[];
constexpr char ComponentClientSpec::kServiceNone[];

const std::set<std::string>& ComponentBaseSpec::reserved_keys() {
  // The set is reached through a pointer, so no destructor runs at exit and the reference stays
  // usable during shutdown.
  static const std::set<std::string>* const kKeys =
      new std::set<std::string>{kVorrinUser,    kCell,          kClientName,
                                kJobname,       kIteration,     kItinerary,
                                kIsFinalItinerary, kIsSequential, kServiceId,
                                kServiceName,   kServiceName1,  kServiceName2,
                                kServiceName3,  kServiceName4,  kServiceName5};
  return *kKeys;
}

ComponentBaseSpec::ComponentBaseSpec(absl::string_view spec) {
  const absl::Status status = Parse(spec);
  if (!status.ok()) LOG(FATAL) << status.message();
}

absl::Status ComponentBaseSpec::Validate(absl::string_view spec) {
  // The Unparsed tag selects the constructor that skips parsing, so bad text comes back as a
  // status and never reaches LOG(FATAL).
  ComponentBaseSpec scratch{Unparsed()};
  return scratch.Parse(spec);
}

// Expects a fresh object, as nothing is cleared first. On an error the members filled so far stay
// set, so a caller must drop the object or stop.
absl::Status ComponentBaseSpec::Parse(absl::string_view spec) {
  const size_t colon = spec.find(':');
  const absl::string_view head = spec.substr(0, colon);
  const absl::string_view option_text =
      colon == absl::string_view::npos ? absl::string_view()
                                       : spec.substr(colon + 1);
  // Only the first '/' splits: "A/b/c" gives the name "A" and the short name "b/c".
  const size_t slash = head.find('/');
  name_ = std::string(head.substr(0, slash));
  short_name_ = slash == absl::string_view::npos
                    ? std::string()
                    : std::string(head.substr(slash + 1));
  // "Type" gets the id "Type/", with the slash kept, while an empty head leaves the id empty.
  if (!name_.empty() || !short_name_.empty()) {
    id_ = absl::StrCat(name_, "/", short_name_);
  }

  // The option text is scanned once with a status; after that the
  // rewriting functions cannot fail on it.
  absl::StatusOr<ComponentUtilities::OptionList> all =
      ComponentUtilities::ParseOptionsWithStatus(option_text, ':');
  if (!all.ok()) return all.status();

  // The first key set names what to keep, the second what to drop. This call keeps the reserved
  // keys; the one for options_ swaps the sets.
  const std::string reserved_text = ComponentUtilities::ReduceOptionsString(
      option_text, ':', reserved_keys(), {});
  absl::StatusOr<ComponentUtilities::OptionList> reserved =
      ComponentUtilities::ParseOptionsWithStatus(reserved_text, ':');
  if (!reserved.ok()) return reserved.status();
  for (auto& option : *reserved) reserved_[option.first] = option.second;

  options_ = ComponentUtilities::ReduceOptionsString(option_text, ':', {},
                                                     reserved_keys());
  // The list is parsed from the rewritten text, not from the input, so that it matches options_.
  absl::StatusOr<ComponentUtilities::OptionList> options =
      ComponentUtilities::ParseOptionsWithStatus(options_, ':');
  if (!options.ok()) return options.status();
  option_list_ = *std::move(options);

  // Needs the names, the id and reserved_ in place: itinerary elements are compared with the
  // names, and the error message calls GetSpec().
  absl::Status status = ParseReservedOptionsWithStatus();
  if (!status.ok()) return status;
  spec_ = GetSpec();
  return absl::OkStatus();
}

std::string ComponentBaseSpec::GetValue(absl::string_view key) const {
  static const std::string* const kEmpty = new std::string;
  return ComponentUtilities::FindOptionValue(key, option_list_, *kEmpty);
}

// Tells a bare key from an absent one; GetValue() returns an empty string for both.
bool ComponentBaseSpec::HasValue(absl::string_view key) const {
  for (const auto& option : option_list_) {
    if (option.first == key) return true;
  }
  return false;
}

std::string ComponentBaseSpec::GetReservedValue(absl::string_view key) const {
  auto it = reserved_.find(std::string(key));
  return it == reserved_.end() ? std::string() : it->second;
}

bool ComponentBaseSpec::HasReservedValue(absl::string_view key) const {
  return reserved_.count(std::string(key)) != 0;
}

std::string ComponentBaseSpec::GetSpec() const {
  std::string spec = id_;
  if (!options_.empty()) absl::StrAppend(&spec, ":", options_);
  if (!reserved_.empty()) {
    std::string reserved;
    for (const auto& entry : reserved_) {
      if (!reserved.empty()) reserved.push_back(':');
      reserved.append(entry.first);
      // A bare key is written without '=', so parsing the result finds it present with an empty
      // value again.
      if (entry.second.empty()) continue;
      reserved.push_back('=');
      // Without quotes the ':' in an itinerary such as x:s would read as an option separator.
      if (ComponentUtilities::NeedsEscaping(entry.second, ':')) {
        absl::StrAppend(&reserved, "\"", entry.second, "\"");
      } else {
        reserved.append(entry.second);
      }
    }
    absl::StrAppend(&spec, ":", reserved);
  }
  return spec;
}

void ComponentBaseSpec::ReplaceValues(
    const absl::flat_hash_map<std::string, std::string>& values) {
  for (const auto& entry : values) {
    // Uses find() because operator[] would add a key the spec does not have.
    auto it = reserved_.find(entry.first);
    if (it != reserved_.end()) it->second = entry.second;
  }
  options_ =
      ComponentUtilities::SetValuesInOptionsString(options_, ':', values);
  option_list_ = ComponentUtilities::ParseOptions(options_, ':');
  // Derived fields follow the new values; an iteration that does not parse stops the process here.
  ParseReservedOptions();
  spec_ = GetSpec();
}

void ComponentBaseSpec::ReplaceValue(absl::string_view key,
                                     absl::string_view value) {
  ReplaceValues({{std::string(key), std::string(value)}});
}

void ComponentBaseSpec::ParseReservedOptions() {
  const absl::Status status = ParseReservedOptionsWithStatus();
  if (!status.ok()) LOG(FATAL) << status.message();
}

absl::Status ComponentBaseSpec::ParseReservedOptionsWithStatus() {
  auto it = reserved_.find(kIteration);
  // A bare "iteration" keeps the current number, 0 on a new object. SimpleAtoi accepts a sign and
  // surrounding white space, so " -3 " gives -3, and it rejects values outside int32.
  if (it != reserved_.end() && !it->second.empty()) {
    if (!absl::SimpleAtoi(it->second, &iteration_)) {
      return absl::InvalidArgumentError(
          absl::StrCat("Could not parse iteration '", it->second,
                       "' in spec ", GetSpec()));
    }
  }
  it = reserved_.find(kItinerary);
  if (it != reserved_.end()) {
    const std::vector<absl::string_view> elements =
        ItineraryElements(it->second);
    for (size_t i = 0; i < elements.size(); ++i) {
      // An element may use the type name, the short name or the full id. For T/s, "x:s:y:s"
      // matches at 1 and 3, giving first 1 and last 3. An empty short name cannot match, since
      // elements are never empty.
      if (elements[i] == name_ || elements[i] == short_name_ ||
          elements[i] == id_) {
        if (first_itinerary_ < 0) first_itinerary_ = static_cast<int32_t>(i);
        last_itinerary_ = static_cast<int32_t>(i);
      }
    }
  }
  it = reserved_.find(kIsFinalItinerary);
  if (it != reserved_.end()) is_final_itinerary_ = ReadBool(it->second);
  it = reserved_.find(kIsSequential);
  if (it != reserved_.end()) is_sequential_ = ReadBool(it->second);
  return absl::OkStatus();
}

// ----------------------------------------------------------------- worker

bool ComponentWorkerSpec::IsStartCondition() const {
  // Presence counts here, so is_sequential=no passes too. Without an itinerary match the position
  // is -1, which the default iteration 0 does not equal.
  return HasReservedValue(kIsSequential) &&
         iteration() == first_itinerary_position();
}

bool ComponentWorkerSpec::IsEndCondition() const {
  return HasReservedValue(kIsSequential) &&
         iteration() == last_itinerary_position();
}

bool ComponentWorkerSpec::IsFinalIteration() const {
  // Counts the whole itinerary, not just this component's places: "x::T" has two elements, so
  // iteration 1 is final. Widening to 64 bits keeps the + 1 from overflowing.
  return HasReservedValue(kIsSequential) &&
         static_cast<int64_t>(
             ItineraryElements(GetReservedValue(kItinerary)).size()) ==
             static_cast<int64_t>(iteration()) + 1;
}

// ----------------------------------------------------------------- client

const std::set<std::string>& ComponentClientSpec::service_name_suffixes() {
  // The empty suffix stands for plain service_name.
  static const std::set<std::string>* const kSuffixes =
      new std::set<std::string>{"", "1", "2", "3", "4", "5"};
  return *kSuffixes;
}

ComponentClientSpec::ComponentClientSpec(absl::string_view spec)
    : ComponentBaseSpec(spec) {
  // One real name under any suffix is enough to leave the reserved options untouched.
  for (const std::string& suffix : service_name_suffixes()) {
    const std::string value =
        GetReservedValue(absl::StrCat(kServiceName, suffix));
    if (!value.empty() && value != kServiceNone) return;
  }
  // Runs after the base constructor stored its text, so GetSpec() shows this default and
  // spec_text() does not.
  SetReservedValue(kServiceName, kServiceNone);
}

// Being a set, the result lists a service named under two keys once, sorted by name and not by
// key.
std::set<std::string> ComponentClientSpec::GetServiceNames() const {
  std::set<std::string> names;
  for (const std::string& suffix : service_name_suffixes()) {
    const std::string value =
        GetReservedValue(absl::StrCat(kServiceName, suffix));
    if (!value.empty()) names.insert(value);
  }
  return names;
}

bool ComponentClientSpec::IsSequentialClient() const {
  return HasReservedValue(kIsSequential);
}

bool ComponentClientSpec::IsStartCondition() const {
  // Compares text, not numbers: "00" or a missing iteration fails although iteration() is 0 in
  // both cases.
  return HasReservedValue(kIsSequential) &&
         GetReservedValue(kIteration) == "0";
}

bool ComponentServiceSpec::IsSequentialService() const {
  return HasReservedValue(kIsSequential);
}

}  // namespace nlp
