// BFSTrieIteratorBase: the breadth-first search over a lattice of typed input
// that every trie kind shares (TrieInterface::BFSIterator).
//
// The decoders feed the iterator the edges of their input lattice, position
// by position; each edge carries a few key bytes and a weight. The iterator
// keeps, for every end position, a beam of at most kBeamCapacity search
// statuses: where a path's key stands in the trie, with the path's weight
// and a back-pointer to the status it extends. At a position the caller
// then reads which keys end there (exact match) or begin there (prefix
// match), and follows each path back edge by edge.
//
// A trie kind supplies only its status type (where a key stands in the
// trie, e.g. a cell) and the hooks below; the template does the rest.
//
// Order of calls the search relies on: inputs are added position by
// position, all inputs ending at a position before any input starting
// there (so a beam is complete, and never reordered again, before statuses
// refer to it by index); SetSeparator(p) comes before the inputs starting
// at p; the entries of a position are read between PrepareEntries(p) and the
// next Add; ResetFrom(p) drops everything from p on, after which inputs from
// p on may be added again. Status ids stay valid until ResetFrom removes
// their position.
//
// Limits. Positions, the number of inputs ending at one position, the key
// bytes and input units of a path are kept in 16 bits, and the inputs of a
// path in 8: an input beyond a limit is refused (it leaves no trace), and a
// path that would pass one is not extended. A status id is
// (index in the beam << 16) | position.
//
// The iterator owns neither the trie, nor the pruner, nor the path arbiter.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_BFS_TRIE_ITERATOR_BASE_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_BFS_TRIE_ITERATOR_BASE_H_

#include <glog/logging.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "absl/container/inlined_vector.h"
#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/storage/trie_interface.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/lattice/range.h"
#include "i18n/input/engine/lib/lattice/top_n_vector.h"

namespace i18n_input::engine::hmm {

// A set of trie statuses in the order they were added; one status is kept
// without a separate allocation.
template <typename T>
class TrieSearchStatusHolder {
 public:
  using value_type = T;
  using const_iterator = typename absl::InlinedVector<T, 1>::const_iterator;

  void Add(const T& status) { statuses_.push_back(status); }
  size_t size() const { return statuses_.size(); }
  bool empty() const { return statuses_.empty(); }
  const T& operator[](size_t i) const { return statuses_[i]; }
  const_iterator begin() const { return statuses_.begin(); }
  const_iterator end() const { return statuses_.end(); }
  // Drops every status and its storage.
  void CleanUp() { absl::InlinedVector<T, 1>().swap(statuses_); }

 private:
  absl::InlinedVector<T, 1> statuses_;
};

template <typename StatusT>
class BFSTrieIteratorBase : public TrieInterface::BFSIterator {
 public:
  static constexpr uint32_t kBeamCapacity = 1000;
  // The largest position, and the most inputs ending at one position.
  static constexpr int32_t kMaxPosition = std::numeric_limits<int16_t>::max();
  static constexpr size_t kMaxEdgeInfos = size_t{std::numeric_limits<int16_t>::max()} + 1;

  // An input stored at an end position; none when its index is all ones or
  // its position 0 (no input ends there).
  struct EdgeInfoStub {
    static constexpr uint32_t kNone = 0xFFFFFFFF;
    uint32_t position = 0;
    uint32_t index = kNone;
    bool IsNone() const { return index == kNone || position == 0; }
  };

  struct LatticeEdgeInfo {
    std::string key;
    int16_t edge_index = 0;
  };

  struct BFSStatus {
    StatusT status{};
    float weight = 0.0f;
    uint32_t tag = 0;
    // Where the path began.
    int16_t start = 0;
    // The status this one extends (its end position and index in that
    // position's beam); -1 for a path that began at the root here.
    int16_t prev_position = -1;
    int16_t prev_index = -1;
    // The input that made this status, in the edge infos of its end.
    int16_t edge_info_index = 0;
    // Key bytes pushed into the trie along the path.
    int16_t key_length = 0;
    int16_t unit_count = 0;
    // Inputs on the path, epsilon and duplicate inputs included.
    uint8_t input_edge_count = 0;
    uint8_t extendable = 0;
    uint8_t property_bits = 0;
    // The input whose key this status pushed; none for epsilon and
    // duplicate inputs.
    EdgeInfoStub pushed_edge;
    EdgeInfoStub input_edge;
  };

