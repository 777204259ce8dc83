// The compactor behind the two split compact FST types.
//
// States are renumbered in the order a breadth-first search from the start
// state discovers them, and the arcs of all states are laid out one after the
// other in that order. The arc that discovers a state (its tree arc) then
// always leads to the state whose number is one more than the number of tree
// arcs before it, so tree-arc destinations are not stored: one bit per arc
// says whether it is a tree arc, and only the other arcs keep a destination.
// States that cannot be reached from the start state are dropped.
//
// Body of a compact FST file, after OpenFst's header: u64 magic
// 0x4796B2B78B0D308F, u8 version 1, the arc offsets (Elias-Fano array of
// number of states + 1 values), the arc store, the arc types (bit vector),
// the non-tree destinations (shrunk data section) and the final weights.
//
// The reader checks that the sections agree before the compactor is used:
// offsets for exactly the header's states, a last offset equal to the
// header's arc count and to the arc-type bit count, fewer than 2^31 arcs,
// one tree arc per state but the start, a destination stored for every other
// arc and each of them a state, final states that are states, and columns
// readable for their element counts.
//
// A compactor is immutable; it and its array readers cache their last
// position (so that arcs read in order need no rank or index lookups), and it
// keeps windows of decoded arc offsets and arcs (so that states and arcs read
// in order are decoded many at a time), so one compactor (and one compact
// FST) is used by one thread at a time. A copy shares all data and has its
// own readers and windows.
#ifndef SPEECH_PORTABLE_FST_COMPACT_SPLIT_COMPACTOR_H_
#define SPEECH_PORTABLE_FST_COMPACT_SPLIT_COMPACTOR_H_

#include <fst/arcfilter.h>
#include <fst/fst.h>
#include <fst/log.h>
#include <fst/properties.h>
#include <fst/queue.h>
#include <fst/visit.h>

#include <algorithm>
#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "absl/types/optional.h"
#include "speech/portable/fst/compact/bit_vector_arc_type_store.h"
#include "speech/portable/fst/compact/component_major_arc_store.h"
#include "speech/portable/fst/compact/elias_fano_array.h"
#include "speech/portable/fst/compact/final_weight_store.h"
#include "speech/portable/fst/compact/section_io.h"
#include "speech/portable/fst/compact/shrunk_data_and_reader.h"

namespace speech {

// The result of the breadth-first visit: the breadth-first number of every
// source state (-1 when not reached) and the arcs of every source state,
// each tagged as tree arc or not.
template <class Arc>
struct BfsTreeData {
  using StateId = typename Arc::StateId;

  struct TaggedArc {
    Arc arc;
    bool tree;
  };

  void AddState(StateId s) {
    if (state_map.size() <= static_cast<size_t>(s)) state_map.resize(s + 1, -1);
    state_map[s] = num_states++;
    if (arcs.size() <= static_cast<size_t>(s)) arcs.resize(s + 1);
  }
  void AddTreeArc(StateId s, const Arc& arc) { arcs[s].push_back({arc, true}); }
  void AddNonTreeArc(StateId s, const Arc& arc) { arcs[s].push_back({arc, false}); }

  int32_t num_states = 0;
  std::vector<int32_t> state_map;
  std::vector<std::vector<TaggedArc>> arcs;
};

namespace detail {

template <class Arc>
class BfsTreeVisitor {
 public:
  using StateId = typename Arc::StateId;

  explicit BfsTreeVisitor(BfsTreeData<Arc>* data) : data_(data) {}

  void InitVisit(const fst::Fst<Arc>&) {}
  bool InitState(StateId s, StateId) {
    data_->AddState(s);
    return true;
  }
  bool WhiteArc(StateId s, const Arc& arc) {
    data_->AddTreeArc(s, arc);
    return true;
  }
  bool GreyArc(StateId s, const Arc& arc) {
    data_->AddNonTreeArc(s, arc);
    return true;
  }
  bool BlackArc(StateId s, const Arc& arc) {
    data_->AddNonTreeArc(s, arc);
    return true;
  }
  void FinishState(StateId) {}
  void FinishVisit() {}

