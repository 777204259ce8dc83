/*
 * Keeps the selection lattice consistent by cutting it after a range's start and then adding
 * states that continue what is left. Each selecting method asks IsRangeCompatible first, so a
 * refused range leaves the selection untouched, while a failure after that point leaves it cut.
 * SelectRange and SelectRangeText fill vertices in ascending order because ContinuesSelection
 * looks at what was added at earlier vertices. The getters read the same lattice backwards, by end
 * vertex, and change nothing.
 */
#include "i18n/input/engine/hmm/internal/decoder/state_selection_manager.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>

namespace i18n_input::engine::hmm {

StateSelectionManager::StateSelectionManager(const StateLattice& state_lattice)
    : state_lattice_(state_lattice) {}

// The selection is emptied before the limit changes, so the new limit holds for every state kept
// from then on.
void StateSelectionManager::ResetMaxInEdgeNum(int n) {
  selection_.ResetFrom(0);
  selection_.set_in_edge_limit(n);
}

// Hands out references to the lattice's own states, which lets a visitor store their addresses in
// the selection.
template <typename Visit>
void StateSelectionManager::ForEachState(int vertex, Visit visit) const {
  const int count = state_lattice_.in_edge_count(vertex);
  for (int i = 0; i < count; ++i) visit(*state_lattice_.in_edge_at(vertex, i));
}

bool StateSelectionManager::IsRangeCompatible(const lib::lattice::Range& range) const {
  // Vertices are 16-bit: a range beyond them is refused, not wrapped.
  if (range.end > lib::lattice::kMaxVertexIndex) return false;
  const int start = range.start;
  const int end = range.end;
  if (start < 0 || start > vertex_count()) return false;
  // Start 0 is exempt: an empty selection has no vertices, yet a first selection has to be able to
  // begin there.
  if (start != 0 && !selection_.IsReachable(0, start)) return false;
  // The order matters: with start at least 0 and not above end, end is not negative and the
  // unsigned cast cannot wrap.
  if (start > end || static_cast<uint64_t>(end) > state_lattice_.vertex_count()) return false;
  if (end != 0 && !state_lattice_.IsReachable(start, end)) return false;
  const int last = state_lattice_.last_vertex();
  if (end > last) return false;
  // A range that cannot lead on to the last vertex would leave the user in a dead end. A last
  // vertex of 0 has nothing further to reach.
  return last == 0 || state_lattice_.IsReachable(end, last);
}

// Reads only the first path, so the check made from this range covers the other paths just when
// they share its start and end.
lib::lattice::Range StateSelectionManager::GetStatePathVectorRange(
    const std::vector<DecodingStatePath>& paths) {
  if (paths.empty() || paths[0].empty()) return {0, 0};
  return {paths[0].front()->start, paths[0].back()->end};
}

// With no paths the range is (0, 0); if that is accepted, the selection is cut back to vertex 0,
// the call returns true and next receives INT32_MAX.
bool StateSelectionManager::Select(const std::vector<DecodingStatePath>& paths, int* next) {
  const lib::lattice::Range range = GetStatePathVectorRange(paths);
  if (!IsRangeCompatible(range)) return false;
  TruncateAfter(range.start);
  int first_end = INT32_MAX;
  for (const DecodingStatePath& path : paths) {
    for (const DecodingState* state : path) Add(state);
    if (!path.empty()) first_end = std::min<int>(first_end, path.front()->end);
  }
  if (next != nullptr) *next = first_end;
  return true;
}

// The address of the argument is stored, so it has to be the state held by the lattice, not a copy
// that may go away.
bool StateSelectionManager::Select(const DecodingState& state, int* next) {
  if (!IsRangeCompatible({state.start, state.end})) return false;
  TruncateAfter(state.start);
  Add(&state);
  if (next != nullptr) *next = state.end;
  return true;
}

// A state starting at 0 skips the reachability test, which an empty selection could not pass; the
// first condition has already limited that case to a start of 0.
bool StateSelectionManager::ContinuesSelection(const DecodingState& state, int start) const {
  return state.start >= start && state.start <= vertex_count() &&
         (state.start == 0 || selection_.IsReachable(start, state.start));
}

bool StateSelectionManager::SelectRange(const lib::lattice::Range& range, int* next) {
  if (!IsRangeCompatible(range)) return false;
  TruncateAfter(range.start);
  // The cut has already happened here, so an empty range returns false but still drops the
  // selection after its start.
  if (range.start >= range.end) return false;
  int first = -1;
  for (int i = range.start + 1; i <= range.end; ++i) {
    // Skips vertices from which the range's end cannot be reached, so their states do not become
    // dead ends in the selection.
    if (range.end != 0 && !state_lattice_.IsReachable(i, range.end)) continue;
    ForEachState(i, [&](const DecodingState& state) {
      if (!ContinuesSelection(state, range.start)) return;
      Add(&state);
      if (first < 0) first = i;
    });
  }
  if (first < 0) return false;
  if (next != nullptr) *next = first;
  return true;
}

bool StateSelectionManager::SelectRangeText(const lib::lattice::Range& range,
                                            absl::string_view text, int* next) {
  if (!IsRangeCompatible(range)) return false;
  TruncateAfter(range.start);
  const size_t length = text.size();

  // Backward pass: per vertex, the lengths of the text's suffixes that
  // chains of states from that vertex to the range's end spell.
  std::map<int, std::set<size_t>> suffixes;
  // The empty suffix is spelled at the range's end, and the pass grows from it. For "abcd" over
  // (0, 4), cd [2,4] puts length 2 at vertex 2, then ab [0,2] puts length 4 at vertex 0.
  suffixes[range.end].insert(0);
  for (int i = range.end; i > range.start; --i) {
    const auto at = suffixes.find(i);
    if (at == suffixes.end()) continue;
    // Copied so that the loop over lengths is independent of the inserts the visitor makes into
    // the same map.
    const std::set<size_t> lengths = at->second;
    ForEachState(i, [&](const DecodingState& state) {
      std::string word;
      if (state.start < range.start || !state.GetWord(&word)) return;
      for (const size_t m : lengths) {
        // Each stored m is at most length, so the subtraction cannot wrap. An empty word passes
        // both tests and carries m unchanged to its start vertex.
        if (word.size() > length - m) continue;
        if (text.substr(length - m - word.size(), word.size()) != word) continue;
        suffixes[state.start].insert(m + word.size());
      }
    });
  }

  // Forward pass: per vertex, the lengths of the text's prefixes spelled by
  // selected chains from the range's start; a state is selected when it
  // continues a prefix and is followed by the matching suffix.
  std::map<int, std::set<size_t>> prefixes;
  prefixes[range.start].insert(0);
  for (int j = range.start + 1; j <= range.end; ++j) {
    if (range.end != 0 && !state_lattice_.IsReachable(j, range.end)) continue;
    ForEachState(j, [&](const DecodingState& state) {
      std::string word;
      if (!ContinuesSelection(state, range.start) || !state.GetWord(&word)) return;
      const auto from = prefixes.find(state.start);
      const auto to = suffixes.find(state.end);
      if (from == prefixes.end() || to == suffixes.end()) return;
      bool added = false;
      std::vector<size_t> matched;
      for (const size_t q : from->second) {
        if (q + word.size() > length || text.substr(q, word.size()) != word) continue;
        // The text left after this word has to be spelled from the state's end. For "abcd", ab
        // over [0,3] leaves 4 - 2 - 0 = 2 characters, but vertex 3 holds only length 1, from d, so
        // the state is not selected.
        if (to->second.count(length - word.size() - q) == 0) continue;
        // A state may match at several prefix lengths but is added to the selection once.
        if (!added) Add(&state);
        added = true;
        matched.push_back(q + word.size());
      }
      // Written after the loop so that prefixes does not change while one of its sets is being
      // walked.
      prefixes[state.end].insert(matched.begin(), matched.end());
    });
  }

  // If the selection does not end at the range's end, no chain arrived there, and the partial
  // additions are removed.
  if (range.end != last_vertex()) {
    TruncateAfter(range.start);
    return false;
  }
  const int stop = std::max(range.start, range.end);
  for (int v = range.start + 1; v <= stop; ++v) {
    if (selection_.in_edge_count(v) > 0) {
      if (next != nullptr) *next = v;
      return true;
    }
  }
  return false;
}

// Consults only the selection, not the state lattice, and checks everything before cutting, so a
// false return changes nothing.
bool StateSelectionManager::UnselectRange(const lib::lattice::Range& range, int* next) {
  if (range.end != last_vertex() || range.start < 0 || range.start > vertex_count()) return false;
  if (range.start != 0 && !selection_.IsReachable(0, range.start)) return false;
  if (range.start < range.end && !selection_.IsReachable(range.start, range.end)) return false;
  TruncateAfter(range.start);
  if (next != nullptr) *next = range.start + 1;
  return true;
}

bool StateSelectionManager::GetSelectedDecodingStates(
    int vertex, std::vector<const DecodingState*>* states) const {
  const int count = selection_.in_edge_count(vertex);
  if (count == 0) return false;
  // The last selected vertex needs no onward path; other vertices do, which leaves out states on
  // branches that stop short.
  if (vertex != last_vertex() && !selection_.IsReachable(vertex, last_vertex())) return false;
  for (int i = 0; i < count; ++i) states->push_back(selection_.in_edge_at(vertex, i)->state);
  return !states->empty();
}

bool StateSelectionManager::IsStateSelected(const DecodingState& state) const {
  if (state.end > last_vertex() || !selection_.IsReachable(state.end, last_vertex())) return false;
  const int count = selection_.in_edge_count(state.end);
  for (int i = 0; i < count; ++i) {
    // Compares addresses, so a copy with equal fields does not count as selected.
    if (selection_.in_edge_at(state.end, i)->state == &state) return true;
  }
  return false;
}

bool StateSelectionManager::GetSelectedStatePath(const lib::lattice::Range& range,
                                                 DecodingStatePath* path) const {
  if (range.start >= range.end || range.end > last_vertex()) return false;
  if (range.start < 0 || range.start > vertex_count()) return false;
  if (range.start != 0 && !selection_.IsReachable(0, range.start)) return false;
  if (!selection_.IsReachable(range.start, range.end)) return false;
  DecodingStatePath chain;
  // Walks back from the end, taking the first kept state whose start is the range's start or
  // reachable from it. That condition means each step leaves a chain still to follow, so no
  // backtracking is needed.
  for (int v = range.end; v > range.start;) {
    const DecodingState* found = nullptr;
    const int count = selection_.in_edge_count(v);
    for (int i = 0; i < count && found == nullptr; ++i) {
      const DecodingState* state = selection_.in_edge_at(v, i)->state;
      if (state->start == range.start ||
          (state->start > range.start && state->start <= vertex_count() &&
           selection_.IsReachable(range.start, state->start))) {
        found = state;
      }
    }
    if (found == nullptr) return false;
    chain.push_back(found);
    v = found->start;
  }
  // The chain was gathered last state first, hence the reverse iterators. Building it apart from
  // path is what leaves path unchanged on failure.
  path->insert(path->begin(), chain.rbegin(), chain.rend());
  return true;
}

}  // namespace i18n_input::engine::hmm
