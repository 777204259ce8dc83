// BulkInputLatticeBuilder: lays a set of scored token sequences out as a
// prefix tree, one node per new input vertex, and tells its delegate which
// edges to add. Node k stands for input vertex (bulk start + k); node 0, the
// root, is the vertex at which the bulk run began.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_BULK_INPUT_LATTICE_BUILDER_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_BULK_INPUT_LATTICE_BUILDER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "i18n/input/engine/hmm/internal/decoder/input_edge.h"

namespace i18n_input::engine::hmm {

// One token of bulk input: its text and its language (a Language value).
struct InputToken {
  std::string text;
  int32_t language = kAnyLanguage;
};

struct ScoredTokenSequence {
  std::vector<InputToken> tokens;
  float score = 0;
  float second_score = 0;
};

class BulkInputLatticeBuilderDelegate {
 public:
  struct LeafNodeInfo {
    int leaf_node_index = 0;
    float score = 0;
    float second_score = 0;
    bool confident = false;
  };

  virtual ~BulkInputLatticeBuilderDelegate() = default;

  // A new node `child` under `parent` for `token`.
  virtual void OnBulkInputEdgeAdded(const InputToken& token, InputType input_type, bool confident,
                                    int parent, int child) = 0;
  // One update is laid out: `leaves` holds one entry per sequence, in order;
  // the nodes below `kept_node_count` were there before the update.
  virtual void OnBulkInputUpdateFinished(const std::vector<LeafNodeInfo>& leaves,
                                         int kept_node_count) = 0;
  // The nodes from `node` on are about to be rebuilt.
  virtual void OnBulkInputResetFrom(int node) = 0;
};

struct ScoredTokenNode {
  std::string text;
  int32_t language = kAnyLanguage;
  std::vector<int> children;  // in creation order
  int parent = -1;            // -1 for the root
  bool confident = false;
};

class BulkInputLatticeBuilder {
 public:
  // The delegate is not owned and outlives the builder.
  explicit BulkInputLatticeBuilder(BulkInputLatticeBuilderDelegate* delegate);

  // Only the root is left; no leaves are recorded.
  void Reset();

  // Replaces the previous update's sequences by `sequences`: false, with
  // nothing changed, when they hold more tokens than `capacity`.
  bool Update(const std::vector<ScoredTokenSequence>& sequences, InputType input_type,
              int capacity);

  // Removes, from the highest node down, the leaves recorded since the last
  // pruning and the childless nodes among them, stopping at the first node
  // that is neither; answers the number of nodes kept.
  int PruneLeafNodes();

  // The child of `parent` with the token's text and language and the given
  // flag, made (and announced to the delegate) when there is none.
  int FindOrAddChild(const InputToken& token, InputType input_type, bool confident, int parent);

  // Walks FindOrAddChild from the root; answers the sequence's leaf.
  int AddScoredTokenSequence(const ScoredTokenSequence& sequence, InputType input_type,
                             bool confident);

  void set_prune(bool prune) { prune_ = prune; }
  void set_confident(bool confident) { confident_ = confident; }

  const std::vector<ScoredTokenNode>& nodes() const { return nodes_; }

 private:
  BulkInputLatticeBuilderDelegate* const delegate_;
  std::vector<ScoredTokenNode> nodes_;
  std::vector<int> leaves_;
  bool prune_ = false;
  bool confident_ = true;
};

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_BULK_INPUT_LATTICE_BUILDER_H_
