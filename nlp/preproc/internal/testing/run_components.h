// Helpers for tests of preprocessing components: run a to-do of components
// built from a spec list over a text or over prepared segments, and read
// the tokens back.
#ifndef NLP_PREPROC_INTERNAL_TESTING_RUN_COMPONENTS_H_
#define NLP_PREPROC_INTERNAL_TESTING_RUN_COMPONENTS_H_

#include <map>
#include <string>
#include <vector>

#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "nlp/common/segment.pb.h"
#include "nlp/preproc/internal/extended_preproc_options.h"

namespace nlp {
namespace testing {

// The segments cut from `text` (at tabs) after `todo` ran over them, in a
// preprocessor built from `specs`; the components' counters are added to
// `counters` when given.
absl::StatusOr<std::vector<Segment>> RunComponents(
    absl::string_view specs, absl::string_view todo, absl::string_view text,
    const ExtendedPreprocOptions& options,
    std::map<std::string, uint64_t>* counters = nullptr);
// The same over prepared segments.
absl::StatusOr<std::vector<Segment>> RunComponents(
    absl::string_view specs, absl::string_view todo,
    std::vector<Segment> segments, const ExtendedPreprocOptions& options);

// The raw texts and the surfaces of a segment's tokens.
std::vector<std::string> Raws(const Segment& segment);
std::vector<std::string> Surfaces(const Segment& segment);

}  // namespace testing
}  // namespace nlp

#endif  // NLP_PREPROC_INTERNAL_TESTING_RUN_COMPONENTS_H_
