// The values the generic Viterbi decoder hands to its user, and the delegate
// through which the user scores transitions.
#ifndef I18N_INPUT_ENGINE_LIB_VITERBI_VITERBI_DECODER_DELEGATE_H_
#define I18N_INPUT_ENGINE_LIB_VITERBI_VITERBI_DECODER_DELEGATE_H_

#include <cstdint>
#include <vector>

namespace i18n_input::engine::lib::viterbi {

struct ViterbiDecoderOptions {
  // How many paths survive per joint state and are returned per vertex;
  // 0 (or less) disables the decoder.
  int32_t nbest_size = 0;
  // Added to every transition score.
  float transition_bonus = 0;
  // Pruning distance from a table's best score; 0 or less disables pruning.
  float beam = 0;
  // When set, pruning never leaves a table with fewer than nbest_size nodes.
  bool keep_nbest = false;
};

// One partial path: the node of its last state.
template <typename State>
struct Node {
  const State* state = nullptr;     // none for the root
  const Node* previous = nullptr;   // none for the root
  float score = 0;                  // natural-log scale, higher is better
  uint64_t history = 0;             // language-model history; 0 without history
  uint64_t context = 0;             // the delegate's own value
  // The AddState call that made the node, counted from 1 (0 for the root).
  // States are told apart, and joint states ordered, by this number rather
  // than by their addresses, so the search runs the same way every time.
  uint64_t state_sequence = 0;
};

// The query a transition is scored by: the node being made (its state is the
// state added; its chain of previous nodes is the history) and, when the
// delegate keeps histories, the history of the node being extended.
template <typename State>
struct NGram {
  int32_t order = 0;
  const Node<State>* last_node = nullptr;
  uint64_t previous_history = 0;
};

// One result: its score (that of its last node), where it came from (0 for
// paths of this decoder; a derived decoder may mark its own) and its states,
// first first, the root left out.
template <typename State>
struct Path {
  float score = 0;
  int32_t source = 0;
  std::vector<const State*> states;
};

// The user's side of the search. It must outlive the decoder.
template <typename State>
class ViterbiDecoderDelegate {
 public:
  virtual ~ViterbiDecoderDelegate() = default;

  // The score of extending by the ngram's last state. `history` is null
  // unless histories are used; then the new node's history is written there.
  // `context` comes in as PrepareContext left it and may be changed.
  // A NaN score rejects the transition.
  virtual float GetHmmScore(const NGram<State>& ngram, uint64_t* history, uint64_t* context) = 0;
  // The number of nodes a vertex's table keeps.
  virtual int GetBeamWidth(int vertex) = 0;
  // False rejects the transition without scoring it.
  virtual bool PrecheckNGram(const NGram<State>& ngram) = 0;
  virtual uint64_t SentenceStartHistory() = 0;
  virtual bool IsHistorySupported() = 0;
  virtual int GetNgramOrder() = 0;
  // A final state ends paths: its nodes go to the vertex's final table and
  // are never extended.
  virtual bool IsFinalState(const State* state) = 0;
  virtual void ResetFrom(int /*vertex*/) {}
  // May rewrite the context of a new node before it is scored.
  virtual void PrepareContext(const State* /*state*/, uint64_t* /*context*/) {}
  // The root node's context.
  virtual uint64_t GetDefaultContext() { return 0; }
  // Whether paths read out at a vertex are scored as ending the text there
  // (GetEndScore); false by default, and then they are read out as scored.
  virtual bool ScoresEnds() { return false; }
  // Added to the score of the path that ends at `node` when it is read out
  // as ending the text (only asked when ScoresEnds()).
  virtual float GetEndScore(const Node<State>& /*node*/) { return 0; }
};

}  // namespace i18n_input::engine::lib::viterbi

#endif  // I18N_INPUT_ENGINE_LIB_VITERBI_VITERBI_DECODER_DELEGATE_H_