 private:
  BfsTreeData<Arc>* data_;
};

}  // namespace detail

// Visits the states reachable from the start state breadth-first, in the
// order of each state's arcs.
template <class Arc>
BfsTreeData<Arc> BfsTreeVisit(const fst::Fst<Arc>& fst) {
  BfsTreeData<Arc> data;
  detail::BfsTreeVisitor<Arc> visitor(&data);
  fst::FifoQueue<typename Arc::StateId> queue;
  fst::Visit(fst, &visitor, &queue, fst::AnyArcFilter<Arc>(), /*access_only=*/true);
  return data;
}

template <class A, class WeightCompactor>
class SplitCompactor {
 public:
  using Arc = A;
  using Label = typename Arc::Label;
  using StateId = typename Arc::StateId;
  using Weight = typename Arc::Weight;

 private:
  using ArcStore = ComponentMajorArcStore<Arc, WeightCompactor>;
  using FinalStore = FinalWeightStore<StateId, WeightCompactor>;

 public:
  static constexpr uint64_t kMagic = 0x4796B2B78B0D308Full;

  // What a compactor is built from.
  struct FstData {
    std::vector<int32_t> inverse_map;           // breadth-first number -> source state
    std::vector<Arc> arcs;                      // global order, destinations renumbered
    std::vector<bool> tree;                     // tree flag of each arc
    std::vector<uint64_t> non_tree_dests;       // destinations of the other arcs
    std::vector<uint64_t> offsets;              // first arc of each state, then the count
    std::vector<std::pair<StateId, Weight>> finals;
    std::vector<int32_t> state_map;             // source state -> number, -1 if dropped

    explicit FstData(const fst::Fst<Arc>& fst) {
      BfsTreeData<Arc> bfs = BfsTreeVisit(fst);
      inverse_map.resize(bfs.num_states);
      for (size_t s = 0; s < bfs.state_map.size(); ++s) {
        if (bfs.state_map[s] != -1) inverse_map[bfs.state_map[s]] = static_cast<int32_t>(s);
      }
      for (int32_t j = 0; j < bfs.num_states; ++j) {
        const StateId s = inverse_map[j];
        offsets.push_back(arcs.size());
        for (const auto& tagged : bfs.arcs[s]) {
          Arc arc = tagged.arc;
          arc.nextstate = bfs.state_map[arc.nextstate];
          arcs.push_back(arc);
          tree.push_back(tagged.tree);
          if (!tagged.tree) non_tree_dests.push_back(static_cast<uint64_t>(arc.nextstate));
        }
        const Weight final_weight = fst.Final(s);
        if (final_weight != Weight::Zero()) finals.emplace_back(j, final_weight);
      }
      offsets.push_back(arcs.size());
      state_map = std::move(bfs.state_map);
      // States after the last one reached are dropped too.
      if (fst.Properties(fst::kExpanded, false)) state_map.resize(fst::CountStates(fst), -1);
    }
  };

  // The view of one state that OpenFst's compact FST and its arc iterators
  // keep. Arcs asked for with all their components come from the
  // compactor's window of decoded arcs (see WindowArc); arcs asked for with
  // fewer are decoded alone, with only those components.
  class State {
   public:
    State() = default;
    State(SplitCompactor* compactor, StateId s) { Set(compactor, s); }

    void Set(SplitCompactor* compactor, StateId s) {
      compactor_ = compactor;
      state_id_ = s;
      const auto [first, end] = compactor->ArcRange(s);
      first_arc_ = first;
      num_arcs_ = end - first;
    }

    StateId GetStateId() const { return state_id_; }
    size_t NumArcs() const { return num_arcs_; }
    Weight Final() const { return compactor_->final_weights_.GetFinalWeight(state_id_); }
    // Arc i < NumArcs() of the state with the components `flags` asks for;
    // the next state is always computed.
    Arc GetArc(size_t i, uint8_t flags) const {
      if ((flags & fst::kArcValueFlags) != fst::kArcValueFlags) {
        return compactor_->GetArc(first_arc_ + i, flags);
      }
      return compactor_->WindowArc(first_arc_ + i, first_arc_ + num_arcs_);
    }

