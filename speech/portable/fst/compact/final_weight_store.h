// Which states of a split compact FST are final, and their weights: the
// final states as an Elias-Fano array of increasing ids, and their weight
// codes as a shrunk data section, absent when every final weight is 0.0.
//
// Section: u64 magic 0x98E81451B76657C4, u8 version 1, the final states (an
// Elias-Fano array section), a presence byte (1 or 0), the weight codes when
// present.
#ifndef SPEECH_PORTABLE_FST_COMPACT_FINAL_WEIGHT_STORE_H_
#define SPEECH_PORTABLE_FST_COMPACT_FINAL_WEIGHT_STORE_H_

#include <cmath>
#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "absl/types/optional.h"
#include "absl/types/span.h"
#include "speech/portable/fst/compact/elias_fano_array.h"
#include "speech/portable/fst/compact/section_io.h"
#include "speech/portable/fst/compact/shrunk_data_and_reader.h"

namespace speech {

template <class StateId, class WeightCompactor>
class FinalWeightStore {
 public:
  using Weight = typename WeightCompactor::Weight;
  using Column = fst::ShrunkDataAndReader;

  static constexpr uint64_t kMagic = 0x98E81451B76657C4ull;

  // No final states.
  FinalWeightStore() = default;

  // (state, weight) pairs in increasing state order; pairs whose weight is
  // +infinity (not final) are left out.
  FinalWeightStore(const WeightCompactor& weight_compactor,
                   absl::Span<const std::pair<StateId, Weight>> finals)
      : weight_compactor_(weight_compactor) {
    std::vector<uint64_t> states, codes;
    bool weighted = false;
    for (const auto& [state, weight] : finals) {
      if (std::isinf(weight.Value()) && weight.Value() > 0) continue;
      states.push_back(static_cast<uint64_t>(state));
      codes.push_back(weight_compactor_.Compact(weight));
      weighted = weighted || weight.Value() != 0.0f;
    }
    final_states_ = EliasFanoArray(states, /*all_indexes=*/false);
    if (weighted) weights_.emplace(codes, 2);
  }

  FinalWeightStore(const WeightCompactor& weight_compactor, EliasFanoArray final_states,
                   absl::optional<Column> weights)
      : weight_compactor_(weight_compactor),
        final_states_(std::move(final_states)),
        weights_(std::move(weights)) {}

  // +infinity for a state that is not final.
  Weight GetFinalWeight(StateId s) {
    const uint32_t k = final_states_.LowerBound(static_cast<uint64_t>(s));
    if (k == final_states_.Size() || final_states_.Get(k) != static_cast<uint64_t>(s)) {
      return Weight::Zero();
    }
    return weights_ ? weight_compactor_.Expand(weights_->Get(k)) : Weight::One();
  }

  // Whether the final states lie below `num_states` and the weight codes
  // can be read for each of them.
  bool CheckElements(uint64_t num_states, const std::string& source) const {
    const uint32_t size = final_states_.Size();
    if (size > 0 && final_states_.Get(size - 1) >= num_states) return false;
    return !weights_ || weights_->CheckElements(size, source);
  }

  uint32_t NumFinalStates() const { return final_states_.Size(); }

  bool Write(std::ostream& out) const {
    WriteLittleEndian<uint64_t>(out, kMagic);
    WriteLittleEndian<uint8_t>(out, 1);
    if (!final_states_.Write(out)) return false;
    WriteLittleEndian<uint8_t>(out, weights_ ? 1 : 0);
    return !weights_ || weights_->Write(out);
  }

  static absl::optional<FinalWeightStore> Read(std::istream& in, bool memory_map,
                                               const std::string& source,
                                               const WeightCompactor& weight_compactor) {
    uint64_t magic;
    uint8_t version, present;
    if (!ReadLittleEndian(in, &magic) || magic != kMagic) return absl::nullopt;
    if (!ReadLittleEndian(in, &version) || version != 1) return absl::nullopt;
    absl::optional<EliasFanoArray> final_states = EliasFanoArray::Read(in, memory_map, source);
    if (!final_states || !ReadLittleEndian(in, &present)) return absl::nullopt;
    absl::optional<Column> weights;
    if (present != 0) {
      weights = Column::Read(in, memory_map, source, /*aligned=*/false);
      if (!weights) return absl::nullopt;
    }
    return FinalWeightStore(weight_compactor, std::move(*final_states), std::move(weights));
  }

 private:
  WeightCompactor weight_compactor_;
  EliasFanoArray final_states_;
  absl::optional<Column> weights_;
};

}  // namespace speech

#endif  // SPEECH_PORTABLE_FST_COMPACT_FINAL_WEIGHT_STORE_H_
