// The sort-reordering model: predicts a new order for the words of a
// sentence by sorting them with the transition system "sort". An embedding
// network scores the actions from features of the parser state; the model
// follows the best allowed action greedily until the state is final.
//
// The model is a memory image in a registered model buffer (see
// model_buffer_registry.h); its task inputs are "network" (the network),
// "tag-map" and "pos-network" (the part-of-speech tagger, optional) and
// whatever its features read ("approx-map-clusters"), and its features are
// described by the task parameters "nuvra_parser_features",
// "nuvra_parser_embedding_names" and "nuvra_parser_embedding_dims".
//
//   auto model = SortReordering::Create({{"model_data_handle", handle}});
//   if (!model.ok()) ...                       // the options were bad
//   std::vector<std::vector<int>> orders;
//   std::vector<double> scores;
//   (*model)->Reorder(1, words, &orders, &scores);
//
// Model content that cannot be used leaves the model invalid (logged); an
// invalid model answers every sentence with the identity order. A model
// keeps its buffer alive and is read-only after construction: Reorder may
// run on several threads at once.

#ifndef NLP_BRELL_COMPONENTS_REORDERING_SORT_MOBILE_SORT_REORDERING_H_
#define NLP_BRELL_COMPONENTS_REORDERING_SORT_MOBILE_SORT_REORDERING_H_

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "nlp/brell/components/common/mobile/embedding_network.h"
#include "nlp/brell/components/common/mobile/embedding_network_params.h"
#include "nlp/brell/components/common/mobile/fel/embedding_feature_extractor.h"
#include "nlp/brell/components/common/mobile/in_memory_model_data.h"
#include "nlp/brell/components/common/mobile/model_buffer_registry.h"
#include "nlp/brell/components/dependencies/mobile/parser_state.h"
#include "nlp/brell/components/dependencies/mobile/parser_features.h"
#include "nlp/brell/components/postags/mobile/simple_pos_tagger.h"

namespace nlp_brell {
namespace mobile {

// The reordering features over parser states, with the parameter prefix
// "nuvra_parser".
class ReorderingFeatureExtractor
    : public EmbeddingFeatureExtractor<ParserState> {
 public:
  ReorderingFeatureExtractor()
      : EmbeddingFeatureExtractor<ParserState>("nuvra_parser") {}
};

class SortReordering {
 public:
  using Options = std::vector<std::pair<std::string, std::string>>;

  // Options, later pairs overriding earlier ones:
  //   model_data_handle  the handle of a registered model buffer (required)
  //   model_data_size    its decimal byte count (optional; must match)
  // InvalidArgument for an unknown key (a raw "model_data_address"
  // included), a size that does not parse, is 0 or differs from the
  // buffer's, and a missing handle; the registry's status for a handle that
  // names no live buffer.
  static absl::StatusOr<std::unique_ptr<SortReordering>> Create(
      const Options& options);

  // Builds the model over the buffer's bytes (kept alive by the model).
  explicit SortReordering(std::shared_ptr<const ModelBuffer> buffer);
  virtual ~SortReordering();

  SortReordering(const SortReordering&) = delete;
  SortReordering& operator=(const SortReordering&) = delete;

  bool is_valid() const { return valid_; }

  // Replaces `orders` and `scores` with one ordering (per output position
  // the index of the word placed there) and the score 0.0, and returns the
  // words in that order joined by single spaces. `nbest` is not read.
  std::string Reorder(int nbest, const std::vector<absl::string_view>& words,
                      std::vector<std::vector<int>>* orders,
                      std::vector<double>* scores) const;

  // The most places a word (with the words joined to it) moves towards the
  // front of the sentence: a swap that would move the stack's top further
  // is not taken. Reorderings between two languages move a word a few
  // places; without the bound, a run of n words the model swaps pairwise
  // (a run of one-letter words) costs n(n-1)/2 swaps, each scored by the
  // network, and with it at most kMaxMovesPerWord per word.
  static constexpr int kMaxMovesPerWord = 8;

  // The allowed action with the strictly highest score (the lowest on a
  // tie), a swap only while the stack's top has moved fewer than
  // kMaxMovesPerWord places; -1 when no allowed action scores above minus
  // infinity (NaN scores included).
  int PredictAction(const WorkspaceSet& workspaces,
                    const ParserState& state) const;

 private:
  // Destroyed in reverse order: the buffer outlives everything that reads
  // it.
  std::shared_ptr<const ModelBuffer> buffer_;
  bool valid_ = false;
  std::unique_ptr<ScopedInMemoryModel> model_;
  std::unique_ptr<SimplePOSTagger> tagger_;
  std::unique_ptr<EmbeddingNetworkParams> params_;
  std::unique_ptr<EmbeddingNetwork> network_;
  ReorderingFeatureExtractor feature_extractor_;
  std::unique_ptr<ParserTransitionSystem> transition_system_;
  WorkspaceRegistry workspace_registry_;
};

// Registers the reordering features and the transition system "sort"
// (later calls do nothing).
void RegisterSortReorderingClasses();

}  // namespace mobile
}  // namespace nlp_brell

#endif  // NLP_BRELL_COMPONENTS_REORDERING_SORT_MOBILE_SORT_REORDERING_H_