   private:
    SplitCompactor* compactor_ = nullptr;
    StateId state_id_ = fst::kNoStateId;
    uint64_t first_arc_ = 0;
    uint64_t num_arcs_ = 0;
  };

  // An FST without states.
  SplitCompactor()
      : arc_offsets_(std::vector<uint64_t>{0}, false), non_tree_dests_(std::vector<uint64_t>(), 2) {}

  // `compactor` is OpenFst's calling convention and is not consulted;
  // `state_map`, when given, receives the breadth-first number of every
  // source state (-1 for a dropped one).
  explicit SplitCompactor(const fst::Fst<Arc>& fst,
                          std::shared_ptr<SplitCompactor> /*compactor*/ = nullptr,
                          std::vector<int32_t>* state_map = nullptr)
      : SplitCompactor(FstData(fst), state_map) {}

  SplitCompactor(FstData&& data, std::vector<int32_t>* state_map)
      : arc_offsets_(data.offsets, false),
        arc_store_(weight_compactor_, data.arcs, /*next_states=*/false, /*complexity=*/3),
        arc_types_(data.tree),
        non_tree_dests_(data.non_tree_dests, 3),
        final_weights_(weight_compactor_, data.finals) {
    if (state_map != nullptr) *state_map = std::move(data.state_map);
  }

  SplitCompactor(const SplitCompactor&) = default;

  StateId Start() const { return NumStates() == 0 ? fst::kNoStateId : 0; }
  StateId NumStates() const { return num_states_; }
  size_t NumArcs() const { return num_arcs_; }

  void SetState(StateId s, State* state) {
    if (state->GetStateId() != s) state->Set(this, s);
  }

  template <class OtherArc>
  bool IsCompatible(const fst::Fst<OtherArc>&) const {
    return true;
  }

  // The source's properties without the topologically sorted and string
  // bits, which the breadth-first renumbering does not keep.
  uint64_t Properties(uint64_t props) const {
    return props & ~(fst::kTopSorted | fst::kNotTopSorted | fst::kString | fst::kNotString);
  }

  bool Error() const { return false; }

  // "split_compactor_" + arc type + "_" + weight compactor type.
  static const std::string& Type() {
    static const std::string* const type =
        new std::string("split_compactor_" + Arc::Type() + "_" + WeightCompactor::Type());
    return *type;
  }

  bool Write(std::ostream& out, const fst::FstWriteOptions&) const {
    WriteLittleEndian<uint64_t>(out, kMagic);
    WriteLittleEndian<uint8_t>(out, 1);
    if (!arc_offsets_.Write(out) || !arc_store_.Write(out) || !arc_types_.Write(out) ||
        !non_tree_dests_.Write(out) || !final_weights_.Write(out)) {
      return false;
    }
    return !out.fail();
  }

  static SplitCompactor* Read(std::istream& in, const fst::FstReadOptions& opts,
                              const fst::FstHeader& hdr) {
    uint64_t magic;
    uint8_t version;
    if (!ReadLittleEndian(in, &magic) || magic != kMagic) return nullptr;
    if (!ReadLittleEndian(in, &version) || version != 1) return nullptr;
    const bool memory_map = opts.mode == fst::FstReadOptions::MAP;
    const std::string& source = opts.source;
    const WeightCompactor weight_compactor;
    absl::optional<EliasFanoArray> offsets = EliasFanoArray::Read(in, memory_map, source);
    if (!offsets) return nullptr;
    auto arc_store = ArcStore::Read(weight_compactor, in, memory_map, source);
    if (!arc_store) return nullptr;
    absl::optional<BitVectorArcTypeStore> arc_types = BitVectorArcTypeStore::Read(in);
    if (!arc_types) return nullptr;
    absl::optional<fst::ShrunkDataAndReader> dests = fst::ShrunkDataAndReader::Read(
        in, memory_map, source, (hdr.GetFlags() & fst::FstHeader::IS_ALIGNED) != 0);
    if (!dests) return nullptr;
    auto final_weights = FinalStore::Read(in, memory_map, source, weight_compactor);
    if (!final_weights || in.fail()) return nullptr;
    std::unique_ptr<SplitCompactor> compactor(
        new SplitCompactor(std::move(*offsets), std::move(*arc_store), std::move(*arc_types),
                           std::move(*dests), std::move(*final_weights)));
    const char* disagreement = compactor->Disagreement(hdr, source);
    if (disagreement != nullptr) {
      LOG(ERROR) << "SplitCompactor::Read: " << disagreement << ": " << source;
      return nullptr;
    }
    return compactor.release();
  }

