/*
 * Builds a new preprocessor from the spec list on every call, runs the to-do once, and returns
 * either the processed segments or the first failing status. The two runners differ only in
 * whether the input is text or ready segments.
 */
#include "nlp/preproc/internal/testing/run_components.h"

#include <memory>
#include <utility>

#include "nlp/preproc/internal/extended_preprocessor.h"

namespace nlp {
namespace testing {
namespace {

absl::StatusOr<std::unique_ptr<ExtendedPreprocessor>> Build(
    absl::string_view specs) {
  ExtendedPreprocSpec spec;
  spec.preproc_spec = std::string(specs);
  return ExtendedPreprocessor::Create(spec, /*use_shared_factory=*/false);
}

}  // namespace

absl::StatusOr<std::vector<Segment>> RunComponents(
    absl::string_view specs, absl::string_view todo, absl::string_view text,
    const ExtendedPreprocOptions& options,
    std::map<std::string, uint64_t>* counters) {
  absl::StatusOr<std::unique_ptr<ExtendedPreprocessor>> preprocessor =
      Build(specs);
  if (!preprocessor.ok()) return preprocessor.status();
  std::vector<Segment> segments;
  absl::Status status =
      (*preprocessor)->PreprocessUsingText(options, todo, text, &segments);
  if (!status.ok()) return status;
  // Counters are read only after a successful run, so on an error the caller's map is untouched.
  // The preprocessor is destroyed on return, which makes this the last chance to read them.
  if (counters != nullptr) (*preprocessor)->ExtractAndClearCounters(counters);
  return segments;
}

absl::StatusOr<std::vector<Segment>> RunComponents(
    absl::string_view specs, absl::string_view todo,
    std::vector<Segment> segments, const ExtendedPreprocOptions& options) {
  absl::StatusOr<std::unique_ptr<ExtendedPreprocessor>> preprocessor =
      Build(specs);
  if (!preprocessor.ok()) return preprocessor.status();
  // `segments` is this function's own copy and is changed in place; on failure it is dropped, and
  // no partial result reaches the caller.
  absl::Status status =
      (*preprocessor)->PreprocessUsingSegments(options, todo, &segments);
  if (!status.ok()) return status;
  return segments;
}

std::vector<std::string> Raws(const Segment& segment) {
  std::vector<std::string> out;
  // Empty texts are kept, so entry i belongs to token i.
  for (const Token& token : segment.tokens()) out.push_back(token.raw());
  return out;
}

std::vector<std::string> Surfaces(const Segment& segment) {
  std::vector<std::string> out;
  for (const Token& token : segment.tokens()) out.push_back(token.surface());
  return out;
}

}  // namespace testing
}  // namespace nlp
