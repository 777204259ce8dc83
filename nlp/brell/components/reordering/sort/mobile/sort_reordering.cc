/*
 * Builds a sort-reordering model from a registered buffer and runs it on sentences. Create checks
 * the options and finds the buffer; the constructor then assembles tagger, network, transition
 * system and feature extractor, and sets valid_ only after the last check has passed. Reorder tags
 * the words, steps a parser state to its end and reads the new order from the sentence. At a state
 * with a real choice it asks PredictAction, which scores the actions with the network. State that
 * changes during a run is local to the call or the thread, so calls can share one model.
 */
#include "nlp/brell/components/reordering/sort/mobile/sort_reordering.h"

#include <climits>
#include <limits>
#include <mutex>

#include "absl/status/status.h"
#include "absl/strings/numbers.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "nlp/brell/components/common/mobile/internal_logging.h"
#include "nlp/brell/components/reordering/mobile/reordering.pb.h"
#include "nlp/brell/components/reordering/sort/mobile/reordering_parser_features.h"
#include "nlp/brell/components/reordering/sort/mobile/sort_state.h"
#include "nlp/brell/components/reordering/sort/mobile/sort_transitions.h"

namespace nlp_brell {
namespace mobile {

void RegisterSortReorderingClasses() {
  // Models may be built on several threads at once; call_once lets one thread register and makes
  // the others wait until it is done.
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterReorderingFeatureFunctions();
    SortTransitionSystem::RegisterClass();
  });
}

absl::StatusOr<std::unique_ptr<SortReordering>> SortReordering::Create(
    const Options& options) {
  std::string handle;
  std::string size_text;
  // The pairs are only collected here and checked after the loop, so their order does not matter.
  // The size stays text, so a later valid value replaces an earlier one that would not parse.
  for (const auto& [key, value] : options) {
    if (key == "model_data_handle") {
      handle = value;
    } else if (key == "model_data_size") {
      size_text = value;
    } else if (key == "model_data_address") {
      return absl::InvalidArgumentError(
          "model_data_address is not accepted: name the model bytes with "
          "model_data_handle");
    } else {
      return absl::InvalidArgumentError(absl::StrCat("Unknown option: ", key));
    }
  }
  if (handle.empty()) {
    return absl::InvalidArgumentError("No model_data_handle");
  }
  absl::StatusOr<std::shared_ptr<const ModelBuffer>> buffer =
      ModelBufferRegistry::Global().Find(handle);
  if (!buffer.ok()) return buffer.status();
  if (!size_text.empty()) {
    uint64_t size = 0;
    if (!absl::SimpleAtoi(size_text, &size)) {
      return absl::InvalidArgumentError(absl::StrCat(
          "Unable to parse model_data_size from \"", size_text, "\""));
    }
    // A size of 0 is refused even if the buffer is empty too.
    if (size == 0 || size != (*buffer)->bytes().size()) {
      return absl::InvalidArgumentError(absl::StrCat(
          "Missing / incorrect model_data_size: ", size, " for a buffer of ",
          (*buffer)->bytes().size(), " bytes"));
    }
  }
  // Bad model content is no error here: the caller gets a model and has to ask is_valid().
  return std::make_unique<SortReordering>(*std::move(buffer));
}

SortReordering::SortReordering(std::shared_ptr<const ModelBuffer> buffer)
    : buffer_(std::move(buffer)) {
  // Has to come first, as the transition system and the features are looked up by name further
  // down.
  RegisterSortReorderingClasses();
  model_ = std::make_unique<ScopedInMemoryModel>("sort-reordering",
                                                 buffer_->bytes());
  // The tagger is optional: a model without a tag map reorders untagged
  // words.
  if (model_->GetInputPath("tag-map").empty()) {
    BRELL_VLOG(1) << "No tag-map in the reordering model: words are not tagged";
  } else {
    tagger_ = std::make_unique<SimplePOSTagger>(model_.get());
  }

  const DataBlobView network_bytes = GetBytesForInput(model_.get(), "network");
  if (network_bytes.is_null()) {
    BRELL_LOG(ERROR) << "Unable to find network TaskInput bytes";
    return;
  }
  auto proto = std::make_unique<EmbeddingNetworkProto>();
  // ParseFromArray takes an int, so the size is tested before the cast; a larger one would not
  // survive it.
  if (network_bytes.size() > static_cast<uint64_t>(INT_MAX) ||
      !proto->ParseFromArray(network_bytes.data(),
                             static_cast<int>(network_bytes.size()))) {
    BRELL_LOG(ERROR) << "Unable to parse EmbeddingNetworkProto for network.";
    return;
  }
  auto params =
      std::make_unique<EmbeddingNetworkParamsFromProto>(std::move(proto));
  if (!params->is_valid()) {
    BRELL_LOG(ERROR) << "Unable to create EmbeddingNetworkParamsFromProto "
                     << "for reordering";
    return;
  }
  params_ = std::move(params);
  // The network keeps using the parameters through a plain pointer, so they are moved into the
  // member first, and the member is declared before network_ to outlive it.
  network_ = std::make_unique<EmbeddingNetwork>(params_.get());
  transition_system_.reset(ParserTransitionSystem::Create("sort"));
  if (transition_system_ == nullptr) return;
  // Setup fails on a feature description it cannot resolve, Init on unusable data behind a known
  // feature.
  if (!feature_extractor_.Setup(model_.get())) {
    BRELL_LOG(ERROR) << "Unable to Setup()";
    return;
  }
  if (!feature_extractor_.Init(model_.get())) {
    BRELL_LOG(ERROR) << "Unable to Init()";
    return;
  }
  feature_extractor_.RequestWorkspaces(&workspace_registry_);
  // Feature values pick embedding rows, so a feature with 60 values over an embedding of 50 rows
  // has to be turned down here, before any sentence is scored.
  if (!ExtractorFitsNetwork(feature_extractor_, *params_, "Sort reordering")) {
    return;
  }
  BRELL_VLOG(1) << "Successfully constructed valid SortReordering object";
  valid_ = true;
}

