/*
 * Turns typed steps, single edges and bulk sequences into edges of one lattice. Bulk input runs as
 * a round trip: BulkInput checks the range and calls the builder, which reports back in node
 * numbers relative to the run, and the OnBulkInput methods add bulk_start_ to turn these into
 * vertices. The callbacks therefore need bulk_start_ set before the builder runs, and they hand
 * the first changed vertex back through first_changed_vertex_. CloseBulkRun clears bulk_start_ and
 * the builder's state together, because one means nothing without the other.
 */
#include "i18n/input/engine/hmm/internal/decoder/input_decoder.h"

#include <glog/logging.h>

#include <algorithm>
#include <cstdint>

#include "i18n/input/engine/hmm/internal/storage/decoder_setting.pb.h"

namespace i18n_input::engine::hmm {
namespace {

// Scores at or below this never make an alternative the best of its step.
constexpr float kNoBestScore = -10000.0f;

}  // namespace

InputDecoder::InputDecoder() : builder_(this) {}

void InputDecoder::ResetDecoderSetting(const proto::DecoderSetting& setting) {
  ResetFrom(0);
  lattice_.set_in_edge_limit(setting.input_lattice_max_in_edges());
  builder_.set_prune(setting.incremental_bulk_input());
  vertex_capacity_ = setting.max_input_length();
  bool confident = true;
  // One confident state decoder anywhere in the list is enough to clear the flag; later entries
  // cannot set it again.
  for (const proto::SubStateDecoderSetting& sub : setting.sub_state_decoder()) {
    if (sub.decoder_type() == proto::SubStateDecoderSetting::CONFIDENT_STATE_DECODER) {
      confident = false;
    }
  }
  builder_.set_confident(confident);
}

// Forgets the run but leaves its vertices and edges in the lattice, where they become ordinary
// input that a later bulk call cannot replace.
void InputDecoder::CloseBulkRun() {
  bulk_start_ = -1;
  builder_.Reset();
}

int InputDecoder::Push(const std::vector<ScoredInput>& alternatives, InputType input_type) {
  CloseBulkRun();
  // Read once before any edge is added: the first AddEdge creates last + 1, and reading it again
  // in the loop would chain the alternatives instead of making them parallel.
  const int last = lattice_.last_vertex();
  if (alternatives.empty()) return last;

  const ScoredInput* best = nullptr;
  for (const ScoredInput& alternative : alternatives) {
    // The strict comparison keeps the first of several equal scores, so with b and c both at -1
    // the losers show b's text.
    if (alternative.score > kNoBestScore && (best == nullptr || alternative.score > best->score)) {
      best = &alternative;
    }
  }
  const float max = best != nullptr ? best->score : kNoBestScore;
  for (const ScoredInput& alternative : alternatives) {
    // Compares scores, not pointers, so that ties with the best are confident too. Without a best,
    // max is -10000 and only an alternative at exactly that score matches.
    const bool confident = alternative.score == max;
    std::string second;
    if (confident) {
      second = alternative.text;
    } else if (best != nullptr) {
      second = best->text;
    }
    lattice_.AddEdge(InputEdge(alternative.score, alternative.second_score, confident, input_type,
                               alternative.text, std::move(second), static_cast<int16_t>(last),
                               static_cast<int16_t>(last + 1)));
  }
  return lattice_.last_vertex();
}

int InputDecoder::AddInputEdge(int start, int end, const ScoredInput& input, InputType input_type,
                               bool confident, const std::string* second) {
  const int last = lattice_.last_vertex();
  // The upper bound keeps the vertex numbers within the 16-bit fields of the edge. The test comes
  // before CloseBulkRun, so a refused edge leaves an open run usable.
  if (start < 0 || start >= end || (end != last && end != last + 1) ||
      end > lib::lattice::kMaxVertexIndex) {
    LOG(ERROR) << "Invalid input edge start_vertex: " << start << " end_vertex: " << end
               << " largest: " << last;
    return -1;
  }
  CloseBulkRun();
  std::string second_text;
  if (confident) {
    second_text = input.text;
  } else if (second != nullptr) {
    second_text = *second;
  }
  lattice_.AddEdge(InputEdge(input.score, input.score, confident, input_type, input.text,
                             std::move(second_text), static_cast<int16_t>(start),
                             static_cast<int16_t>(end)));
  return lattice_.last_vertex();
}

bool InputDecoder::BulkInput(const std::vector<ScoredTokenSequence>& sequences,
                             InputType input_type, lib::lattice::Range* range, int* changed) {
  const int last = lattice_.last_vertex();
  if (range->start == last && range->end == last) {
    // A run that already starts at the last vertex is kept; any other run is closed first, so that
    // the builder starts from an empty tree.
    if (bulk_start_ != range->start) {
      CloseBulkRun();
      bulk_start_ = range->start;
    }
  } else if (bulk_start_ == -1 || range->start != bulk_start_ || range->end != last) {
    return false;
  }
  first_changed_vertex_ = -1;
  // Vertices are 16-bit: the capacity never reaches past the largest one.
  const int count = static_cast<int>(std::max<uint64_t>(lattice_.vertex_count(), 1));
  // With a capacity of 10 and vertices 0 to 3 in use, 6 are left for tokens. The result is
  // negative when the lattice already exceeds the capacity.
  const int capacity = std::min(vertex_capacity_, int{lib::lattice::kMaxVertexIndex}) - count;
  // The builder calls the OnBulkInput methods during this call. On refusal the caller's range and
  // changed stay as they were, since both are written only below.
  if (!builder_.Update(sequences, input_type, capacity)) return false;
  range->start = bulk_start_;
  range->end = lattice_.last_vertex();
  if (changed != nullptr) *changed = first_changed_vertex_;
  first_changed_vertex_ = -1;
  return true;
}

bool InputDecoder::IsValidBulkInputRange(const lib::lattice::Range& range) const {
  const int last = lattice_.last_vertex();
  if (range.start == last && range.end == last) return true;
  // The test against -1 matters: without it a range starting at -1 would match a closed run.
  return range.end == last && bulk_start_ != -1 && range.start == bulk_start_;
}

void InputDecoder::EndBulkInput() { CloseBulkRun(); }

bool InputDecoder::Compact(const lib::lattice::Range& range) {
  if (range.end != lattice_.last_vertex()) return false;
  lattice_.Compact(range.start, range.end);
  return true;
}

void InputDecoder::ResetFrom(int v) {
  CloseBulkRun();
  lattice_.ResetFrom(v);
}

// Truncating here also removes the common end vertex of the previous update, with its closing
// edges, as it lies above the run's nodes.
void InputDecoder::OnBulkInputResetFrom(int node) { lattice_.ResetFrom(bulk_start_ + node); }

void InputDecoder::OnBulkInputEdgeAdded(const InputToken& token, InputType input_type,
                                        bool confident, int parent, int child) {
  // Token edges score 0 and leave the sequence's score to the closing edge, so a path through a
  // shared prefix counts it once. Both texts are the token's own, even when the edge is not
  // confident.
  lattice_.AddEdge(InputEdge(0, 0, confident, input_type, token.text, token.text, kAnyCategory,
                             token.language, static_cast<int16_t>(bulk_start_ + parent),
                             static_cast<int16_t>(bulk_start_ + child)));
}

void InputDecoder::OnBulkInputUpdateFinished(const std::vector<LeafNodeInfo>& leaves,
                                             int kept_node_count) {
  // Node 0 is the run's start, so a run from vertex 3 that keeps 2 nodes has 5 as its first
  // changed vertex.
  first_changed_vertex_ = bulk_start_ + kept_node_count;
  // Fixed before the loop so that all leaves join the same vertex, although the first closing edge
  // already adds it. The minimum of 1 keeps the edge of an empty sequence on an empty lattice from
  // ending at its own start.
  const int end = static_cast<int>(std::max<uint64_t>(lattice_.vertex_count(), 1));
  for (const LeafNodeInfo& leaf : leaves) {
    lattice_.AddEdge(InputEdge(leaf.score, leaf.second_score, leaf.confident, kCharacterInput,
                               std::string(), std::string(),
                               static_cast<int16_t>(bulk_start_ + leaf.leaf_node_index),
                               static_cast<int16_t>(end)));
  }
}

}  // namespace i18n_input::engine::hmm
