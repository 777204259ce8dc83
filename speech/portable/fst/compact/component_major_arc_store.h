// The arcs of a split compact FST kept column by column, indexed by global
// arc position: input labels always; output labels only when some arc's
// differ from its input label; weight codes only when some weight is not
// 0.0; next states only when asked for. Each column is a shrunk data
// section of 64-bit values: labels and next states sign-extended (read back
// from the low 32 bits), weight codes zero-extended (read back from the low
// 16 bits).
//
// Section: u64 magic 0x9E5B8DF1C6648FB9, u8 version 1, the input labels,
// then for output labels, weight codes and next states a presence byte (1 or
// 0) followed by the column when present.
//
// A store is read by one thread at a time (the columns' readers cache their
// last position); copies share the columns and have their own readers.
#ifndef SPEECH_PORTABLE_FST_COMPACT_COMPONENT_MAJOR_ARC_STORE_H_
#define SPEECH_PORTABLE_FST_COMPACT_COMPONENT_MAJOR_ARC_STORE_H_

#include <fst/fst.h>

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "absl/types/optional.h"
#include "absl/types/span.h"
#include "speech/portable/fst/compact/section_io.h"
#include "speech/portable/fst/compact/shrunk_data_and_reader.h"

namespace speech {

template <class Arc, class WeightCompactor>
class ComponentMajorArcStore {
 public:
  using Label = typename Arc::Label;
  using StateId = typename Arc::StateId;
  using Weight = typename Arc::Weight;
  using Column = fst::ShrunkDataAndReader;

  static constexpr uint64_t kMagic = 0x9E5B8DF1C6648FB9ull;

  // No arcs.
  ComponentMajorArcStore() : ilabels_(std::vector<uint64_t>(), 2) {}

  // The arcs in global order; `complexity` (1 to 3) for every column.
  ComponentMajorArcStore(const WeightCompactor& weight_compactor, absl::Span<const Arc> arcs,
                         bool next_states, int complexity)
      : weight_compactor_(weight_compactor), ilabels_(std::vector<uint64_t>(), complexity) {
    std::vector<uint64_t> ilabels, olabels, weights, nextstates;
    bool acceptor = true, weighted = false;
    for (const Arc& arc : arcs) {
      ilabels.push_back(SignExtend(arc.ilabel));
      olabels.push_back(SignExtend(arc.olabel));
      weights.push_back(weight_compactor_.Compact(arc.weight));
      if (next_states) nextstates.push_back(SignExtend(arc.nextstate));
      acceptor = acceptor && arc.ilabel == arc.olabel;
      // -0.0 counts as 0.0 and a NaN as weighted.
      weighted = weighted || arc.weight.Value() != 0.0f;
    }
    ilabels_ = Column(ilabels, complexity);
    if (!acceptor) olabels_.emplace(olabels, complexity);
    if (weighted) weights_.emplace(weights, complexity);
    if (next_states) nextstates_.emplace(nextstates, complexity);
  }

  ComponentMajorArcStore(const WeightCompactor& weight_compactor, Column ilabels,
                         absl::optional<Column> olabels, absl::optional<Column> weights,
                         absl::optional<Column> nextstates)
      : weight_compactor_(weight_compactor),
        ilabels_(std::move(ilabels)),
        olabels_(std::move(olabels)),
        weights_(std::move(weights)),
        nextstates_(std::move(nextstates)) {}

  // The arc at global position `pos` with the components `flags` asks for
  // (fst::kArcILabelValue ...); the others are -1 and the no-weight NaN.
  Arc GetArc(uint64_t pos, uint32_t flags) {
    const int64_t p = static_cast<int32_t>(pos);
    const Label ilabel = (flags & fst::kArcILabelValue) ? Low32(ilabels_.Get(p)) : fst::kNoLabel;
    Label olabel = fst::kNoLabel;
    if (flags & fst::kArcOLabelValue) {
      olabel = olabels_ ? Low32(olabels_->Get(p))
                        : ((flags & fst::kArcILabelValue) ? ilabel : Low32(ilabels_.Get(p)));
    }
    Weight weight = Weight::NoWeight();
    if (flags & fst::kArcWeightValue) {
      weight = weights_ ? weight_compactor_.Expand(weights_->Get(p) & 0xFFFF) : Weight::One();
    }
    const StateId nextstate = ((flags & fst::kArcNextStateValue) && nextstates_)
                                  ? Low32(nextstates_->Get(p))
                                  : fst::kNoStateId;
    return Arc(ilabel, olabel, weight, nextstate);
  }

