// The driver of rule-based preprocessing. Built once from a comma-separated
// list of component specs (typically when a model package loads), it
// creates every listed component in a factory and then runs, per call, a
// ':'-separated to-do of component short names (or full specs) over a
// text or over ready-made segments, in three phases:
//
//   split     components cut the text of each segment into pieces;
//   tokenize  the pieces become segments (tokens at the token separators),
//             which components retokenize;
//   annotate  components add annotations.
//
// Names run in to-do order (a name listed twice runs twice); the phase
// never goes back, so all split components come first, then tokenize, then
// annotate; an arbitrary-mode component runs in the phase reached (in the
// split phase when it comes first). At the end every token's surface is
// rebuilt from its annotations (PreprocUtilities::GetRearrangedSurface).
//
// Failures: an unknown name gives ABORTED, a component out of phase order
// FAILED_PRECONDITION, a component's failing status is passed on
// unchanged. The constructors stop the process on any construction failure
// (for the program's own spec lists); Create returns the failure as a
// status (for spec lists read from a model package), and ValidateTodo lets
// a loader check a package's to-dos once at load.
//
// The preprocessor shares ownership of its factory: a private one (the
// default), the process-wide shared one, or a prepopulated one. Processing
// calls are const and take no lock of their own; component look-ups take
// the factory's reader lock.
#ifndef NLP_PREPROC_INTERNAL_EXTENDED_PREPROCESSOR_H_
#define NLP_PREPROC_INTERNAL_EXTENDED_PREPROCESSOR_H_

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "nlp/common/segment.pb.h"
#include "nlp/preproc/internal/extended_preproc_options.h"
#include "nlp/preproc/internal/preproc_component.h"
#include "nlp/preproc/internal/preproc_component_factory.h"

namespace nlp {

struct ExtendedPreprocSpec {
  // Comma-separated component specs.
  std::string preproc_spec;
  // Carried in the record; not read by the preprocessor.
  std::string extra_string1;
  std::string extra_string2;
  std::string extra_string3;
  // When set and alive, the preprocessor uses this factory as it is (and
  // `preproc_spec` must be empty).
  std::weak_ptr<PreprocComponentFactory> prepopulated_factory;
  // Carried in the record; not read by the preprocessor.
  bool extra_flag = false;
};

class ExtendedPreprocessor {
 public:
  ExtendedPreprocessor(const std::string& preproc_spec,
                       const std::string& extra_string1,
                       const std::string& extra_string2,
                       const std::string& extra_string3,
                       bool use_shared_factory, bool extra_flag);
  ExtendedPreprocessor(const ExtendedPreprocSpec& spec,
                       bool use_shared_factory);
  // As the constructor, with every failure (a malformed spec list or spec,
  // an unknown type, a failed initialisation, a short name given to two
  // specs) returned as a status.
  static absl::StatusOr<std::unique_ptr<ExtendedPreprocessor>> Create(
      const ExtendedPreprocSpec& spec, bool use_shared_factory);

  ExtendedPreprocessor(const ExtendedPreprocessor&) = delete;
  ExtendedPreprocessor& operator=(const ExtendedPreprocessor&) = delete;

  // Replaces `segments` by the segments cut from `text` (at the segment
  // separators when options.split_segments) and runs the to-do over them.
  absl::Status PreprocessUsingText(const ExtendedPreprocOptions& options,
                                   absl::string_view todo,
                                   absl::string_view text,
                                   std::vector<Segment>* segments) const;
  // Runs the to-do over the given segments.
  absl::Status PreprocessUsingSegments(const ExtendedPreprocOptions& options,
                                       absl::string_view todo,
                                       std::vector<Segment>* segments) const;

  // The to-do without the names whose component runs in `mode` (and
  // without unknown names, logged).
  std::string GetReducedTodoString(absl::string_view todo,
                                   PreprocComponentProcessMode mode) const;
  // The to-do without the names equal to an entry of the ':'-separated
  // `operations`; entries holding ".*" are RE2 patterns a name must match
  // fully (an entry that does not compile is logged and read as a name).
  std::string GetReducedTodoString(absl::string_view todo,
                                   absl::string_view operations) const;

  // OK when every name of the to-do names a component and their modes are
  // in phase order: the checks a call would make, made once in advance.
  absl::Status ValidateTodo(absl::string_view todo) const;

  // Adds the components' counters into `counters` and clears them.
  void ExtractAndClearCounters(std::map<std::string, uint64_t>* counters) const;
  // Collects no timing; leaves the map unchanged.
  void ExtractAndResetTimeStatistics(
      std::map<std::string, uint64_t>* statistics) const;

  const std::shared_ptr<PreprocComponentFactory>& factory() const {
    return factory_;
  }

 private:
  ExtendedPreprocessor() = default;
  absl::Status Init(const ExtendedPreprocSpec& spec, bool use_shared_factory);

  absl::StatusOr<PreprocComponent*> FindOperator(absl::string_view name) const;
  absl::Status RunTodo(const ExtendedPreprocOptions& options,
                       absl::string_view todo,
                       std::vector<Segment>* segments) const;

  std::shared_ptr<PreprocComponentFactory> factory_;
};

}  // namespace nlp

#endif  // NLP_PREPROC_INTERNAL_EXTENDED_PREPROCESSOR_H_
