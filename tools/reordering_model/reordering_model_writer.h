// Builds sort-reordering models: memory images with task settings, a
// network with set weights, and optionally a part-of-speech tagger and an
// approximate map of word clusters. Tests and fixtures use the small
// hand-made models; the demo package's builder writes a class-pair model
// whose classes and pairs a trainer learnt.

#ifndef TOOLS_REORDERING_MODEL_REORDERING_MODEL_WRITER_H_
#define TOOLS_REORDERING_MODEL_REORDERING_MODEL_WRITER_H_

#include <string>
#include <utility>
#include <vector>

#include "nlp/brell/components/common/mobile/embedding_network.pb.h"

namespace tools {
namespace reordering_model {

// A row-major float matrix.
nlp_brell::mobile::MatrixParams FloatMatrix(int rows, int cols,
                                            const std::vector<float>& values);

// One embedding space: rows x cols floats, `num_features` feature slots.
struct EmbeddingSpace {
  int rows = 0;
  int cols = 1;
  int num_features = 1;
  std::vector<float> values;  // rows * cols; zeros when empty
};

// A network without hidden layers: the concatenated embeddings times the
// output matrix (inputs x classes, zeros when empty) plus the bias.
nlp_brell::mobile::EmbeddingNetworkProto LinearNetwork(
    const std::vector<EmbeddingSpace>& spaces,
    const std::vector<float>& softmax_weights,
    const std::vector<float>& bias);

struct ReorderingModel {
  // Task parameters, in order.
  std::vector<std::pair<std::string, std::string>> parameters;
  // Serialized inputs; an empty text leaves the input out.
  std::string network;       // "network"
  std::string pos_network;   // "pos-network"
  std::string tag_map;       // "tag-map"
  std::string approx_map;    // "approx-map-clusters"
};

// The memory image of the model. Each input is stored under a file path of
// its own, "reordering/<input name>", which the task settings name.
std::string WriteReorderingModel(const ReorderingModel& model);

// A model whose action scores are the three bias values whatever the
// sentence (its features are read but weigh nothing). Shift 2, swap 0,
// append 1 keeps every order; shift 0, swap 2, append 1 reverses it.
ReorderingModel BiasReorderingModel(float shift, float swap, float append);

// A model that moves nouns ahead of the words before them. Its tagger tags
// words ending in "d" JJ and all others NN (task inputs "tag-map" and
// "pos-network"); its network swaps while the stack's top is tagged NN
// (feature stack.no-quendle-tag), else shifts, else appends:
// "red car" becomes "car red", "big red car" "car big red".
ReorderingModel NounsFirstByTagModel();

// The same rule with the word classes from an approximate map of clusters
// (feature stack.approx-map-cluster): `nouns` in cluster 1, `others` in
// cluster 0, any other word unknown (not moved).
ReorderingModel NounsFirstByClusterModel(const std::vector<std::string>& nouns,
                                         const std::vector<std::string>& others);

// A model that swaps neighbouring words by their classes: `classes` gives
// words a class in [0, num_classes) (other words have none). The model
// swaps the stack's top two words when the lower one's class and the top
// one's form a pair of `swaps` (left, right) and the top word came later in
// the sentence, else shifts, else appends (features
// stack.approx-map-cluster and stack(1).approx-map-cluster; a hidden unit
// per pair). With the pair (adjective, noun), "the big red car" becomes
// "the car big red". Words are looked up as they are spelt; an absent word
// is taken for a classed one with a chance of about 2^-16.
ReorderingModel ClassPairSwapModel(
    const std::vector<std::pair<std::string, int64_t>>& classes,
    int num_classes, const std::vector<std::pair<int, int>>& swaps);

}  // namespace reordering_model
}  // namespace tools

#endif  // TOOLS_REORDERING_MODEL_REORDERING_MODEL_WRITER_H_
