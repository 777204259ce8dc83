// DirectMappingTokenExpander: a compact read-only token expander over
// bit-packed tables and quantized scores (registered and named
// "DirectMappingTokenExpander").
//
// Tables (reduced token ids are id & 0x1FFFFF):
//   K  ascending first keys of runs of consecutive reduced ids;
//   S  the slot of each run's first key (as long as K): key x with
//      K[d-1] < x < K[d] has slot S[d-1] + (x - K[d-1]) when that is below
//      S[d]; a key above the last entry of K has no slot;
//   T  per slot, a target id, or for a list slot the first slot of its list;
//   Q  per slot, a score code (quantizer: score -20 * code / 255), or for a
//      list slot the length of its list (0 to 255);
//   F  per slot, whether it is a list slot.
//
// Image (little-endian, records of buffer_utils.h, alignment 8):
//   metadata: aligned string record of a serialized TokenExpanderMetaData;
//   K, S, T: aligned FlatVector records (64, 32, 64 bits);
//   Q: u64 length, the bytes, fill;
//   flag count: u32, then one byte (0 or 1) per flag, no fill.
// Load (and the constructor) check that the tables agree: S as long as K
// (at most 2^21 entries),
// T, Q and F equally long, every run start and every list inside T; an
// image that fails is refused, so no lookup reads outside a table.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_DIRECT_MAPPING_TOKEN_EXPANDER_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_DIRECT_MAPPING_TOKEN_EXPANDER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "absl/status/statusor.h"
#include "i18n/input/engine/hmm/internal/storage/flat_vector.h"
#include "i18n/input/engine/hmm/internal/storage/quantizer.h"
#include "i18n/input/engine/hmm/internal/storage/token_expander_interface.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"

namespace i18n_input::engine::hmm {

class DirectMappingTokenExpander : public TokenExpanderInterface {
 public:
  class ExpanderIterator;

  // Unloaded.
  DirectMappingTokenExpander();
  // Takes the tables and shares `scores`; loaded when the tables agree (see
  // above), else left unloaded with an error logged.
  DirectMappingTokenExpander(proto::TokenExpansionType type, int language, int category,
                             bool keep_unexpanded_token, std::unique_ptr<FlatVector<64>> key_ids,
                             std::unique_ptr<FlatVector<32>> starts,
                             std::unique_ptr<FlatVector<64>> targets, const MemoryChunk& scores,
                             const std::vector<bool>& secondary);
  ~DirectMappingTokenExpander() override;

  absl::StatusOr<uint64_t> LoadFromMemoryChunk(const MemoryChunk& chunk,
                                               const std::string& load_option) override;
  std::string GetClassName() const override { return "DirectMappingTokenExpander"; }
  bool Persist(StoragePersisterInterface* persister) const override;
  uint64_t GetSerializedSizeInBytes() const override;
  // UNDEFINED when not loaded.
  proto::TokenExpansionType GetExpansionType() const override;
  // Null when not loaded.
  Iterator* GetIterator() const override;

  // The first slot and count of the expansions of `id`; false when it has
  // no slot.
  bool FindByTokenId(uint64_t id, uint64_t* slot, uint32_t* count) const;
  // Turns a key's slot into the first slot and count of its expansions.
  void UpdatePosition(uint64_t* slot, uint32_t* count) const;
  // T[slot] and Q[slot], each optional; false when not loaded or the slot
  // is outside the tables.
  bool GetExpansionByPosition(uint64_t slot, uint64_t* target, uint32_t* code) const;

  const proto::TokenExpanderMetaData& meta_data() const { return meta_data_; }

 private:
  struct Tables {
    std::unique_ptr<FlatVector<64>> key_ids;
    std::unique_ptr<FlatVector<32>> starts;
    std::unique_ptr<FlatVector<64>> targets;
    MemoryChunk scores;
    std::vector<bool> secondary;
  };
  // Whether the tables agree (see the header comment).
  static bool Consistent(const Tables& tables);
  void Adopt(proto::TokenExpanderMetaData meta_data, Tables tables);

  bool loaded_ = false;
  proto::TokenExpanderMetaData meta_data_;
  std::unique_ptr<FlatVector<64>> key_ids_;
  std::unique_ptr<FlatVector<32>> starts_;
  std::unique_ptr<FlatVector<64>> targets_;
  MemoryChunk scores_;
  const uint8_t* score_data_ = nullptr;
  std::vector<bool> secondary_;
  Quantizer quantizer_;
};

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_DIRECT_MAPPING_TOKEN_EXPANDER_H_
