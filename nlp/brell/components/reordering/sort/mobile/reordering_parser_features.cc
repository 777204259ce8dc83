/*
 * Provides the features a sort-based reordering parser reads from its state. Locators pick a token
 * from the sort state's input or move along its chains, and leaf functions turn the token reached
 * into a feature value. A leaf's Init reads its parameters or model data and fixes the size of its
 * domain, and Compute relies on what Init stored. Foci outside the sentence are expected and get a
 * defined result, as does a parser state without a sort state.
 */
#include "nlp/brell/components/reordering/sort/mobile/reordering_parser_features.h"

#include <limits>
#include <mutex>
#include <vector>

#include "nlp/brell/components/common/mobile/hash32.h"
#include "nlp/brell/components/common/mobile/in_memory_model_data.h"
#include "nlp/brell/components/common/mobile/internal_logging.h"
#include "nlp/brell/components/common/mobile/term_frequency_map.h"

namespace nlp_brell {
namespace mobile {
namespace {

// Locators can hand on a negative focus or one past the end. Callers test it here before they
// index the sentence or the sort state.
bool InState(const ParserState& state, int focus) {
  return focus >= 0 && focus < state.NumTokens();
}

// Feature values are table rows: a domain must stay within int32.
constexpr int64_t kMaxDomain = std::numeric_limits<int32_t>::max();

}  // namespace

void RegisterReorderingFeatureFunctions() {
  // Registries are not synchronized: models built on several threads
  // register one after the other.
  static std::once_flag once;
  // Concurrent callers wait until the first has finished, so on return the classes are registered
  // whichever thread did it.
  std::call_once(once, [] {
    SpanRightmostFeatureLocator::RegisterClass();
    PrecedesFeatureLocator::RegisterClass();
    FollowsFeatureLocator::RegisterClass();
    HasSwappedWhileSortingFeatureFunction::RegisterClass();
    SortInputFeatureLocator::RegisterClass();
    ParserHashedWordFeatureFunction::RegisterClass();
    ParserTagFeatureFunction::RegisterClass();
    ApproxMapClusterFeatureFunction::RegisterClass();
  });
}

// Returns a pointer borrowed from the parser state, or null with a logged reason. The cast is
// checked because a parser state can carry another kind of transition state, so callers have to
// test the result.
const SortState* SortStateOf(const ParserState& state) {
  if (state.transition_state() == nullptr) {
    BRELL_LOG(ERROR) << "No transition_state set in the parser state";
    return nullptr;
  }
  const auto* sort_state =
      dynamic_cast<const SortState*>(state.transition_state());
  if (sort_state == nullptr) {
    BRELL_LOG(ERROR) << "The parser state's transition state is no SortState";
  }
  return sort_state;
}

int SortInputFeatureLocator::GetFocus(const WorkspaceSet& workspaces,
                                      const ParserState& state) const {
  (void)workspaces;
  // This locator starts from its argument, not from an earlier focus, so there is no focus to
  // check first.
  const SortState* sort_state = SortStateOf(state);
  return sort_state == nullptr ? SortState::kNullToken
                               : sort_state->Input(argument());
}

namespace {

// The token the sort state's chain `step` reaches from `focus`, or the
// null token.
int StepInChain(const ParserState& state, int focus, int (SortState::*step)(int) const) {
  // Testing the focus first also keeps SortStateOf from logging for a focus that names no token.
  if (!InState(state, focus)) return SortState::kNullToken;
  const SortState* sort_state = SortStateOf(state);
  // The step is a pointer to a member function, so the three chain locators share these checks and
  // differ only in the method they pass.
  return sort_state == nullptr ? SortState::kNullToken : (sort_state->*step)(focus);
}

}  // namespace

int SpanRightmostFeatureLocator::UpdateFocus(const WorkspaceSet& workspaces,
                                             const ParserState& state,
                                             int focus) const {
  (void)workspaces;
  return StepInChain(state, focus, &SortState::ChainTail);
}

int PrecedesFeatureLocator::UpdateFocus(const WorkspaceSet& workspaces,
                                        const ParserState& state,
                                        int focus) const {
  (void)workspaces;
  return StepInChain(state, focus, &SortState::ChainPrevious);
}

int FollowsFeatureLocator::UpdateFocus(const WorkspaceSet& workspaces,
                                       const ParserState& state,
                                       int focus) const {
  (void)workspaces;
  return StepInChain(state, focus, &SortState::ChainNext);
}

bool HasSwappedWhileSortingFeatureFunction::Init(TaskContext* context) {
  (void)context;
  // The names are in value order: Compute's 0 is FALSE and its 1 is TRUE.
  set_feature_type(new BinaryFeatureType(name(), "FALSE", "TRUE"));
  return true;
}

FeatureValue HasSwappedWhileSortingFeatureFunction::Compute(
    const WorkspaceSet& workspaces, const ParserState& state,
    int focus) const {
  (void)workspaces;
  // A missing token gives no value instead of FALSE, so it is not mistaken for a token that has
  // not been swapped.
  if (!InState(state, focus)) return kNone;
  const SortState* sort_state = SortStateOf(state);
  if (sort_state == nullptr) return kNone;
  return sort_state->Swapped(focus) ? 1 : 0;
}

bool ParserHashedWordFeatureFunction::Init(TaskContext* context) {
  // The default of 0 makes a missing parameter fail the check below; Compute divides by this
  // number, so zero must not get through.
  dimension_ = context->Get("hashed_word_dimension", 0);
  if (dimension_ < 1) {
    BRELL_LOG(ERROR) << name()
                     << ": hashed_word_dimension must be positive, not "
                     << dimension_;
    return false;
  }
  set_feature_type(new NumericFeatureType(name(), dimension_));
  return true;
}

FeatureValue ParserHashedWordFeatureFunction::Compute(
    const WorkspaceSet& workspaces, const ParserState& state,
    int focus) const {
  (void)workspaces;
  if (!InState(state, focus)) return kNone;
  const std::string& word = state.sentence()->token(focus).word();
  // The remainder is taken unsigned and so lies in 0 to dimension_ - 1: a hash of 1234 with
  // dimension 100 gives 34. The seed is part of the mapping, and changing it would send words to
  // other rows than the model's embedding expects.
  return utils::Hash32(word.data(), word.size(), 0xBEEF) %
         static_cast<uint32_t>(dimension_);
}

bool ParserTagFeatureFunction::Init(TaskContext* context) {
  const DataBlobView bytes = GetBytesForInput(context, "tag-map");
  if (bytes.is_null()) {
    BRELL_LOG(ERROR) << "Unable to find tag-map TaskInput data";
    return false;
  }
  std::vector<std::string> tags;
  if (!ReadTermsFromTermFrequencyMap(bytes.view(), &tags)) {
    BRELL_LOG(ERROR) << "Problem parsing term frequency map for tags";
    return false;
  }
  // A repeated Init starts from an empty map, without tags of an earlier list.
  tag_to_id_.clear();
  for (size_t i = 0; i < tags.size(); ++i) {
    tag_to_id_[tags[i]] = static_cast<int32_t>(i);
  }
  const int64_t n = static_cast<int64_t>(tag_to_id_.size());
  // The sum is formed in 64 bits, so it cannot overflow before it is compared.
  if (n + 2 > kMaxDomain) {
    BRELL_LOG(ERROR) << name() << ": too many tags: " << n;
    return false;
  }
  // Two extra values follow the tags. For the list NN, JJ the ids are 0 and 1, an unknown tag is
  // 2, a focus outside the sentence is 3, and the domain is 4.
  unknown_value_ = static_cast<int32_t>(n);
  outside_value_ = static_cast<int32_t>(n + 1);
  set_feature_type(new NumericFeatureType(name(), n + 2));
  return true;
}

FeatureValue ParserTagFeatureFunction::Compute(const WorkspaceSet& workspaces,
                                               const ParserState& state,
                                               int focus) const {
  (void)workspaces;
  if (!InState(state, focus)) return outside_value_;
  // The tag is read from the token itself, so tagging has to come before these features are taken.
  auto it = tag_to_id_.find(state.sentence()->token(focus).tag());
  return it == tag_to_id_.end() ? unknown_value_ : it->second;
}

bool ApproxMapClusterFeatureFunction::Init(TaskContext* context) {
  const int padding_factor = context->Get("approx_map_padding_factor", 1);
  if (padding_factor < 1) {
    BRELL_LOG(ERROR) << name()
                     << ": approx_map_padding_factor must be positive, not "
                     << padding_factor;
    return false;
  }
  const DataBlobView bytes = GetBytesForInput(context, "approx-map-clusters");
  if (bytes.is_null()) {
    BRELL_LOG(ERROR) << "Unable to find approx-map-clusters TaskInput data";
    return false;
  }
  uint64_t bytes_loaded = 0;
  map_ = nlp::ApproxMap::GetApproxMap(bytes.data(), bytes.size(),
                                      &bytes_loaded, padding_factor);
  if (map_ == nullptr) {
    BRELL_LOG(ERROR) << "Unable to load the approximate map of "
                     << "approx-map-clusters";
    return false;
  }
  const uint64_t m = map_->num_values();
  // The limit leaves room for the two extra values, and the comparison is made unsigned before the
  // count is converted.
  if (m > static_cast<uint64_t>(kMaxDomain - 2)) {
    BRELL_LOG(ERROR) << name() << ": too many clusters: " << m;
    // Drops the rejected map, so a failed Init does not leave one behind.
    map_.reset();
    return false;
  }
  num_values_ = static_cast<int64_t>(m);
  set_feature_type(new NumericFeatureType(name(), num_values_ + 2));
  return true;
}

FeatureValue ApproxMapClusterFeatureFunction::Compute(
    const WorkspaceSet& workspaces, const ParserState& state,
    int focus) const {
  (void)workspaces;
  // With 50 clusters, values 0 to 49 are clusters, 50 is a word without a usable cluster and 51 a
  // focus outside the sentence, which makes the domain of 52 set in Init.
  if (!InState(state, focus)) return num_values_ + 1;
  int64_t value = 0;
  if (!map_->GetValue(state.sentence()->token(focus).word(), &value)) {
    return num_values_;
  }
  const int32_t cluster = static_cast<int32_t>(value);
  // A cluster number outside the range shares the value of a word not found, so the result stays
  // within the domain.
  return cluster >= 0 && cluster < num_values_ ? cluster : num_values_;
}

// These are the same eight classes that RegisterReorderingFeatureFunctions registers; keep the two
// lists in step when adding a feature.
BRELL_STATIC_REGISTRATION(SpanRightmostFeatureLocator);
BRELL_STATIC_REGISTRATION(PrecedesFeatureLocator);
BRELL_STATIC_REGISTRATION(FollowsFeatureLocator);
BRELL_STATIC_REGISTRATION(HasSwappedWhileSortingFeatureFunction);
BRELL_STATIC_REGISTRATION(SortInputFeatureLocator);
BRELL_STATIC_REGISTRATION(ParserHashedWordFeatureFunction);
BRELL_STATIC_REGISTRATION(ParserTagFeatureFunction);
BRELL_STATIC_REGISTRATION(ApproxMapClusterFeatureFunction);

}  // namespace mobile
}  // namespace nlp_brell
