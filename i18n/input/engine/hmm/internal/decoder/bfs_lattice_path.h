// What the breadth-first state decoders share: the latest word separator
// before a vertex, and the token edges of an input path the breadth-first
// iterator reports.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_BFS_LATTICE_PATH_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_BFS_LATTICE_PATH_H_

#include <cstdint>
#include <vector>

#include "i18n/input/engine/hmm/internal/decoder/separator_manager.h"
#include "i18n/input/engine/hmm/internal/decoder/token_edge.h"
#include "i18n/input/engine/hmm/internal/storage/generation_model_interface.h"
#include "i18n/input/engine/lib/lattice/range.h"

namespace i18n_input::engine::hmm {

// The latest vertex in [1, vertex - 1] of separator level 2 or more, else 0.
int LastWordSeparator(const SeparatorManager& separators, int vertex);

// The path of `path_key` (last token edge first) with its edges in the token
// lattice, its start (the earliest edge's `from`) and its weight. False, with
// the failure logged, when the iterator does not know the path or the
// lattice does not hold one of its edges.
bool GetBFSLatticePath(const GenerationModelInterface::BFSIterator& iterator,
                       const TokenLattice& token_lattice, uint64_t path_key,
                       std::vector<lib::lattice::EdgeStub>* path,
                       std::vector<const TokenEdge*>* edges, int32_t* start, float* weight);

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_BFS_LATTICE_PATH_H_