 private:
  SplitCompactor(EliasFanoArray arc_offsets, ArcStore arc_store, BitVectorArcTypeStore arc_types,
                 fst::ShrunkDataAndReader non_tree_dests, FinalStore final_weights)
      : arc_offsets_(std::move(arc_offsets)),
        arc_store_(std::move(arc_store)),
        arc_types_(std::move(arc_types)),
        non_tree_dests_(std::move(non_tree_dests)),
        final_weights_(std::move(final_weights)) {}

  // The number of tree arcs before position p. Arcs are mostly read in
  // order: the rank of the next position follows from the last one without
  // the rank index.
  uint64_t Rank(uint64_t p) const {
    if (p == last_position_ + 1) return last_rank_ + arc_types_.Get(last_position_);
    return p == last_position_ ? last_rank_ : arc_types_.Rank1(p);
  }

  Arc GetArc(uint64_t p, uint8_t flags) {
    Arc arc = arc_store_.GetArc(p, flags);
    const uint64_t rank = Rank(p);
    last_position_ = p;
    last_rank_ = rank;
    arc.nextstate = arc_types_.Get(p) ? static_cast<StateId>(rank + 1)
                                      : static_cast<StateId>(non_tree_dests_.Get(p - rank));
    return arc;
  }

  // The arc offsets of state s and of the next one, from a window of
  // decoded offsets: when s continues the window (states visited in order),
  // up to kWindow states from s on are decoded; otherwise s's pair alone.
  std::pair<uint64_t, uint64_t> ArcRange(StateId s) {
    const uint64_t u = static_cast<uint64_t>(s);
    if (u - offsets_begin_ >= offsets_states_) {
      const uint64_t n = u == offsets_begin_ + offsets_states_
                             ? std::min<uint64_t>(kWindow, static_cast<uint64_t>(num_states_) - u)
                             : 1;
      arc_offsets_.GetRange(static_cast<uint32_t>(u), static_cast<uint32_t>(n + 1), offsets_);
      offsets_begin_ = u;
      offsets_states_ = n;
    }
    return {offsets_[u - offsets_begin_], offsets_[u - offsets_begin_ + 1]};
  }

  // The most arcs (and states' offsets) decoded at once into a window, and
  // the most arcs decoded after a jump.
  static constexpr int kWindow = ArcStore::kMaxRun;
  static constexpr int kJumpRun = 8;

  // Arc p < state_end (the end of p's state) with all its components. Arcs
  // are decoded column by column into a window, which costs much less per
  // arc than decoding each arc alone: when p continues the window (arcs
  // read in order, across states), up to kWindow arcs from p on; otherwise
  // (a jump to another state, or within one) up to kJumpRun arcs of p's
  // state, so that a lookup costs little more than the arc it reads.
  const Arc& WindowArc(uint64_t p, uint64_t state_end) {
    if (p - window_begin_ >= window_size_) {
      window_size_ = p == window_begin_ + window_size_
                         ? std::min<uint64_t>(kWindow, num_arcs_ - p)
                         : std::min<uint64_t>(kJumpRun, state_end - p);
      window_begin_ = p;
      GetArcs(p, static_cast<int>(window_size_), window_);
    }
    return window_[p - window_begin_];
  }