  struct CompareBFSStatus {
    bool operator()(const BFSStatus& a, const BFSStatus& b) const { return a.weight > b.weight; }
  };

  using StatusBeam = TopNVector<BFSStatus, CompareBFSStatus, false>;

  explicit BFSTrieIteratorBase(const TrieInterface::BFSIteratorOptions& options)
      : options_(options), path_arbiter_(options.path_arbiter) {}

  void Add(const BFSIteratorInput& input) override;
  void SetSeparator(int32_t position) override;
  void ResetFrom(int32_t position) override;
  bool PrepareEntries(int32_t position) override;
  void Next() override;
  bool Done() const override { return position_ == -1; }

  bool GetReversedLatticeEdgePath(uint32_t status_id,
                                  std::vector<lib::lattice::EdgeStub>* path) const override;
  bool GetPathRange(uint32_t status_id, lib::lattice::Range* range) const override;
  bool GetPathWeight(uint32_t status_id, float* weight) const override;
  uint32_t GetBitwiseProperty(uint32_t status_id) const override;
  uint32_t GetInputEdgeCount(uint32_t status_id) const override;

  bool GetStatusId(uint32_t* status_id) const override;
  bool GetNodeId(uint32_t* node_id) const override {
    return !Done() && node_id != nullptr && GetEntryNodeId(node_id);
  }
  bool GetValue(MemoryChunk* value) const override { return !Done() && GetEntryValue(value); }
  bool GetValueIndex(uint64_t* value_index) const override {
    return !Done() && value_index != nullptr && GetEntryValueIndex(value_index);
  }
  bool GetKey(std::string* key) const override {
    return !Done() && key != nullptr && GetEntryKey(key);
  }
  bool IsKeyExactMatch() const override { return !Done() && IsEntryKeyExactMatch(); }

  void SetPruner(BFSPrunerInterface* pruner) override { pruner_ = pruner; }
  void Destroy() override { delete this; }

  static uint32_t MakeStatusId(int32_t position, int32_t index) {
    return (static_cast<uint32_t>(index) << 16) | (static_cast<uint32_t>(position) & 0xFFFF);
  }

 protected:
  ~BFSTrieIteratorBase() override = default;

  // The hooks of a trie kind.
  //
  // Continues the key from `from` (the status at `index` in the beam of
  // `start`) by the bytes of `key`; true with the new status in `out`.
  virtual bool Push(absl::string_view key, const StatusT& from, int32_t start, int32_t index,
                    StatusT* out) = 0;
  // The same from the trie's root.
  virtual bool PushFromRoot(absl::string_view key, StatusT* out) = 0;
  // Makes the first entry of the status (at `index` in the beam of
  // `position`) current; `prefix` asks for completions to longer keys. True
  // when there is one.
  virtual bool PrepareEntry(const StatusT& status, bool prefix, int32_t position,
                            int32_t index) = 0;
  // The entry cursor; the getters fail when EntryDone.
  virtual void NextEntry() = 0;
  virtual bool EntryDone() const = 0;
  virtual bool GetEntryNodeId(uint32_t* node_id) const = 0;
  virtual bool GetEntryValue(MemoryChunk* value) const = 0;
  virtual bool GetEntryValueIndex(uint64_t* value_index) const = 0;
  virtual bool GetEntryKey(std::string* key) const = 0;
  virtual bool IsEntryKeyExactMatch() const = 0;

  // Services for the hooks. The key bytes of a status's path, and the last
  // n of them, rebuilt from the stored inputs along its back-pointers; false
  // for an invalid status or n outside 0..key_length.
  bool GetQuery(int32_t position, int32_t index, std::string* out) const;
  bool GetQuerySuffix(int32_t position, int32_t index, int32_t n, std::string* out) const;
  // The key of a stored input; empty for none.
  absl::string_view GetEdgeKey(const EdgeInfoStub& stub) const;
  // The status at `index` of the beam of `position`, or null.
  const BFSStatus* GetStatus(int32_t position, int32_t index) const;
  const TrieInterface::BFSIteratorOptions& options() const { return options_; }

