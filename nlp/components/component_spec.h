// Parsed component specs: "Type/short_name:key=value:bare_key:...".
//
// The head before the first ':' is the component id, split at its first '/'
// into the type name (the class the registry creates) and the short name
// (the key under which a factory shares the instance and a to-do names it;
// further '/' belong to it). Without '/', the head is the type name and the
// short name is empty. The options follow the grammar of
// component_utilities.h with ':' as separator.
//
// Fifteen reserved keys (below) are taken out of the options and kept
// apart; the component sees only the other options (GetOptions), rewritten
// canonically: a key with an empty value keeps no '=', and a value holding
// ',', '=' or ':' gets quotes. GetSpec() rebuilds the spec: id, component
// options in their order, then reserved options in key order.
//
// Construction from text either succeeds or stops the process (an empty key
// before '=', a malformed data item, an "iteration" that is no integer).
// Text that comes from a model package is first checked with Validate(),
// which applies the same rules and returns a status instead.
//
// A spec is built once and then read-only, except through ReplaceValues;
// it has no locks.
#ifndef NLP_COMPONENTS_COMPONENT_SPEC_H_
#define NLP_COMPONENTS_COMPONENT_SPEC_H_

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "absl/container/flat_hash_map.h"
#include "absl/status/status.h"
#include "absl/strings/string_view.h"
#include "nlp/components/component_utilities.h"

namespace nlp {

class ComponentBaseSpec {
 public:
  static constexpr char kVorrinUser[] = "vorrinuser";
  static constexpr char kCell[] = "cell";
  static constexpr char kClientName[] = "client_name";
  static constexpr char kJobname[] = "jobname";
  static constexpr char kIteration[] = "iteration";
  static constexpr char kItinerary[] = "itinerary";
  static constexpr char kIsFinalItinerary[] = "is_final_itinerary";
  static constexpr char kIsSequential[] = "is_sequential";
  static constexpr char kServiceId[] = "service_id";
  static constexpr char kServiceName[] = "service_name";
  static constexpr char kServiceName1[] = "service_name1";
  static constexpr char kServiceName2[] = "service_name2";
  static constexpr char kServiceName3[] = "service_name3";
  static constexpr char kServiceName4[] = "service_name4";
  static constexpr char kServiceName5[] = "service_name5";

  // The fifteen reserved keys; built once, never freed.
  static const std::set<std::string>& reserved_keys();

  explicit ComponentBaseSpec(absl::string_view spec);
  virtual ~ComponentBaseSpec() = default;

  // Whether `spec` would construct: OK, or an InvalidArgument status with
  // the message construction would stop with.
  static absl::Status Validate(absl::string_view spec);

  std::string GetName() const { return name_; }
  std::string GetShortName() const { return short_name_; }
  // Type name + "/" + short name; empty when both are empty.
  std::string GetId() const { return id_; }
  // The component's option text, reserved keys removed.
  std::string GetOptions() const { return options_; }
  // The component's options parsed, in text order.
  const ComponentUtilities::OptionList& GetOptionList() const {
    return option_list_;
  }

  // Value of the first component option with the key (never a reserved
  // key); empty when absent.
  std::string GetValue(absl::string_view key) const;
  bool HasValue(absl::string_view key) const;
  // Reserved options; a bare reserved key is present with the empty value.
  std::string GetReservedValue(absl::string_view key) const;
  bool HasReservedValue(absl::string_view key) const;

  // The spec rebuilt from its parts.
  std::string GetSpec() const;
  // The normalized spec text, taken when the spec was built or last
  // changed by ReplaceValues.
  const std::string& spec_text() const { return spec_; }

  // Changes the values of keys the spec already has (component options or
  // reserved options); other keys are ignored.
  void ReplaceValues(
      const absl::flat_hash_map<std::string, std::string>& values);
  void ReplaceValue(absl::string_view key, absl::string_view value);

  // Reads iteration, itinerary positions and the two flags from the
  // reserved options. Nothing is reset first.
  void ParseReservedOptions();

  int32_t iteration() const { return iteration_; }
  int32_t first_itinerary_position() const { return first_itinerary_; }
  int32_t last_itinerary_position() const { return last_itinerary_; }
  bool is_sequential() const { return is_sequential_; }
  bool is_final_itinerary() const { return is_final_itinerary_; }

 protected:
  const std::map<std::string, std::string>& reserved() const {
    return reserved_;
  }
  void SetReservedValue(const std::string& key, const std::string& value) {
    reserved_[key] = value;
  }

 private:
  struct Unparsed {};
  explicit ComponentBaseSpec(Unparsed) {}
  absl::Status Parse(absl::string_view spec);
  absl::Status ParseReservedOptionsWithStatus();

  std::string spec_;
  std::string name_;
  std::string short_name_;
  std::string id_;
  std::string options_;
  ComponentUtilities::OptionList option_list_;
  std::map<std::string, std::string> reserved_;
  int32_t iteration_ = 0;
  int32_t first_itinerary_ = -1;
  int32_t last_itinerary_ = -1;
  bool is_sequential_ = false;
  bool is_final_itinerary_ = false;
};

// A component that does work (preprocessing components, universal-tokenizer
// sub-components).
class ComponentWorkerSpec : public ComponentBaseSpec {
 public:
  explicit ComponentWorkerSpec(absl::string_view spec)
      : ComponentBaseSpec(spec) {}

  // The value of "is_sequential".
  bool IsSequentialComponent() const { return is_sequential(); }
  // "is_sequential" is present and the iteration equals the first (resp.
  // last) itinerary position.
  bool IsStartCondition() const;
  bool IsEndCondition() const;
  // "is_sequential" is present and the itinerary has exactly iteration + 1
  // non-empty elements.
  bool IsFinalIteration() const;
  bool IsFinalItinerary() const { return is_final_itinerary(); }
};

// A client that looks values up in named services. A spec that names no
// service other than "NONE" gets service_name=NONE.
class ComponentClientSpec : public ComponentBaseSpec {
 public:
  static constexpr char kServiceNone[] = "NONE";
  // Suffixes of the service-name keys, in order.
  static const std::set<std::string>& service_name_suffixes();

  explicit ComponentClientSpec(absl::string_view spec);

  // The non-empty values of service_name and service_name1..5.
  std::set<std::string> GetServiceNames() const;
  // Whether "is_sequential" is present, whatever its value.
  bool IsSequentialClient() const;
  // "is_sequential" is present and the iteration is written exactly "0".
  bool IsStartCondition() const;
};

// A service.
class ComponentServiceSpec : public ComponentBaseSpec {
 public:
  explicit ComponentServiceSpec(absl::string_view spec)
      : ComponentBaseSpec(spec) {}

  // Whether "is_sequential" is present, whatever its value.
  bool IsSequentialService() const;
};

}  // namespace nlp

#endif  // NLP_COMPONENTS_COMPONENT_SPEC_H_
