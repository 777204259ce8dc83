// InputDecoder: owns the input lattice, the first layer of the decoder.
//
// Vertex 0 is the start of the composition and every input step adds one
// vertex. The engine pushes each step's alternatives as parallel edges from
// the last vertex to a new one, may add single edges between existing
// vertices, and may insert a whole set of scored token sequences at once
// ("bulk input"), which the decoder spreads over new vertices as a prefix
// tree whose leaves all join one common end vertex by score-carrying edges
// with empty texts. The token decoders and the auto-corrector read the
// lattice.
//
// A bulk run is opened by a BulkInput call whose range is (last, last) and
// continued by calls whose range is (bulk start, last); each call replaces
// the previous call's sequences. Every single-edge operation (Push,
// AddInputEdge, ResetFrom, EndBulkInput) closes an open run.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_INPUT_DECODER_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_INPUT_DECODER_H_

#include <string>
#include <vector>

#include "i18n/input/engine/hmm/internal/decoder/bulk_input_lattice_builder.h"
#include "i18n/input/engine/hmm/internal/decoder/input_edge.h"
#include "i18n/input/engine/hmm/internal/decoder/scored_input.h"
#include "i18n/input/engine/hmm/lib/lattice/scored_edge.h"
#include "i18n/input/engine/lib/lattice/lattice.h"
#include "i18n/input/engine/lib/lattice/range.h"

namespace i18n_input::engine::hmm {

namespace proto {
class DecoderSetting;
}  // namespace proto

using InputLattice = lib::lattice::Lattice<InputEdge, ScoredEdgeComparator, true>;

class InputDecoder : public BulkInputLatticeBuilderDelegate {
 public:
  // An empty lattice with in-edge limit 0, no open bulk run and capacity 0
  // until ResetDecoderSetting.
  InputDecoder();
  InputDecoder(const InputDecoder&) = delete;
  InputDecoder& operator=(const InputDecoder&) = delete;

  // Empties the lattice and takes the in-edge limit (field 14), the vertex
  // capacity (field 13), the bulk prune flag (field 17) and whether bulk
  // edges are confident (unless a confident state decoder is configured).
  void ResetDecoderSetting(const proto::DecoderSetting& setting);

  // One input step: an edge last -> last + 1 per alternative. The
  // alternatives scoring the highest (above -10000) are confident and keep
  // their text as second text; the others take the first best alternative's
  // text, or none when nothing scores above -10000. Answers the new last
  // vertex (the old one when there is no alternative).
  int Push(const std::vector<ScoredInput>& alternatives, InputType input_type);

  // One edge start -> end, where 0 <= start < end and end is the last vertex
  // or the next one; its second text is the input's text when confident,
  // else `second` (or empty). Answers the last vertex, or -1 (logged) on
  // refusal.
  int AddInputEdge(int start, int end, const ScoredInput& input, InputType input_type,
                   bool confident, const std::string* second);

  // Opens or continues a bulk run over `range` and lays out the sequences;
  // on success `range` becomes (bulk start, new last) and `changed`, when
  // given, the first vertex that the update changed. False, with nothing
  // changed, when the range fits no run or the tokens exceed the remaining
  // vertex capacity.
  bool BulkInput(const std::vector<ScoredTokenSequence>& sequences, InputType input_type,
                 lib::lattice::Range* range, int* changed);
  bool IsValidBulkInputRange(const lib::lattice::Range& range) const;
  void EndBulkInput();

  // Compacts the lattice over the range, which must end at the last vertex.
  bool Compact(const lib::lattice::Range& range);

  // Closes any bulk run and truncates the lattice to the vertices below v.
  void ResetFrom(int v);

  const InputLattice& lattice() const { return lattice_; }
  int last_vertex() const { return lattice_.last_vertex(); }
  int bulk_start() const { return bulk_start_; }
  int vertex_capacity() const { return vertex_capacity_; }

  // BulkInputLatticeBuilderDelegate:
  void OnBulkInputEdgeAdded(const InputToken& token, InputType input_type, bool confident,
                            int parent, int child) override;
  void OnBulkInputUpdateFinished(const std::vector<LeafNodeInfo>& leaves,
                                 int kept_node_count) override;
  void OnBulkInputResetFrom(int node) override;

 private:
  void CloseBulkRun();

  InputLattice lattice_;
  BulkInputLatticeBuilder builder_;
  int bulk_start_ = -1;
  int vertex_capacity_ = 0;
  int first_changed_vertex_ = -1;
};

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_INPUT_DECODER_H_