 private:
  const BFSStatus* GetStatusById(uint32_t status_id) const {
    return GetStatus(static_cast<int32_t>(status_id & 0xFFFF),
                     static_cast<int32_t>(status_id >> 16));
  }
  bool InputWithinLimits(const BFSIteratorInput& input) const;
  // A status extending `from` (at `index` of the beam of input.start) by the
  // input stored at `edge_info_index`; false when it would pass a limit.
  bool MakeExtension(const BFSStatus& from, int32_t index, uint32_t edge_info_index,
                     const BFSIteratorInput& input, uint32_t tag, BFSStatus* out) const;
  bool PushInput(const BFSStatus& from, int32_t index, uint32_t edge_info_index,
                 const BFSIteratorInput& input, uint32_t tag);
  bool MaybePushEpsilon(const BFSStatus& from, int32_t index, uint32_t edge_info_index,
                        const BFSIteratorInput& input, uint32_t tag);
  bool MaybePushDuplicate(const BFSStatus& from, int32_t index, uint32_t edge_info_index,
                          const BFSIteratorInput& input, uint32_t tag);
  bool MaybePushFromRoot(const BFSIteratorInput& input, uint32_t edge_info_index);
  // The first status from `index` on at the current position that has an
  // entry becomes current; otherwise the iteration ends.
  void FindEntryFrom(int32_t position, size_t index);
  bool IsSeparator(int32_t position) const {
    return static_cast<size_t>(position) < separators_.size() && separators_[position];
  }

