// StateSelectionManager: the decoding states the user has committed to.
//
// The selected states form a selection lattice parallel to the state
// lattice. The selected vertices always run from vertex 0 to the last
// selected vertex without gaps: a selection is accepted only where it
// continues the existing one (its start is reached from vertex 0 in the
// selection) and can still reach the end of the input in the state lattice.
// Every select operation first truncates the selection after its start.
//
// Selected states are pointers into the state lattice: the engine resets the
// selection whenever it resets the state lattice from a selected vertex.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_STATE_SELECTION_MANAGER_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_STATE_SELECTION_MANAGER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/decoder/decoding_state.h"
#include "i18n/input/engine/lib/lattice/lattice.h"
#include "i18n/input/engine/lib/lattice/range.h"

namespace i18n_input::engine::hmm {

// One selected state; its vertices are the state's.
template <typename State>
struct SelectedLatticeEdge {
  const State* state = nullptr;
};

}  // namespace i18n_input::engine::hmm

namespace i18n_input::engine::lib::lattice {

template <typename State>
struct LatticeEdgeTraits<hmm::SelectedLatticeEdge<State>> {
  static int StartVertex(const hmm::SelectedLatticeEdge<State>& edge) { return edge.state->start; }
  static int EndVertex(const hmm::SelectedLatticeEdge<State>& edge) { return edge.state->end; }
};

}  // namespace i18n_input::engine::lib::lattice

namespace i18n_input::engine::hmm {

// a before b when a's state starts later: a vertex over its limit drops the
// selected states that start earliest.
template <typename State>
struct SelectedLatticeEdgeComparator {
  bool operator()(const SelectedLatticeEdge<State>& a, const SelectedLatticeEdge<State>& b) const {
    return a.state->start > b.state->start;
  }
};

// A path of states, first first.
using DecodingStatePath = std::vector<const DecodingState*>;

class StateSelectionManager {
 public:
  using SelectionLattice =
      lib::lattice::Lattice<SelectedLatticeEdge<DecodingState>,
                            SelectedLatticeEdgeComparator<DecodingState>, false>;

  // Empty, keeping no state per vertex until ResetMaxInEdgeNum.
  explicit StateSelectionManager(const StateLattice& state_lattice);

  StateSelectionManager(const StateSelectionManager&) = delete;
  StateSelectionManager& operator=(const StateSelectionManager&) = delete;

  // Empties the selection and keeps at most n selected states per vertex.
  void ResetMaxInEdgeNum(int n);

  // Whether a selection over the range may be made: it continues the
  // selection and reaches the state lattice's last vertex.
  bool IsRangeCompatible(const lib::lattice::Range& range) const;
  // From the first state of the first path to the last state of that path;
  // (0, 0) when there is none.
  static lib::lattice::Range GetStatePathVectorRange(const std::vector<DecodingStatePath>& paths);

  // Selects every state of every path; `next`, when given, receives the
  // smallest end vertex of the paths' first states (INT32_MAX for none).
  bool Select(const std::vector<DecodingStatePath>& paths, int* next);
  // Selects one state; `next` receives its end vertex.
  bool Select(const DecodingState& state, int* next);
  // Selects the states over the range that continue the selection;
  // `next` receives the first vertex at which one was selected.
  bool SelectRange(const lib::lattice::Range& range, int* next);
  // Selects exactly the states on the chains of states over the range whose
  // words spell `text`; false, with the selection cut back to the range's
  // start, when no chain does.
  bool SelectRangeText(const lib::lattice::Range& range, absl::string_view text, int* next);
  // Cuts the selection back to the range's start when the range ends at the
  // last selected vertex; `next` receives the start + 1.
  bool UnselectRange(const lib::lattice::Range& range, int* next);

  // (0, last selected vertex).
  lib::lattice::Range GetSelectedRange() const { return {0, last_vertex()}; }
  // Keeps the selection's first `vertex` vertices.
  void ResetFrom(int16_t vertex) { selection_.ResetFrom(vertex); }

  // Appends the kept selected states that end at `vertex` when that vertex
  // leads to the last selected one; whether any was appended.
  bool GetSelectedDecodingStates(int vertex, std::vector<const DecodingState*>* states) const;
  // Whether this very state is selected on the selection's way to its end.
  bool IsStateSelected(const DecodingState& state) const;
  // Inserts at the front of `path` the selected states that chain from the
  // range's start to its end; false, with `path` unchanged, when there is no
  // such chain.
  bool GetSelectedStatePath(const lib::lattice::Range& range, DecodingStatePath* path) const;

  const SelectionLattice& selection_lattice() const { return selection_; }

 private:
  int last_vertex() const { return selection_.last_vertex(); }
  int vertex_count() const { return static_cast<int>(selection_.vertex_count()); }
  // Cuts the selection to the vertices up to `vertex`.
  void TruncateAfter(int vertex) { selection_.ResetFrom(vertex + 1); }
  void Add(const DecodingState* state) { selection_.AddEdge({state}); }
  // Whether `state` may continue a selection that starts at `start`.
  bool ContinuesSelection(const DecodingState& state, int start) const;
  // The state lattice's states ending at `vertex`, in kept order.
  template <typename Visit>
  void ForEachState(int vertex, Visit visit) const;

  const StateLattice& state_lattice_;
  SelectionLattice selection_;
};

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_STATE_SELECTION_MANAGER_H_