  // The most arcs GetArcs reads at once.
  static constexpr int kMaxRun = 64;

  // Arcs pos .. pos + n - 1 (n <= kMaxRun) with all their components into
  // out[0 .. n - 1], as GetArc with every flag would give them, one column
  // at a time.
  void GetArcs(uint64_t pos, int n, Arc* out) {
    uint64_t values[kMaxRun];
    const int64_t p = static_cast<int32_t>(pos);
    ilabels_.GetRange(p, n, values);
    for (int j = 0; j < n; ++j) out[j].ilabel = out[j].olabel = Low32(values[j]);
    if (olabels_) {
      olabels_->GetRange(p, n, values);
      for (int j = 0; j < n; ++j) out[j].olabel = Low32(values[j]);
    }
    if (weights_) {
      weights_->GetRange(p, n, values);
      for (int j = 0; j < n; ++j) out[j].weight = weight_compactor_.Expand(values[j] & 0xFFFF);
    } else {
      for (int j = 0; j < n; ++j) out[j].weight = Weight::One();
    }
    if (nextstates_) {
      nextstates_->GetRange(p, n, values);
      for (int j = 0; j < n; ++j) out[j].nextstate = Low32(values[j]);
    } else {
      for (int j = 0; j < n; ++j) out[j].nextstate = fst::kNoStateId;
    }
  }

  // Whether every column can be read for `num_arcs` arcs.
  bool CheckElements(uint64_t num_arcs, const std::string& source) const {
    for (const Column* column : {&ilabels_, Optional(olabels_), Optional(weights_),
                                 Optional(nextstates_)}) {
      if (column != nullptr && !column->CheckElements(num_arcs, source)) return false;
    }
    return true;
  }

  bool Write(std::ostream& out) const {
    WriteLittleEndian<uint64_t>(out, kMagic);
    WriteLittleEndian<uint8_t>(out, 1);
    if (!ilabels_.Write(out)) return false;
    for (const absl::optional<Column>* column : {&olabels_, &weights_, &nextstates_}) {
      WriteLittleEndian<uint8_t>(out, column->has_value() ? 1 : 0);
      if (column->has_value() && !(*column)->Write(out)) return false;
    }
    return true;
  }

  static absl::optional<ComponentMajorArcStore> Read(const WeightCompactor& weight_compactor,
                                                     std::istream& in, bool memory_map,
                                                     const std::string& source) {
    uint64_t magic;
    uint8_t version;
    if (!ReadLittleEndian(in, &magic) || magic != kMagic) return absl::nullopt;
    if (!ReadLittleEndian(in, &version) || version != 1) return absl::nullopt;
    absl::optional<Column> ilabels = Column::Read(in, memory_map, source, /*aligned=*/false);
    if (!ilabels) return absl::nullopt;
    absl::optional<Column> optional[3];
    for (absl::optional<Column>& column : optional) {
      uint8_t present;
      if (!ReadLittleEndian(in, &present)) return absl::nullopt;
      if (present == 0) continue;
      column = Column::Read(in, memory_map, source, /*aligned=*/false);
      if (!column) return absl::nullopt;
    }
    return ComponentMajorArcStore(weight_compactor, std::move(*ilabels), std::move(optional[0]),
                                  std::move(optional[1]), std::move(optional[2]));
  }

 private:
  static uint64_t SignExtend(int32_t v) { return static_cast<uint64_t>(static_cast<int64_t>(v)); }
  static int32_t Low32(uint64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }
  static const Column* Optional(const absl::optional<Column>& column) {
    return column ? &*column : nullptr;
  }

  WeightCompactor weight_compactor_;
  Column ilabels_;
  absl::optional<Column> olabels_;
  absl::optional<Column> weights_;
  absl::optional<Column> nextstates_;
};

}  // namespace speech

#endif  // SPEECH_PORTABLE_FST_COMPACT_COMPONENT_MAJOR_ARC_STORE_H_