  int32_t position_ = -1;
  int32_t index_ = -1;
  TrieInterface::BFSIteratorOptions options_;
  // One beam and one edge-info store per end position, made on first use.
  std::vector<std::unique_ptr<StatusBeam>> end_status_vector_;
  std::vector<std::vector<LatticeEdgeInfo>> edge_infos_;
  BFSPrunerInterface* pruner_ = nullptr;
  BFSPathArbiterInterface* path_arbiter_;
  std::vector<bool> separators_;
};

// ---------------------------------------------------------------- implementation

template <typename StatusT>
bool BFSTrieIteratorBase<StatusT>::InputWithinLimits(const BFSIteratorInput& input) const {
  constexpr int32_t kMax16 = std::numeric_limits<int16_t>::max();
  constexpr int32_t kMin16 = std::numeric_limits<int16_t>::min();
  const bool within = input.start >= 0 && input.start < input.end && input.end <= kMaxPosition &&
                      input.key.size() <= static_cast<size_t>(kMax16) &&
                      input.unit_count >= kMin16 && input.unit_count <= kMax16 &&
                      input.edge_index >= kMin16 && input.edge_index <= kMax16 &&
                      (static_cast<size_t>(input.end) >= edge_infos_.size() ||
                       edge_infos_[input.end].size() < kMaxEdgeInfos);
  LOG_IF_EVERY_N(WARNING, !within, 1000)
      << "A breadth-first trie search refused an input from " << input.start << " to " << input.end
      << " (positions up to " << kMaxPosition << ", " << kMaxEdgeInfos
      << " inputs per position, 16-bit key lengths, unit counts and edge indexes)";
  return within;
}

template <typename StatusT>
void BFSTrieIteratorBase<StatusT>::Add(const BFSIteratorInput& input) {
  if (!InputWithinLimits(input)) return;
  const int32_t start = input.start;
  const int32_t end = input.end;
  if (end_status_vector_.size() <= static_cast<size_t>(end)) end_status_vector_.resize(end + 1);
  if (end_status_vector_[end] == nullptr) {
    end_status_vector_[end] = std::make_unique<StatusBeam>(kBeamCapacity);
  }
  if (edge_infos_.size() <= static_cast<size_t>(end)) edge_infos_.resize(end + 1);
  std::vector<LatticeEdgeInfo>& infos = edge_infos_[end];
  infos.push_back({std::string(input.key), static_cast<int16_t>(input.edge_index)});
  const uint32_t edge_info_index = static_cast<uint32_t>(infos.size() - 1);

  bool pushed = false;
  const bool empty_key = input.key.empty();
  if (!IsSeparator(start) && (input.can_extend || empty_key) &&
      static_cast<size_t>(start) < end_status_vector_.size() &&
      end_status_vector_[start] != nullptr) {
    const StatusBeam& beam = *end_status_vector_[start];
    for (size_t i = 0; i < beam.size(); ++i) {
      const BFSStatus& from = beam[i];
      if (!empty_key && !from.extendable) continue;
      if (pruner_ != nullptr && pruner_->CanPrune(from.start, end, from.weight + input.weight)) {
        continue;
      }
      uint32_t tag = 0;
      if (path_arbiter_ != nullptr) {
        if (!path_arbiter_->ShouldAppendInput(from.tag, input)) continue;
        tag = path_arbiter_->GetNewTag(from.tag, input);
      }
      const int32_t index = static_cast<int32_t>(i);
      pushed |= PushInput(from, index, edge_info_index, input, tag);
      pushed |= MaybePushEpsilon(from, index, edge_info_index, input, tag);
      pushed |= MaybePushDuplicate(from, index, edge_info_index, input, tag);
    }
  }
  pushed |= MaybePushFromRoot(input, edge_info_index);
  // The store keeps only inputs that some status refers to.
  if (!pushed) infos.pop_back();
}

template <typename StatusT>
bool BFSTrieIteratorBase<StatusT>::MakeExtension(const BFSStatus& from, int32_t index,
                                                 uint32_t edge_info_index,
                                                 const BFSIteratorInput& input, uint32_t tag,
                                                 BFSStatus* out) const {
  const int32_t unit_count = int32_t{from.unit_count} + input.unit_count;
  if (unit_count < std::numeric_limits<int16_t>::min() ||
      unit_count > std::numeric_limits<int16_t>::max() ||
      from.input_edge_count == std::numeric_limits<uint8_t>::max()) {
    return false;
  }
  out->weight = from.weight + input.weight;
  out->tag = tag;
  out->start = from.start;
  out->prev_position = static_cast<int16_t>(input.start);
  out->prev_index = static_cast<int16_t>(index);
  out->edge_info_index = static_cast<int16_t>(edge_info_index);
  out->key_length = from.key_length;
  out->unit_count = static_cast<int16_t>(unit_count);
  out->input_edge_count = static_cast<uint8_t>(from.input_edge_count + 1);
  out->extendable = from.extendable;
  out->property_bits = from.property_bits;
  out->input_edge = {static_cast<uint32_t>(input.end), edge_info_index};
  return true;
}

template <typename StatusT>
bool BFSTrieIteratorBase<StatusT>::PushInput(const BFSStatus& from, int32_t index,
                                             uint32_t edge_info_index,
                                             const BFSIteratorInput& input, uint32_t tag) {
  if (input.key.empty()) return false;
  const int32_t key_length = int32_t{from.key_length} + static_cast<int32_t>(input.key.size());
  BFSStatus status;
  if (key_length > std::numeric_limits<int16_t>::max() ||
      !MakeExtension(from, index, edge_info_index, input, tag, &status) ||
      !Push(input.key, from.status, input.start, index, &status.status)) {
    return false;
  }
  status.key_length = static_cast<int16_t>(key_length);
  status.extendable = input.extendable;
  status.property_bits = from.property_bits | input.property_bits;
  status.pushed_edge = status.input_edge;
  StatusBeam& beam = *end_status_vector_[input.end];
  beam.push(std::move(status));
  VLOG(2) << "end_status_vector[" << input.end << "]'s size = " << beam.size();
  return true;
}

template <typename StatusT>
bool BFSTrieIteratorBase<StatusT>::MaybePushEpsilon(const BFSStatus& from, int32_t index,
                                                    uint32_t edge_info_index,
                                                    const BFSIteratorInput& input, uint32_t tag) {
  if (!options_.allow_epsilon || !input.key.empty()) return false;
  BFSStatus status;
  if (!MakeExtension(from, index, edge_info_index, input, tag, &status)) return false;
  status.status = from.status;
  end_status_vector_[input.end]->push(std::move(status));
  return true;
}

template <typename StatusT>
bool BFSTrieIteratorBase<StatusT>::MaybePushDuplicate(const BFSStatus& from, int32_t index,
                                                      uint32_t edge_info_index,
                                                      const BFSIteratorInput& input, uint32_t tag) {
  if (!options_.allow_duplicate || input.key.empty() || input.key != GetEdgeKey(from.input_edge)) {
    return false;
  }
  BFSStatus status;
  if (!MakeExtension(from, index, edge_info_index, input, tag, &status)) return false;
  status.status = from.status;
  status.property_bits = from.property_bits | input.property_bits;
  end_status_vector_[input.end]->push(std::move(status));
  return true;
}

template <typename StatusT>
bool BFSTrieIteratorBase<StatusT>::MaybePushFromRoot(const BFSIteratorInput& input,
                                                     uint32_t edge_info_index) {
  if (!input.can_start) return false;
  if (options_.new_paths_only_at_start && input.start != 0 && input.can_extend) return false;
  if (input.key.empty() && (input.start != 0 || !options_.allow_epsilon)) return false;
  if (pruner_ != nullptr && pruner_->CanPrune(input.start, input.end, input.weight)) return false;
  uint32_t tag = 0;
  if (path_arbiter_ != nullptr) {
    if (!path_arbiter_->ShouldAppendInput(0, input)) return false;
    tag = path_arbiter_->GetNewTag(0, input);
  }
  BFSStatus status;
  if (!PushFromRoot(input.key, &status.status)) return false;
  status.weight = input.weight;
  status.tag = tag;
  status.start = static_cast<int16_t>(input.start);
  status.prev_position = -1;
  status.prev_index = -1;
  status.edge_info_index = static_cast<int16_t>(edge_info_index);
  status.key_length = static_cast<int16_t>(input.key.size());
  status.unit_count = static_cast<int16_t>(input.unit_count);
  status.input_edge_count = 1;
  status.extendable = input.extendable;
  status.property_bits = input.property_bits;
  status.input_edge = {static_cast<uint32_t>(input.end), edge_info_index};
  status.pushed_edge = status.input_edge;
  end_status_vector_[input.end]->push(std::move(status));
  return true;
}

template <typename StatusT>
void BFSTrieIteratorBase<StatusT>::SetSeparator(int32_t position) {
  if (position < 0 || position > kMaxPosition) return;
  if (separators_.size() <= static_cast<size_t>(position)) separators_.resize(position + 1);
  separators_[position] = true;
}

template <typename StatusT>
void BFSTrieIteratorBase<StatusT>::ResetFrom(int32_t position) {
  if (position_ != -1 && position_ >= position) position_ = index_ = -1;
  const size_t keep = static_cast<size_t>(std::max(position, 0));
  if (end_status_vector_.size() > keep) end_status_vector_.resize(keep);
  if (edge_infos_.size() > keep) edge_infos_.resize(keep);
  if (separators_.size() > keep) separators_.resize(keep);
}

template <typename StatusT>
bool BFSTrieIteratorBase<StatusT>::PrepareEntries(int32_t position) {
  position_ = index_ = -1;
  if (GetStatus(position, 0) == nullptr) return false;
  FindEntryFrom(position, 0);
  return !Done();
}

template <typename StatusT>
void BFSTrieIteratorBase<StatusT>::FindEntryFrom(int32_t position, size_t index) {
  const StatusBeam& beam = *end_status_vector_[position];
  for (; index < beam.size(); ++index) {
    const BFSStatus& status = beam[index];
    const bool prefix =
        options_.lookup_type == TrieInterface::kPrefixMatch &&
        status.unit_count >= options_.min_prefix_match_units &&
        (path_arbiter_ == nullptr || path_arbiter_->ShouldTriggerPrefixMatch(position, status.tag));
    if (PrepareEntry(status.status, prefix, position, static_cast<int32_t>(index))) {
      position_ = position;
      index_ = static_cast<int32_t>(index);
      return;
    }
  }
  position_ = index_ = -1;
}

template <typename StatusT>
void BFSTrieIteratorBase<StatusT>::Next() {
  if (Done()) return;
  NextEntry();
  if (EntryDone()) FindEntryFrom(position_, static_cast<size_t>(index_) + 1);
}

template <typename StatusT>
bool BFSTrieIteratorBase<StatusT>::GetStatusId(uint32_t* status_id) const {
  if (Done() || status_id == nullptr) return false;
  *status_id = MakeStatusId(position_, index_);
  return true;
}

template <typename StatusT>
const typename BFSTrieIteratorBase<StatusT>::BFSStatus* BFSTrieIteratorBase<StatusT>::GetStatus(
    int32_t position, int32_t index) const {
  if (position < 0 || index < 0 || static_cast<size_t>(position) >= end_status_vector_.size() ||
      end_status_vector_[position] == nullptr) {
    return nullptr;
  }
  const StatusBeam& beam = *end_status_vector_[position];
  return static_cast<size_t>(index) < beam.size() ? &beam[index] : nullptr;
}

template <typename StatusT>
bool BFSTrieIteratorBase<StatusT>::GetReversedLatticeEdgePath(
    uint32_t status_id, std::vector<lib::lattice::EdgeStub>* path) const {
  if (path == nullptr) return false;
  path->clear();
  int32_t position = static_cast<int32_t>(status_id & 0xFFFF);
  const BFSStatus* status = GetStatusById(status_id);
  while (status != nullptr) {
    const std::vector<LatticeEdgeInfo>& infos = edge_infos_[position];
    const size_t info = static_cast<size_t>(status->edge_info_index);
    path->push_back({position, info < infos.size() ? infos[info].edge_index : 0});
    if (status->prev_position == -1) return true;
    position = status->prev_position;
    status = GetStatus(position, status->prev_index);
  }
  path->clear();  // a broken back-pointer (or an invalid id)
  return false;
}

template <typename StatusT>
bool BFSTrieIteratorBase<StatusT>::GetPathRange(uint32_t status_id,
                                                lib::lattice::Range* range) const {
  const BFSStatus* status = GetStatusById(status_id);
  if (status == nullptr || range == nullptr) return false;
  *range = {status->start, static_cast<int32_t>(status_id & 0xFFFF)};
  return true;
}

template <typename StatusT>
bool BFSTrieIteratorBase<StatusT>::GetPathWeight(uint32_t status_id, float* weight) const {
  const BFSStatus* status = GetStatusById(status_id);
  if (status == nullptr || weight == nullptr) return false;
  *weight = status->weight;
  return true;
}

template <typename StatusT>
uint32_t BFSTrieIteratorBase<StatusT>::GetBitwiseProperty(uint32_t status_id) const {
  const BFSStatus* status = GetStatusById(status_id);
  return status == nullptr ? 0 : status->property_bits;
}

template <typename StatusT>
uint32_t BFSTrieIteratorBase<StatusT>::GetInputEdgeCount(uint32_t status_id) const {
  const BFSStatus* status = GetStatusById(status_id);
  return status == nullptr ? 0 : status->input_edge_count;
}

template <typename StatusT>
absl::string_view BFSTrieIteratorBase<StatusT>::GetEdgeKey(const EdgeInfoStub& stub) const {
  if (stub.IsNone() || stub.position >= edge_infos_.size() ||
      stub.index >= edge_infos_[stub.position].size()) {
    return absl::string_view();
  }
  return edge_infos_[stub.position][stub.index].key;
}

template <typename StatusT>
bool BFSTrieIteratorBase<StatusT>::GetQuery(int32_t position, int32_t index,
                                            std::string* out) const {
  const BFSStatus* status = GetStatus(position, index);
  return status != nullptr && GetQuerySuffix(position, index, status->key_length, out);
}

template <typename StatusT>
bool BFSTrieIteratorBase<StatusT>::GetQuerySuffix(int32_t position, int32_t index, int32_t n,
                                                  std::string* out) const {
  const BFSStatus* status = GetStatus(position, index);
  if (status == nullptr || out == nullptr || n < 0 || n > status->key_length) return false;
  // Filled from its end, one pushed input after the other, back along the
  // path.
  out->assign(static_cast<size_t>(n), '\0');
  size_t remaining = static_cast<size_t>(n);
  while (remaining > 0) {
    const absl::string_view key = GetEdgeKey(status->pushed_edge);
    if (key.size() >= remaining) {
      key.substr(key.size() - remaining).copy(&(*out)[0], remaining);
      return true;
    }
    remaining -= key.size();
    key.copy(&(*out)[remaining], key.size());
    if (status->prev_position == -1) return false;
    status = GetStatus(status->prev_position, status->prev_index);
    if (status == nullptr) return false;
  }
  return true;
}

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_BFS_TRIE_ITERATOR_BASE_H_