SortReordering::~SortReordering() = default;

std::string SortReordering::Reorder(
    int nbest, const std::vector<absl::string_view>& words,
    std::vector<std::vector<int>>* orders, std::vector<double>* scores) const {
  (void)nbest;
  orders->clear();
  scores->clear();
  if (!valid_) {
    std::vector<int> identity(words.size());
    for (size_t i = 0; i < words.size(); ++i) identity[i] = static_cast<int>(i);
    orders->push_back(std::move(identity));
    scores->push_back(0.0);
    return absl::StrJoin(words, " ");
  }

  Sentence sentence;
  for (absl::string_view word : words) {
    sentence.add_token()->set_word(std::string(word));
  }
  // Tags are set before the features are preprocessed and extracted, since tag features read them
  // from the tokens.
  if (tagger_ != nullptr) tagger_->Analyze(&sentence);
  WorkspaceSet workspaces;
  workspaces.Reset(workspace_registry_);
  ParserState state(&sentence, new SortState(false));
  feature_extractor_.Preprocess(&workspaces, &state);

  while (!transition_system_->IsFinalState(state)) {
    int action = -1;
    // A deterministic state leaves no choice, so the network is not run for it.
    if (!transition_system_->IsDeterministicState(state)) {
      action = PredictAction(workspaces, state);
    }
    // No usable score (a deterministic state, or scores that are all NaN
    // or minus infinity): the default action, which is always allowed in
    // a state that is not final, so the loop always ends.
    if (action < 0) action = transition_system_->GetDefaultAction(state);
    transition_system_->PerformAction(action, &state);
  }
  // Writes the predicted order and text into the sentence's extension, which is read next; without
  // this call the check below would stop the process.
  state.AddParseToDocument(&sentence, false);

  const ReorderingForSentence& reordering =
      sentence.GetExtension(reordering_for_sentence);
  orders->emplace_back(reordering.predicted_order().begin(),
                       reordering.predicted_order().end());
  scores->push_back(0.0);
  BRELL_CHECK(reordering.predicted_reordered_text_size() >= 1)
      << "reordering.predicted_reordered_text_size() >= 1";
  return reordering.predicted_reordered_text(0);
}

int SortReordering::PredictAction(const WorkspaceSet& workspaces,
                                  const ParserState& state) const {
  // Kept by each thread from step to step for their capacity (the
  // extractor clears each feature vector before it fills it).
  thread_local std::vector<FeatureVector> features;
  feature_extractor_.ExtractFeatures(workspaces, state, &features);
  thread_local EmbeddingNetwork::Vector action_scores;
  network_->ComputeFinalScores(features, &action_scores);
  // Starting from minus infinity with a strict comparison drops NaN and minus infinity and keeps
  // the lower action on a tie: shift 0, swap 1, append 1 picks swap.
  float best_score = -std::numeric_limits<float>::infinity();
  int best_action = -1;
  // A word that has moved as far as a word may no longer swaps.
  const bool may_swap =
      state.StackSize() >= 2 &&
      SortTransitionSystem::GetSortState(state).Moves(state.Stack(0)) <
          kMaxMovesPerWord;
  for (int i = 0; i < static_cast<int>(action_scores.size()); ++i) {
    if (i == SortTransitionSystem::SWAP && !may_swap) continue;
    if (action_scores[i] > best_score &&
        transition_system_->IsAllowedAction(i, state)) {
      best_action = i;
      best_score = action_scores[i];
    }
  }
  return best_action;
}

}  // namespace mobile
}  // namespace nlp_brell
