// The base class of every preprocessing step the extended preprocessor can
// run. A component is created by type name (registry group
// "nlp::PreprocComponent"), receives its parsed spec from the factory, is
// initialised once with the spec's options (reserved keys removed) and
// then serves calls until the factory that owns it goes.
//
// Its mode decides which entry point the preprocessor calls and in which
// phase: split < tokenize < annotate; PREPROC_ARBITRARY runs in whatever
// phase the to-do has reached (and then must implement every entry point
// it can be called through). A component is constructed in tokenize mode
// and sets its mode in Initialize; the mode is fixed afterwards.
//
// Registering a component class (in its namespace, library linked whole):
//   REGISTER_NLP_COMPONENT(PreprocComponent, PreprocAddPeriod);
//
// Entry points are const: a component that keeps state across calls guards
// it. Counters are guarded by the component's own mutex.
#ifndef NLP_PREPROC_INTERNAL_PREPROC_COMPONENT_H_
#define NLP_PREPROC_INTERNAL_PREPROC_COMPONENT_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "absl/base/thread_annotations.h"
#include "absl/container/flat_hash_map.h"
#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "absl/synchronization/mutex.h"
#include "nlp/common/internal/nlp_component_registrar.h"
#include "nlp/common/segment.pb.h"
#include "nlp/components/component_spec.h"
#include "nlp/preproc/internal/extended_preproc_options.h"
#include "nlp/preproc/internal/preproc_segment.h"

namespace nlp {

enum PreprocComponentProcessMode {
  PREPROC_SPLIT = 0,
  PREPROC_TOKENIZE = 1,
  PREPROC_ANNOTATE = 2,
  PREPROC_ARBITRARY = 3,
};

class PreprocComponent : public RegistrableNLPComponent {
 public:
  static constexpr const char* kGroupName = "nlp::PreprocComponent";

  PreprocComponent() = default;
  ~PreprocComponent() override = default;
  PreprocComponent(const PreprocComponent&) = delete;
  PreprocComponent& operator=(const PreprocComponent&) = delete;

  // Parses the component's options and sets its mode; OK by default. Option
  // errors are InvalidArgument statuses naming the key or value in quotes.
  virtual absl::Status Initialize(const std::string& options);

  // The entry points of the three phases. The defaults stop the process: a
  // component run in a mode it does not implement is a programming error.
  virtual absl::Status Split(const ExtendedPreprocOptions& options,
                             SplittableSegment* segment) const;
  virtual absl::Status Tokenize(
      const ExtendedPreprocOptions& options,
      const std::vector<TokenizableSegment*>& segments) const;
  virtual absl::Status Annotate(
      const ExtendedPreprocOptions& options,
      const std::vector<AnnotatableSegment*>& segments) const;
  // Does nothing by default.
  virtual void Lookup(
      const ExtendedPreprocOptions& options,
      const std::vector<Segment>& segments,
      std::map<std::string, std::vector<std::string>>* served) const;
  // Stops the process by default (only components that use a client
  // implement it).
  virtual void CacheServedPairs(
      const std::map<std::string, std::vector<std::string>>& served) const;

  PreprocComponentProcessMode GetMode() const { return mode_; }
  void SetMode(PreprocComponentProcessMode mode) { mode_ = mode; }
  // The mode of a mode word ("split", "tokenize", "annotate", "arbitrary"
  // or the enumerator names, any case); an unknown word stops the process.
  // Components reading the mode from a package's spec use ParseMode and
  // return its status instead.
  void SetMode(absl::string_view text);
  // InvalidArgument "Unknown mode '<text>'" for an unknown word.
  static absl::StatusOr<PreprocComponentProcessMode> ParseMode(
      absl::string_view text);
  // The enumerator name; empty (logged) for a value outside the four.
  std::string GetModeName() const;
  static std::string ModeName(PreprocComponentProcessMode mode);
  // Whether the mode is PREPROC_ARBITRARY or one of `modes`.
  bool IsInModes(const std::vector<PreprocComponentProcessMode>& modes) const;

  // Type name, short name and the reserved "client_name" of the spec; a
  // component without a spec stops the process.
  std::string GetName() const;
  std::string GetShortName() const;
  std::string GetClientName() const;

  // Counter keys are the short name, "-" and the counter name.
  void IncrementCounter(absl::string_view name) { IncrementCounterBy(name, 1); }
  void IncrementCounterBy(absl::string_view name, uint64_t n);
  // Adds every counter into `counters` (when given) and empties them.
  void ClearCounters(std::map<std::string, uint64_t>* counters);

  // Given by the factory before Initialize.
  void SetSpec(std::unique_ptr<ComponentWorkerSpec> spec) {
    spec_ = std::move(spec);
  }
  const ComponentWorkerSpec* spec() const { return spec_.get(); }

 private:
  PreprocComponentProcessMode mode_ = PREPROC_TOKENIZE;
  std::unique_ptr<ComponentWorkerSpec> spec_;
  absl::Mutex counter_lock_;
  absl::flat_hash_map<std::string, uint64_t> counters_
      ABSL_GUARDED_BY(counter_lock_);
};

}  // namespace nlp

#endif  // NLP_PREPROC_INTERNAL_PREPROC_COMPONENT_H_