  // Arcs p .. p + n - 1 (0 < n <= kWindow) with all components; the rank
  // cache moves to the last of them.
  void GetArcs(uint64_t p, int n, Arc* out) {
    arc_store_.GetArcs(p, n, out);
    uint64_t rank = Rank(p);
    const uint64_t first_stored = p - rank;
    bool tree[kWindow];
    int num_stored = 0;
    for (int j = 0; j < n; ++j) {
      tree[j] = arc_types_.Get(p + j);
      num_stored += !tree[j];
    }
    uint64_t stored[kWindow];
    non_tree_dests_.GetRange(static_cast<int64_t>(first_stored), num_stored, stored);
    int k = 0;
    for (int j = 0; j < n; ++j) {
      out[j].nextstate = tree[j] ? static_cast<StateId>(++rank) : static_cast<StateId>(stored[k++]);
    }
    last_position_ = p + n - 1;
    last_rank_ = rank - tree[n - 1];
  }

  // What makes the sections of a read compactor disagree with each other or
  // with the header, or null when they agree.
  const char* Disagreement(const fst::FstHeader& hdr, const std::string& source) {
    const uint64_t num_offsets = arc_offsets_.Size();
    if (num_offsets == 0 || hdr.NumStates() < 0 ||
        num_offsets - 1 != static_cast<uint64_t>(hdr.NumStates())) {
      return "arc offsets disagree with the number of states";
    }
    const uint64_t num_states = num_offsets - 1;
    const uint64_t num_arcs = arc_offsets_.Get(num_offsets - 1);
    // State ids and arc positions are 32-bit signed numbers.
    if (num_arcs >= (uint64_t{1} << 31) || num_states >= (uint64_t{1} << 31)) return "too many arcs";
    if (arc_offsets_.Get(0) != 0 || hdr.NumArcs() < 0 ||
        num_arcs != static_cast<uint64_t>(hdr.NumArcs()) || num_arcs != arc_types_.NumBits()) {
      return "arc offsets disagree with the number of arcs";
    }
    const uint64_t tree_arcs = arc_types_.Rank1(num_arcs);
    if (tree_arcs != (num_states == 0 ? 0 : num_states - 1)) {
      return "tree arcs disagree with the number of states";
    }
    if (!arc_store_.CheckElements(num_arcs, source) ||
        !non_tree_dests_.CheckElements(num_arcs - tree_arcs, source)) {
      return "arc columns disagree with the number of arcs";
    }
    for (uint64_t k = 0; k < num_arcs - tree_arcs; ++k) {
      if (non_tree_dests_.Get(k) >= num_states) return "a destination is not a state";
    }
    if (!final_weights_.CheckElements(num_states, source)) {
      return "final weights disagree with the states";
    }
    return nullptr;
  }

  WeightCompactor weight_compactor_;
  EliasFanoArray arc_offsets_;
  ArcStore arc_store_;
  BitVectorArcTypeStore arc_types_;
  fst::ShrunkDataAndReader non_tree_dests_;
  FinalStore final_weights_;
  // arc_offsets_.Size() - 1, asked for once per state by some loops.
  StateId num_states_ = static_cast<StateId>(arc_offsets_.Size()) - 1;
  // The last arc offset (checked against the header before use for a read
  // compactor).
  uint64_t num_arcs_ = arc_offsets_.Size() == 0 ? 0 : arc_offsets_.Get(arc_offsets_.Size() - 1);
  // Offsets of states offsets_begin_ .. offsets_begin_ + offsets_states_.
  uint64_t offsets_[kWindow + 1];
  uint64_t offsets_begin_ = 0;
  uint64_t offsets_states_ = 0;
  // The position and rank of the last arc read.
  uint64_t last_position_ = ~uint64_t{0} - 1;
  uint64_t last_rank_ = 0;
  // Arcs window_begin_ .. window_begin_ + window_size_ - 1, decoded.
  Arc window_[kWindow];
  uint64_t window_begin_ = 0;
  uint64_t window_size_ = 0;
};

}  // namespace speech

#endif  // SPEECH_PORTABLE_FST_COMPACT_SPLIT_COMPACTOR_H_
