// Feature functions of the sort-reordering model over parser states whose
// transition state is a SortState:
//
//   "sort-input"                 locator (parser): the argument-th upcoming
//                                token of the sort input buffer
//   "span-rightmost"             locator: the last token of the focus's chain
//   "precedes", "follows"        locators: the chain neighbours of the focus
//   "has-swapped-while-sorting"  whether a swap moved the focus token
//   "hashed-word"                Hash32 of the word modulo the task
//                                parameter "hashed_word_dimension"
//   "no-quendle-tag"             the id of the token's tag in the task
//                                input "tag-map" (N tags; N unlisted,
//                                N + 1 outside)
//   "approx-map-cluster"         the word's cluster in the approximate map
//                                of the task input "approx-map-clusters"
//                                (M values; M unknown, M + 1 outside)
//
// Model data reaches Init through the task context; data that cannot be
// used (a missing input, an unreadable tag map or approximate map, a
// dimension below 1) fails Init with a logged error, which leaves the model
// invalid instead of stopping the process.
//
// Example: stack(0).span-rightmost.follows.no-quendle-tag.

#ifndef NLP_BRELL_COMPONENTS_REORDERING_SORT_MOBILE_REORDERING_PARSER_FEATURES_H_
#define NLP_BRELL_COMPONENTS_REORDERING_SORT_MOBILE_REORDERING_PARSER_FEATURES_H_

#include <cstdint>
#include <memory>
#include <string>

#include "absl/container/flat_hash_map.h"
#include "nlp/approx_map/approx_map.h"
#include "nlp/brell/components/dependencies/mobile/parser_features.h"
#include "nlp/brell/components/reordering/sort/mobile/sort_state.h"

namespace nlp_brell {
namespace mobile {

// Registers the eight features, in the order listed above (later calls do
// nothing).
void RegisterReorderingFeatureFunctions();

// The parser state's SortState, or null (after an error line) when it has
// none.
const SortState* SortStateOf(const ParserState& state);

class SortInputFeatureLocator
    : public FeatureAddFocusLocator<SortInputFeatureLocator, ParserState, int> {
 public:
  BRELL_DEFINE_REGISTRATION_METHOD("sort-input", SortInputFeatureLocator);

  int GetFocus(const WorkspaceSet& workspaces, const ParserState& state) const;
};

class SpanRightmostFeatureLocator
    : public FeatureLocator<SpanRightmostFeatureLocator, ParserState, int> {
 public:
  BRELL_DEFINE_REGISTRATION_METHOD("span-rightmost",
                                   SpanRightmostFeatureLocator);

  int UpdateFocus(const WorkspaceSet& workspaces, const ParserState& state,
                  int focus) const;
};

class PrecedesFeatureLocator
    : public FeatureLocator<PrecedesFeatureLocator, ParserState, int> {
 public:
  BRELL_DEFINE_REGISTRATION_METHOD("precedes", PrecedesFeatureLocator);

  int UpdateFocus(const WorkspaceSet& workspaces, const ParserState& state,
                  int focus) const;
};

class FollowsFeatureLocator
    : public FeatureLocator<FollowsFeatureLocator, ParserState, int> {
 public:
  BRELL_DEFINE_REGISTRATION_METHOD("follows", FollowsFeatureLocator);

  int UpdateFocus(const WorkspaceSet& workspaces, const ParserState& state,
                  int focus) const;
};

class HasSwappedWhileSortingFeatureFunction
    : public ParserIndexFeatureFunction {
 public:
  BRELL_DEFINE_REGISTRATION_METHOD("has-swapped-while-sorting",
                                   HasSwappedWhileSortingFeatureFunction);

  bool Init(TaskContext* context) override;
  FeatureValue Compute(const WorkspaceSet& workspaces, const ParserState& state,
                       int focus) const override;
};

class ParserHashedWordFeatureFunction : public ParserIndexFeatureFunction {
 public:
  BRELL_DEFINE_REGISTRATION_METHOD("hashed-word",
                                   ParserHashedWordFeatureFunction);

  bool Init(TaskContext* context) override;
  FeatureValue Compute(const WorkspaceSet& workspaces, const ParserState& state,
                       int focus) const override;

 private:
  int32_t dimension_ = 0;
};

class ParserTagFeatureFunction : public ParserIndexFeatureFunction {
 public:
  BRELL_DEFINE_REGISTRATION_METHOD("no-quendle-tag", ParserTagFeatureFunction);

  bool Init(TaskContext* context) override;
  FeatureValue Compute(const WorkspaceSet& workspaces, const ParserState& state,
                       int focus) const override;

 private:
  absl::flat_hash_map<std::string, int32_t> tag_to_id_;
  int32_t unknown_value_ = 0;
  int32_t outside_value_ = 0;
};

class ApproxMapClusterFeatureFunction : public ParserIndexFeatureFunction {
 public:
  BRELL_DEFINE_REGISTRATION_METHOD("approx-map-cluster",
                                   ApproxMapClusterFeatureFunction);

  bool Init(TaskContext* context) override;
  // A stored cluster outside [0, M) counts as unknown (M): the embedding
  // has no row for it.
  FeatureValue Compute(const WorkspaceSet& workspaces, const ParserState& state,
                       int focus) const override;

 private:
  std::unique_ptr<nlp::ApproxMap> map_;
  int64_t num_values_ = 0;
};

}  // namespace mobile
}  // namespace nlp_brell

#endif  // NLP_BRELL_COMPONENTS_REORDERING_SORT_MOBILE_REORDERING_PARSER_FEATURES_H_
