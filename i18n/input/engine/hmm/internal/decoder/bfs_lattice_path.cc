/*
 * Looks up word starts and turns an iterator's path key into token edges, start vertex and weight
 * for the breadth-first decoders.
 */
#include "i18n/input/engine/hmm/internal/decoder/bfs_lattice_path.h"

#include <glog/logging.h>

namespace i18n_input::engine::hmm {

// Scans backwards so the nearest separator wins; a vertex of 0 or 1 skips the loop and gives 0.
int LastWordSeparator(const SeparatorManager& separators, int vertex) {
  for (int u = vertex - 1; u >= 1; --u) {
    if (separators.IsWordSeparator(u)) return u;
  }
  return 0;
}

bool GetBFSLatticePath(const GenerationModelInterface::BFSIterator& iterator,
                       const TokenLattice& token_lattice, uint64_t path_key,
                       std::vector<lib::lattice::EdgeStub>* path,
                       std::vector<const TokenEdge*>* edges, int32_t* start, float* weight) {
  edges->clear();
  if (iterator.GetReversedLatticeEdgePath(path_key, path)) {
    for (const lib::lattice::EdgeStub& stub : *path) {
      const TokenEdge* edge = token_lattice.in_edge_at(stub.end_vertex, stub.edge_index);
      // Stopping early leaves fewer edges than stubs, which the size check below reports as
      // failure.
      if (edge == nullptr) break;
      edges->push_back(edge);
    }
  }
  // The empty test also covers a failed lookup and protects the back() call below.
  if (edges->empty() || edges->size() != path->size()) {
    LOG(ERROR) << "Can't get the reversed lattice edge path";
    return false;
  }
  *start = edges->back()->from;
  if (!iterator.GetPathWeight(path_key, weight)) {
    LOG(ERROR) << "Can't get weight of new reversed lattice edge path";
    return false;
  }
  return true;
}

}  // namespace i18n_input::engine::hmm
