/*
 * Stores target inputs in one list per end vertex and walks the list of the prepared vertex. A
 * status id packs the vertex and the place in its list, and the path, range and weight queries all
 * go through Find, which unpacks the id and checks it against the lists as they stand. Ids thus
 * stay usable after the walk has moved on, until ResetFrom drops their vertex.
 */
#include "i18n/input/engine/hmm/internal/storage/korean_target_inputs.h"

#include <glog/logging.h>

#include <algorithm>
#include <utility>

#include "i18n/input/engine/hmm/internal/storage/token_coding_utils.h"

namespace i18n_input::engine::hmm {

namespace {
constexpr int32_t kMaxVertex = 0xFFFF;
}  // namespace

// Index 2, position 1 and a target give 2 + 0x10000 + 0x100000000 = 0x100010002. The masks keep an
// oversized or negative value from spilling into its neighbour's bits.
uint64_t KoreanTargetInputs::EncodeTokenStatusId(int32_t index, int32_t position,
                                                 bool is_target) {
  return (static_cast<uint64_t>(index) & 0xFFFF) |
         ((static_cast<uint64_t>(position) & 0xFFFF) << 16) | (is_target ? kTargetStatusBit : 0);
}

void KoreanTargetInputs::DecodeTokenStatusId(uint64_t status_id, int32_t* index,
                                             int32_t* position, bool* is_target) {
  *index = static_cast<int32_t>(status_id & 0xFFFF);
  *position = static_cast<int32_t>((status_id >> 16) & 0xFFFF);
  *is_target = (status_id & kTargetStatusBit) != 0;
}

bool KoreanTargetInputs::GetTargetTokenId(absl::string_view text, int32_t category,
                                          uint64_t* token_id) {
  const std::vector<char32_t> code_points = token_coding_utils::TextCodePoints(text);
  // Counts code points, so a letter followed by a separate combining mark is refused too.
  if (code_points.size() != 1) {
    LOG(ERROR) << "Only support target token of 1 character";
    return false;
  }
  *token_id = token_utils::MakeCharacterTokenId(code_points[0], category);
  return true;
}

bool KoreanTargetInputs::Add(const TokenDictBFSIteratorInput& input) {
  if (input.end < 1 || input.end > kMaxVertex) return false;
  // Vertices skipped on the way get empty lists, and list 0 stays empty because the end is at
  // least 1.
  if (lists_.size() <= static_cast<size_t>(input.end)) lists_.resize(input.end + 1);
  auto owned = std::make_unique<OwnedInput>();
  owned->input = input;
  owned->key = std::string(input.key);
  // Must come after the key is copied: until here the view still points at the caller's text.
  owned->input.key = owned->key;
  lists_[input.end].push_back(std::move(owned));
  return true;
}

void KoreanTargetInputs::Prepare(int32_t vertex) {
  index_ = vertex;
  position_ = 0;
}

void KoreanTargetInputs::ResetFrom(int32_t vertex) {
  if (index_ >= vertex) {
    index_ = -1;
    position_ = INT32_MAX;
  }
  // Only ever shrinks: with lists 0 to 5, vertex 2 leaves lists 0 and 1, and a vertex past the end
  // changes nothing.
  if (vertex >= 0 && static_cast<size_t>(vertex) < lists_.size()) lists_.resize(vertex);
  if (vertex < 0) lists_.clear();
}

bool KoreanTargetInputs::Done() const {
  return index_ < 0 || static_cast<size_t>(index_) >= lists_.size() || position_ < 0 ||
         static_cast<size_t>(position_) >= lists_[index_].size();
}

// An id whose input was dropped gives null, but once new inputs are added at that vertex the same
// id names the new one.
const TokenDictBFSIteratorInput* KoreanTargetInputs::Find(uint64_t status_id) const {
  int32_t index, position;
  bool is_target;
  DecodeTokenStatusId(status_id, &index, &position, &is_target);
  if (!is_target || static_cast<size_t>(index) >= lists_.size() ||
      static_cast<size_t>(position) >= lists_[index].size()) {
    return nullptr;
  }
  return &lists_[index][position]->input;
}

bool KoreanTargetInputs::GetReversedLatticeEdgePath(
    uint64_t status_id, std::vector<lib::lattice::EdgeStub>* path) const {
  const TokenDictBFSIteratorInput* input = Find(status_id);
  if (input == nullptr || path == nullptr) return false;
  // Replaces what the caller's vector held; on failure the vector is left untouched.
  path->clear();
  path->push_back(lib::lattice::EdgeStub{input->end, input->edge_index});
  return true;
}

bool KoreanTargetInputs::GetPathRange(uint64_t status_id, lib::lattice::Range* range) const {
  const TokenDictBFSIteratorInput* input = Find(status_id);
  if (input == nullptr || range == nullptr) return false;
  *range = lib::lattice::Range{input->start, input->end};
  return true;
}

bool KoreanTargetInputs::GetPathWeight(uint64_t status_id, float* weight) const {
  const TokenDictBFSIteratorInput* input = Find(status_id);
  if (input == nullptr || weight == nullptr) return false;
  *weight = input->weight;
  return true;
}

}  // namespace i18n_input::engine::hmm
